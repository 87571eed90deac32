"""Measures dictation inside a desktop session (see benchmarks/dictation)."""
import ctypes, os, re, select, shutil, statistics, subprocess, sys, tempfile, threading, time, wave

# Every app log line starts with the time on the monotonic clock, the one time.monotonic() reads.
os.environ["QT_MESSAGE_PATTERN"] = "%{time boot} %{message}"

from desktop_app import start, start_signed_in_app, stop_all, switches, wakeups_since

bin_dir = sys.argv[1]
rounds = int(os.environ.get("ROUNDS", "3"))
idle_seconds = int(os.environ.get("IDLE_SECONDS", "60"))
phrase = "please call me tomorrow morning"
rate = 16000
silence_seconds = 3.0
tmp = tempfile.mkdtemp()

class Lines:
    """A child's output, line by line, each line with the time it arrived."""
    def __init__(self, stream):
        self.lines = []
        self.cond = threading.Condition()
        threading.Thread(target=self.pump, args=(stream,), daemon=True).start()
    def pump(self, stream):
        for line in iter(stream.readline, b""):
            now = time.monotonic()
            with self.cond:
                self.lines.append((now, line.decode(errors="replace").rstrip("\n")))
                self.cond.notify_all()
    def mark(self):
        with self.cond:
            return len(self.lines)
    def wait(self, since, match, seconds, what):
        deadline = time.monotonic() + seconds
        with self.cond:
            while True:
                for at, line in self.lines[since:]:
                    if match(line):
                        return at, line
                left = deadline - time.monotonic()
                if left <= 0:
                    raise SystemExit(f"timed out waiting for {what}")
                self.cond.wait(left)

class AppLog:
    """The app's log file; times come from each line's own stamp."""
    def __init__(self, path):
        self.path = path
    def count(self, text):
        return open(self.path, errors="replace").read().count(text)
    def wait(self, text, before, seconds):
        """The time of the first line with text after the first `before` of them."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            hits = [l for l in open(self.path, errors="replace").read().splitlines() if text in l]
            if len(hits) > before:
                stamp = re.match(r"\s*(\d+)\.(\d{3}) ", hits[before])
                if not stamp:
                    raise SystemExit(f"no time stamp on {hits[before]!r}")
                ms = int(stamp.group(1)) * 1000 + int(stamp.group(2))
                # Qt writes the milliseconds as a 32-bit number: take the difference modulo 2^32.
                now = time.monotonic() * 1000
                ago = (int(now) - ms) % (1 << 32)
                return (now - ago) / 1000
            time.sleep(0.02)
        sys.stderr.write(open(self.path, errors="replace").read()[-3000:])
        raise SystemExit(f"timed out waiting for {text!r} in the app's log")

def spoken(text):
    """The phrase in flite's slt voice as 16 kHz mono 16-bit samples."""
    path = os.path.join(tmp, "phrase.wav")
    subprocess.run(["flite", "-voice", "slt", "-t", text, "-o", path], check=True)
    with wave.open(path) as w:
        if w.getnchannels() != 1 or w.getsampwidth() != 2:
            raise SystemExit("flite wrote an unexpected format")
        samples, source_rate = w.readframes(w.getnframes()), w.getframerate()
    if source_rate != rate:
        raise SystemExit(f"flite spoke at {source_rate} Hz, the microphone takes {rate}")
    return samples

def speak(samples):
    """Writes the samples, then silence, into the FIFO microphone in real time (100 ms chunks)."""
    data = samples + bytes(int(silence_seconds * rate) * 2)
    fd = os.open(os.environ["QUORVANE_E2E_MIC_FIFO"], os.O_WRONLY | os.O_NONBLOCK | os.O_CLOEXEC)
    try:
        chunk = rate // 10 * 2
        begin = time.monotonic()
        for at in range(0, len(data), chunk):
            time.sleep(max(0.0, begin + at / 2 / rate - time.monotonic()))
            piece = memoryview(data)[at:at + chunk]
            while piece:
                if not select.select([], [fd], [], 2)[1]:
                    raise SystemExit("the microphone FIFO stopped taking samples")
                try:
                    piece = piece[os.write(fd, piece):]
                except BlockingIOError:
                    pass
    finally:
        os.close(fd)

