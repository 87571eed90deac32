"""Measures read aloud inside a desktop session (see benchmarks/readaloud)."""
import os, statistics, subprocess, sys, tempfile, threading, time

from desktop_app import procs, start, start_signed_in_app, stop_all, switches, wait_for, wakeups_since

bin_dir = sys.argv[1]
rounds = int(os.environ.get("ROUNDS", "3"))
idle_seconds = int(os.environ.get("IDLE_SECONDS", "60"))
rate = 16000
tmp = tempfile.mkdtemp()

def count(path, text):
    return open(path, errors="replace").read().count(text)

class Monitor:
    """parec on the sink's monitor; samples arrive in real time, so an index is a time."""
    def __init__(self):
        self.data = bytearray()
        self.p = start(["parec", "--device=quorvane_sink.monitor", "--raw", "--format=s16le", "--channels=1",
                        f"--rate={rate}", "--latency-msec=10"], stdout=subprocess.PIPE)
        threading.Thread(target=self.pump, daemon=True).start()
        while len(self.data) < rate // 5:
            time.sleep(0.01)
    def pump(self):
        while True:
            chunk = self.p.stdout.read1(4096)
            if not chunk:
                return
            self.data += chunk
    def mark(self):
        return len(self.data) // 2
    def first_loud_after(self, index, seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            data = memoryview(bytes(self.data)).cast("h")
            for i in range(index, len(data)):
                if abs(data[i]) > 1500:
                    return i
            index = max(index, len(data))
            time.sleep(0.02)
        return None

try:
    app, log = start_signed_in_app(bin_dir, tmp)
    editor_log = os.path.join(tmp, "editor.log")
    start([f"{bin_dir}/quorvane-sample-editor", "--text",
           "Reading aloud is measured here. The first sound matters most."], stdout=open(editor_log, "w"))
    wait_for(editor_log, '"text"', 30)
    subprocess.run(["xdotool", "search", "--sync", "--name", "Quorvane sample editor", "windowactivate", "--sync"],
                   check=True, capture_output=True)
    monitor = Monitor()
    time.sleep(1)
    before = switches(app.pid)
    time.sleep(idle_seconds)
    idle_before = wakeups_since(before, app.pid)
    firsts, idles = [], []
    for _ in range(rounds):
        done = count(log, "Playback finished")
        mark = monitor.mark()
        subprocess.run(["xdotool", "key", "super+p"], check=True)
        loud = monitor.first_loud_after(mark, 60)
        if loud is None:
            sys.stderr.write(open(log, errors="replace").read()[-3000:])
            raise SystemExit("measured nothing: no sound on the sink within 60 s of the read-aloud shortcut")
        firsts.append((loud - mark) / rate * 1000)
        wait_for(log, "Playback finished" * 1, 60)
        while count(log, "Playback finished") <= done:
            time.sleep(0.05)
        time.sleep(1)
        before = switches(app.pid)
        time.sleep(idle_seconds)
        idles.append(wakeups_since(before, app.pid))
    print(f"shortcut to first sound (ms): median {statistics.median(firsts):.0f}, "
          f"all {', '.join(f'{f:.0f}' for f in firsts)}")
    print(f"context switches in {idle_seconds} s idle: before any reading {idle_before}; "
          f"after each reading {', '.join(str(i) for i in idles)}")
finally:
    stop_all()
