"""What the desktop benchmarks share: their child processes, log waits, and the signed-in app."""
import glob, os, subprocess, time

procs = []

def start(args, **kw):
    p = subprocess.Popen(args, **kw)
    procs.append(p)
    return p

def wait_for(path, text, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            if text in open(path, errors="replace").read():
                return
        except FileNotFoundError:
            pass
        time.sleep(0.05)
    raise SystemExit(f"timed out waiting for {text!r} in {path}")

def start_signed_in_app(bin_dir, tmp):
    """The stand-in on port 8790, a signed-in user, and the app with its info log in tmp/app.log."""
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
    # The home window opens at start and takes the focus: measure only after it has.
    wait_for(log, "Home window opened on", 60)
    return app, log

def switches(pid):
    """Context switches so far, per thread of pid."""
    out = {}
    for status in glob.glob(f"/proc/{pid}/task/*/status"):
        try:
            out[status] = sum(int(line.split()[1]) for line in open(status)
                              if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")))
        except FileNotFoundError:
            pass
    return out

def wakeups_since(before, pid):
    """Context switches of pid since the reading before; per thread, so a thread that ended between
    the two readings cannot make the count negative."""
    return sum(n - before.get(t, 0) if n >= before.get(t, 0) else n for t, n in switches(pid).items())

def stop_all():
    for p in reversed(procs):
        p.terminate()
    for p in procs:
        try:
            p.wait(5)
        except subprocess.TimeoutExpired:
            p.kill()