class Keyboard:
    """The talk key pressed through XTest, as xdotool does, without a process start (some 40 ms under load)
    between the time taken and the event: XSync returns once the server has handled the fake event."""
    def __init__(self):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.xtst = ctypes.CDLL("libXtst.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.display = self.x11.XOpenDisplay(None)
        if not self.display:
            raise SystemExit("no X display")
    def key(self, code, down):
        """When the request went out, and its round trip in ms (the event happened within it)."""
        before = time.monotonic()
        self.xtst.XTestFakeKeyEvent(self.display, code, 1 if down else 0, 0)
        self.x11.XSync(self.display, 0)
        return before, (time.monotonic() - before) * 1000

def xdotool(*args):
    subprocess.run(["xdotool", *args], check=True, capture_output=True)

def show(name, values):
    digits = 1 if max(values) < 100 else 0
    print(f"{name}: median {statistics.median(values):.{digits}f}, all {', '.join(f'{v:.{digits}f}' for v in values)}")

try:
    load_before = open("/proc/loadavg").read().split()[:3]
    samples = spoken(phrase)
    app, log_path = start_signed_in_app(bin_dir, tmp)
    log = AppLog(log_path)
    log.wait("Audio engine warmed up - STT ready for instant recording", 0, 60)
    pactl = start(["stdbuf", "-oL", "pactl", "subscribe"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    pulse = Lines(pactl.stdout)
    editor_proc = start([f"{bin_dir}/quorvane-sample-editor", "--text", ""], stdout=subprocess.PIPE)
    editor = Lines(editor_proc.stdout)
    editor.wait(0, lambda l: '"text"' in l, 30, "the sample editor")
    # pactl subscribe prints nothing until its subscription is in place: an event it reports shows it is.
    for _ in range(60):
        mark = pulse.mark()
        module = subprocess.run(["pactl", "load-module", "module-null-sink", "sink_name=bench_probe"],
                                check=True, capture_output=True, text=True).stdout.strip()
        subprocess.run(["pactl", "unload-module", module], check=True)
        try:
            pulse.wait(mark, lambda l: "on module" in l, 1, "pactl subscribe")
            break
        except SystemExit:
            pass
    else:
        raise SystemExit("pactl subscribe reported nothing")
    keyboard = Keyboard()

    rows = {name: [] for name in ("seen", "open", "started", "released", "sent", "pasting", "inserted",
                                  "press_span", "release_span")}
    texts = ("Fn key pressed", "Recording started", "Fn key released", "bytes to Whisper",
             "Inserting text via clipboard", "STT complete")
    for n in range(rounds):
        xdotool("search", "--sync", "--name", "Quorvane sample editor", "windowactivate", "--sync")
        mark = editor.mark()
        xdotool("key", "ctrl+a", "BackSpace")
        # From the last report on: an editor that was empty already reports nothing new.
        editor.wait(mark - 1, lambda l: l == '{"text":""}', 30, "the editor emptied")
        time.sleep(0.5)

        counts = {t: log.count(t) for t in texts}
        pulse_mark, editor_mark = pulse.mark(), editor.mark()
        down, span = keyboard.key(105, True)
        rows["press_span"].append(span)
        opened, _ = pulse.wait(pulse_mark, lambda l: "'new' on source-output" in l, 30, "the microphone stream")
        rows["seen"].append((log.wait("Fn key pressed", counts["Fn key pressed"], 30) - down) * 1000)
        rows["open"].append((opened - down) * 1000)
        rows["started"].append((log.wait("Recording started", counts["Recording started"], 30) - down) * 1000)

        speak(samples)
        pulse_mark = pulse.mark()
        up, span = keyboard.key(105, False)
        rows["release_span"].append(span)
        inserted, line = editor.wait(editor_mark, lambda l: l != '{"text":""}', 60, "the dictated text")
        for name, text in (("released", "Fn key released"), ("sent", "bytes to Whisper"),
                           ("pasting", "Inserting text via clipboard")):
            rows[name].append((log.wait(text, counts[text], 30) - up) * 1000)
        rows["inserted"].append((inserted - up) * 1000)
        log.wait("STT complete", counts["STT complete"], 30)
        pulse.wait(pulse_mark, lambda l: "'remove' on source-output" in l, 30, "the microphone closed")
        if phrase not in line.lower():
            print(f"round {n + 1}: the editor got {line}", file=sys.stderr)
        time.sleep(1)

    # Idle after the last dictation, once its notices are gone (the panel at once, a toast within 3 s).
    time.sleep(3)
    before = switches(app.pid)
    time.sleep(idle_seconds)
    idle_after = wakeups_since(before, app.pid)
    load_after = open("/proc/loadavg").read().split()[:3]
    print(f"{rounds} rounds; utterance {len(samples) / 2 / rate:.2f} s of speech + {silence_seconds:.0f} s of silence")
    show("key down -> microphone stream open (ms)", rows["open"])
    show("  key down -> key seen by the app (ms)", rows["seen"])
    show("  key down -> \"Recording started\" (panel shown) (ms)", rows["started"])
    show("release -> text in the editor (ms)", rows["inserted"])
    show("  release -> key release seen by the app (ms)", rows["released"])
    show("  release -> upload start (ms)", rows["sent"])
    show("  release -> paste start (answer in) (ms)", rows["pasting"])
    show("  paste start -> text in the editor (ms)", [i - p for i, p in zip(rows["inserted"], rows["pasting"])])
    show("XTest request round trip, press / release (ms)", rows["press_span"] + rows["release_span"])
    print(f"context switches in {idle_seconds} s idle after the last dictation: {idle_after}")
    print(f"load average (1, 5, 15 min): before {' '.join(load_before)}, after {' '.join(load_after)}")
finally:
    stop_all()
    shutil.rmtree(tmp, ignore_errors=True)
