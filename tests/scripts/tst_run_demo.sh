#!/usr/bin/env bash
# scripts/run without a display, as the README describes it: the local user signed in, the sample editor
# focused, the improve shortcut pressed, and the text printed before and after. Runs inside
# tests/harness/desktop-session.sh (as scripts/run does without a display). Needs QUORVANE_BUILD_DIR.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
out=$(QUORVANE_RUN_INNER=1 timeout 300 "$root/scripts/run")
echo "$out"
grep -qx "before: this is  a sample text i wrote quickly" <<<"$out"
grep -qx "after: This is a sample text I wrote quickly." <<<"$out"
