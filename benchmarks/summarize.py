#!/usr/bin/env python3
"""Summarises benchmarks/run's raw lines: medians per variant and medians of paired ratios.

Input lines: "<round> <variant> key=value ...". Rounds pair the variants run side by side."""
import statistics
import sys
from collections import defaultdict

KEYS = ["start_ms", "embed_ms", "rss_kb", "rssanon_kb", "threads", "rss_after_10_actions_kb", "rss_after_actions_kb",
        "rssanon_after_actions_kb", "idle_wakeups", "idle_cpu_ms"]
LISTS = ["release_to_request_ms", "reply_to_paste_ms"]


def num(v):
    try:
        return float(v)
    except ValueError:
        return None


def main(path, subject, references):
    runs = defaultdict(dict)  # variant -> round -> fields
    for line in open(path):
        parts = line.split()
        if len(parts) < 3:
            continue
        fields = dict(p.split("=", 1) for p in parts[2:] if "=" in p)
        if fields.get("ready") != "1":
            continue
        runs[parts[1]][parts[0]] = fields
    variants = list(runs)
    present = [k for k in KEYS if any(k in f for v in variants for f in runs[v].values())]
    print(f"{'variant':<16}{'runs':>5}" + "".join(f"{k:>26}" for k in present))
    for v in variants:
        row = f"{v:<16}{len(runs[v]):>5}"
        for k in present:
            vals = [num(f[k]) for f in runs[v].values() if k in f and num(f[k]) is not None]
            row += f"{statistics.median(vals):>26.1f}" if vals else f"{'-':>26}"
        print(row)
    for k in LISTS:
        for v in variants:
            per_run = [[num(x) for x in f[k].split(",")] for f in runs[v].values() if k in f and f[k] != "nan"]
            if not per_run:
                continue
            first = [r[0] for r in per_run]
            rest = [x for r in per_run for x in r[1:]]
            msg = f"{v}: {k} median of first actions {statistics.median(first):.1f}"
            if rest:
                msg += f", of later actions {statistics.median(rest):.1f}, worst {max(first + rest):.1f}"
            print(msg + f" ({len(first)} runs)")
    if subject in runs:
        for ref in references:
            if ref not in runs:
                continue
            for k in ("start_ms", "rss_kb", "rssanon_kb"):
                ratios = [num(runs[subject][r][k]) / num(runs[ref][r][k])
                          for r in runs[subject] if r in runs[ref] and k in runs[ref][r] and num(runs[ref][r][k])]
                if ratios:
                    print(f"{subject}/{ref} {k}: median pair ratio {statistics.median(ratios):.2f} ({len(ratios)} pairs)")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2], sys.argv[3:])
