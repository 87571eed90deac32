"""Measures Screenshot AI inside a desktop session (see benchmarks/screenshot)."""
import os, statistics, subprocess, sys, tempfile, time

bin_dir = sys.argv[1]
rounds = int(os.environ.get("ROUNDS", "5"))
tmp = tempfile.mkdtemp()
procs = []

def start(args, **kw):
    p = subprocess.Popen(args, **kw)
    procs.append(p)
    return p

def wait_for(path, text, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if os.path.exists(path) and text in open(path, errors="replace").read():
            return
        time.sleep(0.05)
    raise SystemExit(f"timed out waiting for {text!r} in {path}")

def xdotool(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True).stdout

def shown(title):
    return xdotool("search", "--onlyvisible", "--name", f"^{title}$").strip() != ""

def ms_until(predicate, since, seconds=30):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if predicate():
            return (time.monotonic() - since) * 1000
    raise SystemExit("timed out")

overlay, chat = "Quorvane region selection", "Screenshot AI"
try:
    data = os.path.join(tmp, "standin.sqlite")
    ready = os.path.join(tmp, "port")
    start([f"{bin_dir}/standin", "serve", "--port", "8790", "--data", data, "--ready-file", ready],
          stderr=subprocess.DEVNULL)
    while not os.path.exists(ready) or not open(ready).read():
        time.sleep(0.05)
    subprocess.run([f"{bin_dir}/quorvane-provision-token", "--backend", "http://127.0.0.1:8790", "--email",
                    "bench@quorvane.test", "--password-file", os.path.join(tmp, "password")],
                   check=True, capture_output=True)
    log = os.path.join(tmp, "app.log")
    env = dict(os.environ, QT_FORCE_STDERR_LOGGING="1", QT_LOGGING_RULES="rez.uroridezev.adu.*.info=true")
    app = start([f"{bin_dir}/quorvane"], stderr=open(log, "w"), env=env)
    wait_for(log, "Screenshot AI hotkey registered", 60)
    time.sleep(2)  # the home window and the notices' warm-up are done
    to_overlay, to_chat = [], []
    for _ in range(rounds):
        t0 = time.monotonic()
        xdotool("key", "super+ctrl+a")
        to_overlay.append(ms_until(lambda: shown(overlay), t0))
        time.sleep(0.3)  # the grabs are taken once the overlay is exposed
        xdotool("mousemove", "200", "200", "mousedown", "1", "mousemove", "400", "300", "mousemove", "600", "450")
        t0 = time.monotonic()
        xdotool("mouseup", "1")
        to_chat.append(ms_until(lambda: shown(chat), t0))
        xdotool("search", "--onlyvisible", "--name", f"^{chat}$", "windowactivate", "--sync")
        xdotool("key", "Escape")
        ms_until(lambda: not shown(chat), time.monotonic())
        time.sleep(0.5)
    def line(name, values):
        print(f"{name} (ms): median {statistics.median(values):.0f}, all {', '.join(f'{v:.0f}' for v in values)}")
    line("shortcut to overlay shown", to_overlay)
    line("end of drag to chat shown", to_chat)
finally:
    for p in reversed(procs):
        p.terminate()
    for p in procs:
        try:
            p.wait(5)
        except subprocess.TimeoutExpired:
            p.kill()
