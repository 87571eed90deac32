"""Measures Screenshot AI inside a desktop session (see benchmarks/screenshot)."""
import os, statistics, subprocess, sys, tempfile, time

from desktop_app import procs, start, start_signed_in_app, stop_all, wait_for

bin_dir = sys.argv[1]
rounds = int(os.environ.get("ROUNDS", "5"))
tmp = tempfile.mkdtemp()

def xdotool(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True).stdout

def shown(title):
    return xdotool("search", "--onlyvisible", "--name", f"^{title}$").strip() != ""

def ms_until(predicate, since, what, seconds=30):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if predicate():
            return (time.monotonic() - since) * 1000
    raise SystemExit(f"measured nothing: timed out waiting for {what}")

overlay, chat = "Quorvane region selection", "Screenshot AI"
try:
    app, log = start_signed_in_app(bin_dir, tmp)
    time.sleep(2)  # the home window and the notices' warm-up are done
    to_overlay, to_chat = [], []
    for _ in range(rounds):
        t0 = time.monotonic()
        xdotool("key", "super+ctrl+a")
        to_overlay.append(ms_until(lambda: shown(overlay), t0, f"the {overlay!r} window"))
        time.sleep(0.3)  # the grabs are taken once the overlay is exposed
        xdotool("mousemove", "200", "200", "mousedown", "1", "mousemove", "400", "300", "mousemove", "600", "450")
        t0 = time.monotonic()
        xdotool("mouseup", "1")
        to_chat.append(ms_until(lambda: shown(chat), t0, f"the {chat!r} window"))
        xdotool("search", "--onlyvisible", "--name", f"^{chat}$", "windowactivate", "--sync")
        xdotool("key", "Escape")
        ms_until(lambda: not shown(chat), time.monotonic(), f"the {chat!r} window to close")
        time.sleep(0.5)
    def line(name, values):
        print(f"{name} (ms): median {statistics.median(values):.0f}, all {', '.join(f'{v:.0f}' for v in values)}")
    line("shortcut to overlay shown", to_overlay)
    line("end of drag to chat shown", to_chat)
finally:
    stop_all()
