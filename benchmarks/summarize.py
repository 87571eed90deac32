#!/usr/bin/env python3
"""Summarises benchmarks/run's raw lines: medians per variant and medians of paired ratios.

Input lines: "<round> <variant> key=value ...". Rounds pair the variants run side by side.
  summarize.py FILE SUBJECT [REFERENCE...] [--actions N]
Fails (exit status 1, "measured nothing") when a variant named has no finished run, when a run's
actions fell short of N or of what it asked the probe for, or when a figure a finished run reports is
missing (nan)."""
import statistics
import sys
from collections import defaultdict

KEYS = ["start_ms", "window_ms", "embed_ms", "rss_kb", "rssanon_kb", "threads", "rss_after_10_actions_kb", "rss_after_actions_kb",
        "rssanon_after_actions_kb", "rss_closed_kb", "rssanon_closed_kb", "rss_closed_last_kb", "close_cycles",
        "idle_wakeups", "idle_cpu_ms"]
LISTS = ["release_to_request_ms", "reply_to_paste_ms", "reopen_ms"]
# What the probe notes on the way (which of its ready conditions came last); absent when not asked for.
INFO = {"embed_ms", "answer_ms", "lines_ms", "window_mapped_ms"}
# Subject figure / reference figure, as median pair ratios.
RATIOS = [("start_ms", "start_ms"), ("rss_kb", "rss_kb"), ("rssanon_kb", "rssanon_kb"),
          ("window_ms", "window_ms"), ("rss_closed_kb", "rss_kb"), ("rssanon_closed_kb", "rssanon_kb")]


def num(v):
    try:
        return float(v)
    except ValueError:
        return None


def main(path, subject, references, actions=None):
    runs = defaultdict(dict)  # variant -> round -> fields
    problems = []
    for line in open(path):
        parts = line.split()
        if len(parts) < 3:
            continue
        fields = dict(p.split("=", 1) for p in parts[2:] if "=" in p)
        if fields.get("ready") != "1":
            problems.append(f"{parts[1]} round {parts[0]} never got ready: {' '.join(parts[2:]) or 'no output'}")
            continue
        runs[parts[1]][parts[0]] = fields
        missing = [k for k, v in fields.items() if v == "nan" and k not in INFO]
        if missing:
            problems.append(f"{parts[1]} round {parts[0]} measured no {', '.join(missing)}")
        wanted = max(actions or 0, int(fields.get("actions_wanted", "0")))
        if wanted and int(fields.get("actions", "0")) < wanted:
            why = ""
            if fields.get("then") == "failed":
                why = ": the command before the actions failed (the editor did not get the focus back)"
            elif "focus_moved" in fields:
                why = (f": the keyboard focus had moved away from the editor before action {fields['focus_moved']}"
                       f" (to {fields.get('focus_to', '?')})")
            problems.append(f"{parts[1]} round {parts[0]} ran {fields.get('actions', '0')} of {wanted} actions{why}")
        if fields.get("close_cycles") == "0":
            problems.append(f"{parts[1]} round {parts[0]} closed no window")
    variants = list(runs)
    present = [k for k in KEYS if any(k in f for v in variants for f in runs[v].values())]
    print(f"{'variant':<24}{'runs':>5}" + "".join(f"{k:>26}" for k in present))
    for v in variants:
        row = f"{v:<24}{len(runs[v]):>5}"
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
            for k, rk in RATIOS:
                ratios = [num(runs[subject][r][k]) / num(runs[ref][r][rk])
                          for r in runs[subject] if k in runs[subject][r] and r in runs[ref]
                          and rk in runs[ref][r] and num(runs[ref][r][rk]) and num(runs[subject][r][k]) is not None]
                if ratios:
                    label = k if k == rk else f"{k} / {ref} {rk}"
                    print(f"{subject}/{ref} {label}: median pair ratio {statistics.median(ratios):.2f} "
                          f"({len(ratios)} pairs)")
        grew = [(num(f["rss_closed_last_kb"]) - num(f["rss_closed_kb"])) / 1024 for f in runs[subject].values()
                if "rss_closed_last_kb" in f and "rss_closed_kb" in f]
        if grew:
            print(f"{subject}: RSS after the last close minus after the first, median {statistics.median(grew):.2f} MB, "
                  f"worst {max(grew):.2f} MB ({len(grew)} runs)")
    for v in [subject] + references:
        if v not in runs:
            problems.append(f"{v}: no finished run")
    for p in problems:
        print(f"measured nothing: {p}", file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    args = sys.argv[1:]
    want_actions = None
    if "--actions" in args:
        i = args.index("--actions")
        want_actions = int(args[i + 1])
        del args[i:i + 2]
    sys.exit(main(args[0], args[1], args[2:], want_actions))
