// qvprobe: starts one program and measures it from outside, through X events, its standard error
// and /proc, so the program under test needs no code of ours.
//
//   qvprobe [options] -- command args...
//     --ready-lines N TEXT   also wait for N lines on its standard error containing TEXT
//     --count TEXT           report how many lines on its standard error contain TEXT
//     --settle S             seconds between ready and the first memory reading (default 1)
//     --actions N            then run N actions (see below) and read memory again (also after the
//                            tenth when N > 10)
//     --idle S               then count wakeups (idle_threads: on which threads) and CPU time over S
//                            seconds (default 0: skip); after actions, from 1 s after the last
//                            notice has gone (notices_gone_ms, from the last paste)
//     --relay PORT:TO        forward loopback PORT to loopback TO, noting when requests and replies pass
//     --log FILE             copy the program's standard error here
//     --timeout S            give up when not ready after S seconds (default 30)
//     --window TITLE         also time exec -> a window titled TITLE (800 pixels wide or more) mapped
//                            and first painted
//     --then CMD             run the shell command CMD after the first memory reading; when it fails,
//                            no actions are run (then=failed)
//     --close-cycles N       close that window (as its close button does), read memory 1 s later;
//                            N - 1 times more: open it again (the command run once more, as a second
//                            start does), wait for its first paint, close it, read memory 1 s later
//
// Start: exec -> the program's tray icon window is reparented into the tray host (a ReparentNotify,
// seen through SubstructureNotify on the root window, of a window carrying _XEMBED_INFO), the program
// answers a _NET_WM_PING sent to that window (so its event loop runs), and the ready lines are in.
// A window's first paint: the first DAMAGE event on it after it was mapped (Qt sets no background, so
// the server draws nothing into it before the program does).
// An action: the text improvement hot key at its default, Super+G, pressed and released through
// XTest; the overhead is release -> first request bytes through the relay, and first reply bytes ->
// the next key press anyone makes (the program's paste), seen as an XInput2 raw event. The keys go
// where the X input focus is: the actions stop when it has moved since the first (focus_moved=N, the
// action that found it elsewhere), as the program's copy would then read another window.
//
// Prints one line of key=value pairs; times in milliseconds. Exit status 0 when ready.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <X11/keysym.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

double now()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

[[noreturn]] void die(const char *what)
{
    std::fprintf(stderr, "qvprobe: %s\n", what);
    std::exit(2);
}

struct Options {
    int readyLines = 0;
    std::string readyText;
    std::string countText;
    double settle = 1.0;
    double idle = 0;
    int actions = 0;
    int relayPort = 0;
    int relayTo = 0;
    std::string log;
    double timeout = 30;
    std::string window;
    std::string then;
    int closeCycles = 0;
    char **command = nullptr;
};

Options parse(int argc, char **argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&]() -> const char * {
            if (i + 1 >= argc)
                die("missing option value");
            return argv[++i];
        };
        if (a == "--") {
            o.command = argv + i + 1;
            break;
        } else if (a == "--ready-lines") {
            o.readyLines = std::atoi(next());
            o.readyText = next();
        } else if (a == "--count") {
            o.countText = next();
        } else if (a == "--settle") {
            o.settle = std::atof(next());
        } else if (a == "--idle") {
            o.idle = std::atof(next());
        } else if (a == "--actions") {
            o.actions = std::atoi(next());
        } else if (a == "--relay") {
            if (std::sscanf(next(), "%d:%d", &o.relayPort, &o.relayTo) != 2)
                die("--relay wants PORT:TO");
        } else if (a == "--log") {
            o.log = next();
        } else if (a == "--timeout") {
            o.timeout = std::atof(next());
        } else if (a == "--window") {
            o.window = next();
        } else if (a == "--then") {
            o.then = next();
        } else if (a == "--close-cycles") {
            o.closeCycles = std::atoi(next());
        } else {
            die("unknown option");
        }
    }
    if (!o.command || !o.command[0])
        die("no command after --");
    return o;
}

// Sums a "Name: value" field of /proc/<pid>/status over all of the process's threads (or the
// process itself when perThread is false: memory fields are process-wide).
long statusField(pid_t pid, const char *name, bool perThread = false)
{
    auto read = [name](const std::string &path) -> long {
        std::ifstream f(path);
        std::string line;
        const size_t n = std::strlen(name);
        while (std::getline(f, line)) {
            if (line.compare(0, n, name) == 0 && line.size() > n && line[n] == ':')
                return std::atol(line.c_str() + n + 1);
        }
        return 0;
    };
    const std::string base = "/proc/" + std::to_string(pid);
    if (!perThread)
        return read(base + "/status");
    long sum = 0;
    if (DIR *d = opendir((base + "/task").c_str())) {
        while (dirent *e = readdir(d)) {
            if (e->d_name[0] != '.')
                sum += read(base + "/task/" + e->d_name + "/status");
        }
        closedir(d);
    }
    return sum;
}

// utime + stime of the whole process, in clock ticks.
long cpuTicks(pid_t pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const size_t close = s.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream rest(s.substr(close + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14)
            utime = std::atol(field.c_str());
        if (i == 15)
            stime = std::atol(field.c_str());
    }
    return utime + stime;
}

// Context switches per thread: a thread that ends between two readings must not make the difference
// negative, so differences are taken per thread.
std::map<std::string, long> switchesPerThread(pid_t pid)
{
    std::map<std::string, long> out;
    const std::string base = "/proc/" + std::to_string(pid) + "/task";
    if (DIR *d = opendir(base.c_str())) {
        while (dirent *e = readdir(d)) {
            if (e->d_name[0] == '.')
                continue;
            std::ifstream f(base + "/" + e->d_name + "/status");
            std::string line;
            long n = 0;
            while (std::getline(f, line)) {
                if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                    n += std::atol(line.c_str() + line.find(':') + 1);
            }
            out[e->d_name] = n;
        }
        closedir(d);
    }
    return out;
}

// Which threads the wakeups were on, by name ("quorvane:2,QNetworkAccessM:1"): where to look first.
std::string switchesByThread(pid_t pid, const std::map<std::string, long> &before,
                             const std::map<std::string, long> &after)
{
    std::map<std::string, long> byName;
    for (const auto &[tid, n] : after) {
        const auto it = before.find(tid);
        const long d = it == before.end() ? n : std::max(0L, n - it->second);
        if (d == 0)
            continue;
        std::ifstream f("/proc/" + std::to_string(pid) + "/task/" + tid + "/comm");
        std::string name;
        std::getline(f, name);
        std::replace(name.begin(), name.end(), ' ', '_');
        byName[name.empty() ? tid : name] += d;
    }
    std::string out;
    for (const auto &[name, n] : byName)
        out += (out.empty() ? "" : ",") + name + ":" + std::to_string(n);
    return out.empty() ? "none" : out;
}

long switchesSince(const std::map<std::string, long> &before, const std::map<std::string, long> &after)
{
    long sum = 0;
    for (const auto &[tid, n] : after) {
        const auto it = before.find(tid);
        sum += it == before.end() ? n : std::max(0L, n - it->second);
    }
    return sum;
}

int threadCount(pid_t pid)
{
    return int(statusField(pid, "Threads"));
}

struct Relay {
    int listenFd = -1;
    int to = 0;
    struct Pair {
        int client, server;
    };
    std::vector<Pair> pairs;
    double firstRequest = 0; // first client bytes since the last reset
    double firstReply = 0;   // first server bytes after firstRequest

    void listen(int port, int target)
    {
        to = target;
        listenFd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        int one = 1;
        setsockopt(listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(listenFd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(listenFd, 8) != 0)
            die("relay: cannot listen");
    }
    void reset() { firstRequest = firstReply = 0; }

    void addPolls(std::vector<pollfd> &fds) const
    {
        if (listenFd < 0)
            return;
        fds.push_back({listenFd, POLLIN, 0});
        for (const Pair &p : pairs) {
            fds.push_back({p.client, POLLIN, 0});
            fds.push_back({p.server, POLLIN, 0});
        }
    }

    void service(double t)
    {
        if (listenFd < 0)
            return;
        for (;;) {
            const int c = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0)
                break;
            const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(uint16_t(to));
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
                close(c);
                close(s);
                continue;
            }
            int one = 1;
            setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            fcntl(c, F_SETFL, O_NONBLOCK);
            fcntl(s, F_SETFL, O_NONBLOCK);
            pairs.push_back({c, s});
        }
        char buf[65536];
        for (size_t i = 0; i < pairs.size();) {
            bool closed = false;
            for (int dir = 0; dir < 2 && !closed; ++dir) {
                const int from = dir == 0 ? pairs[i].client : pairs[i].server;
                const int into = dir == 0 ? pairs[i].server : pairs[i].client;
                for (;;) {
                    const ssize_t n = read(from, buf, sizeof buf);
                    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
                        closed = true;
                        break;
                    }
                    if (n < 0)
                        break;
                    if (dir == 0 && firstRequest == 0)
                        firstRequest = t;
                    if (dir == 1 && firstRequest != 0 && firstReply == 0)
                        firstReply = t;
                    // Loopback and small messages: a blocking write is bounded and simplest.
                    fcntl(into, F_SETFL, 0);
                    ssize_t off = 0;
                    while (off < n) {
                        const ssize_t w = write(into, buf + off, size_t(n - off));
                        if (w <= 0) {
                            closed = true;
                            break;
                        }
                        off += w;
                    }
                    fcntl(into, F_SETFL, O_NONBLOCK);
                    if (closed)
                        break;
                }
            }
            if (closed) {
                close(pairs[i].client);
                close(pairs[i].server);
                pairs.erase(pairs.begin() + long(i));
            } else {
                ++i;
            }
        }
    }
};

struct Probe {
    Options o;
    Display *dpy = nullptr;
    Window root = 0;
    Atom xembedInfo = 0;
    int xiOpcode = 0;
    pid_t child = 0;
    int errFd = -1;
    FILE *log = nullptr;
    std::string partial;
    double t0 = 0;
    double embedded = 0;
    double answered = 0; // the icon window's owner answered a ping: its event loop runs
    Window icon = 0;
    Atom wmProtocols = 0, netWmPing = 0;
    double linesDone = 0;
    int lines = 0;
    int counted = 0;
    double lastKeyPress = 0; // the last raw key press seen
    Relay relay;
    bool childGone = false;
    int damageEvent = 0;
    Atom netWmName = 0, utf8String = 0, wmDeleteWindow = 0, netWmPid = 0;
    Window target = 0;      // the window titled o.window, once mapped
    double targetMapped = 0;
    double targetPainted = 0;
    bool targetGone = false;
    std::map<Window, Damage> watched; // top-level windows, until one of them is the target

    std::string title(Window w)
    {
        Atom type;
        int format;
        unsigned long n, after;
        unsigned char *data = nullptr;
        std::string out;
        if (XGetWindowProperty(dpy, w, netWmName, 0, 256, False, utf8String, &type, &format, &n, &after, &data) ==
                Success && data) {
            out.assign(reinterpret_cast<char *>(data), n);
            XFree(data);
        }
        return out;
    }

    // The window asked for: its title, and a main window's size (Qt gives its tray icon and panels the
    // application's name as title too).
    bool isMainWindow(Window w)
    {
        XWindowAttributes a;
        return title(w) == o.window && XGetWindowAttributes(dpy, w, &a) && a.width >= 800;
    }

    void watch(Window w)
    {
        if (o.window.empty() || watched.count(w))
            return;
        XSelectInput(dpy, w, StructureNotifyMask);
        watched[w] = XDamageCreate(dpy, w, XDamageReportNonEmpty);
    }

    // Forgets the last window; the next one with the title is timed afresh.
    void resetTarget()
    {
        target = 0;
        targetMapped = targetPainted = 0;
        targetGone = false;
    }

    long windowPid(Window w)
    {
        Atom type;
        int format;
        unsigned long n, after;
        unsigned char *data = nullptr;
        long pid = 0;
        if (XGetWindowProperty(dpy, w, netWmPid, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after, &data) ==
                Success && data && n == 1 && format == 32)
            pid = *reinterpret_cast<long *>(data);
        if (data)
            XFree(data);
        return pid;
    }

    // A notice of the program on screen: one of its override-redirect windows (the indicator, a
    // toast; Qt marks every window with _NET_WM_PID) mapped.
    bool noticeShown()
    {
        Window rootReturn, parent, *children = nullptr;
        unsigned int n = 0;
        if (!XQueryTree(dpy, root, &rootReturn, &parent, &children, &n))
            return false;
        bool shown = false;
        for (unsigned int i = 0; i < n && !shown; ++i) {
            XWindowAttributes a;
            shown = XGetWindowAttributes(dpy, children[i], &a) && a.override_redirect && a.map_state == IsViewable &&
                    windowPid(children[i]) == long(child);
        }
        if (children)
            XFree(children);
        return shown;
    }

    void closeTarget()
    {
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = target;
        ev.xclient.message_type = wmProtocols;
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = long(wmDeleteWindow);
        ev.xclient.data.l[1] = CurrentTime;
        XSendEvent(dpy, target, False, NoEventMask, &ev);
        XFlush(dpy);
    }

    void openDisplay()
    {
        dpy = XOpenDisplay(nullptr);
        if (!dpy)
            die("cannot open the display");
        // A window watched from its CreateNotify may be gone before the probe's requests reach it.
        XSetErrorHandler([](Display *, XErrorEvent *) { return 0; });
        root = DefaultRootWindow(dpy);
        xembedInfo = XInternAtom(dpy, "_XEMBED_INFO", False);
        // Qt sends ping answers to the root window for StructureNotify listeners.
        XSelectInput(dpy, root, SubstructureNotifyMask | StructureNotifyMask);
        wmProtocols = XInternAtom(dpy, "WM_PROTOCOLS", False);
        netWmPing = XInternAtom(dpy, "_NET_WM_PING", False);
        netWmName = XInternAtom(dpy, "_NET_WM_NAME", False);
        utf8String = XInternAtom(dpy, "UTF8_STRING", False);
        wmDeleteWindow = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
        netWmPid = XInternAtom(dpy, "_NET_WM_PID", False);
        int damageError = 0;
        if (!o.window.empty() && !XDamageQueryExtension(dpy, &damageEvent, &damageError))
            die("the X server has no DAMAGE extension");
        int event, error, major = 2, minor = 0;
        if (XQueryExtension(dpy, "XInputExtension", &xiOpcode, &event, &error) &&
            XIQueryVersion(dpy, &major, &minor) == Success) {
            unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
            XISetMask(bits, XI_RawKeyPress);
            XIEventMask mask{XIAllMasterDevices, sizeof bits, bits};
            XISelectEvents(dpy, root, &mask, 1);
        }
        XSync(dpy, False);
    }

    // The command once more, as a second start: it hands "come forward" to the running one and exits.
    void startAgain()
    {
        const pid_t again = fork();
        if (again < 0)
            die("fork");
        if (again == 0) {
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            execvp(o.command[0], o.command);
            _exit(127);
        }
        const double deadline = now() + 10;
        while (waitpid(again, nullptr, WNOHANG) != again) {
            if (now() > deadline) {
                kill(again, SIGKILL);
                waitpid(again, nullptr, 0);
                return;
            }
            pump(now() + 0.01, [] { return false; });
        }
    }

    void spawn()
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            die("pipe");
        t0 = now();
        child = fork();
        if (child < 0)
            die("fork");
        if (child == 0) {
            dup2(fds[1], 2);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            execvp(o.command[0], o.command);
            _exit(127);
        }
        close(fds[1]);
        errFd = fds[0];
        fcntl(errFd, F_SETFL, O_NONBLOCK);
    }

    bool hasXembedInfo(Window w)
    {
        Atom type;
        int format;
        unsigned long n, after;
        unsigned char *data = nullptr;
        const int rc = XGetWindowProperty(dpy, w, xembedInfo, 0, 2, False, AnyPropertyType, &type, &format, &n,
                                          &after, &data);
        if (data)
            XFree(data);
        return rc == Success && type != None;
    }

    void handleX(double t)
    {
        while (XPending(dpy)) {
            XEvent ev;
            XNextEvent(dpy, &ev);
            if (ev.type == CreateNotify && ev.xcreatewindow.parent == root) {
                watch(ev.xcreatewindow.window);
            } else if (ev.type == MapNotify && watched.count(ev.xmap.window) && !target &&
                       isMainWindow(ev.xmap.window)) {
                target = ev.xmap.window;
                targetMapped = t;
            } else if (ev.type == damageEvent + XDamageNotify) {
                const auto &d = reinterpret_cast<const XDamageNotifyEvent &>(ev);
                XDamageSubtract(dpy, d.damage, None, None);
                if (d.drawable == target && targetMapped && !targetPainted)
                    targetPainted = t;
            } else if (ev.type == DestroyNotify && watched.count(ev.xdestroywindow.window)) {
                if (ev.xdestroywindow.window == target)
                    targetGone = true;
                watched.erase(ev.xdestroywindow.window); // the server freed its damage object
            } else if (ev.type == UnmapNotify && ev.xunmap.window == target) {
                targetGone = true;
            } else if (ev.type == ReparentNotify && !embedded && ev.xreparent.parent != root &&
                hasXembedInfo(ev.xreparent.window)) {
                embedded = t;
                icon = ev.xreparent.window;
                // The answer comes back to the root window once the program's event loop runs.
                XEvent ping{};
                ping.xclient.type = ClientMessage;
                ping.xclient.window = icon;
                ping.xclient.message_type = wmProtocols;
                ping.xclient.format = 32;
                ping.xclient.data.l[0] = long(netWmPing);
                ping.xclient.data.l[1] = CurrentTime;
                ping.xclient.data.l[2] = long(icon);
                XSendEvent(dpy, icon, False, NoEventMask, &ping);
                XFlush(dpy);
            } else if (ev.type == ClientMessage && !answered && ev.xclient.window == root &&
                       ev.xclient.message_type == wmProtocols && Atom(ev.xclient.data.l[0]) == netWmPing &&
                       Window(ev.xclient.data.l[2]) == icon) {
                answered = t;
            } else if (ev.type == GenericEvent && ev.xcookie.extension == xiOpcode &&
                       XGetEventData(dpy, &ev.xcookie)) {
                if (ev.xcookie.evtype == XI_RawKeyPress)
                    lastKeyPress = t;
                XFreeEventData(dpy, &ev.xcookie);
            }
        }
    }

    void handleErr(double t)
    {
        char buf[8192];
        for (;;) {
            const ssize_t n = read(errFd, buf, sizeof buf);
            if (n <= 0) {
                if (n == 0) {
                    close(errFd);
                    errFd = -1;
                }
                return;
            }
            if (log)
                fwrite(buf, 1, size_t(n), log);
            partial.append(buf, size_t(n));
            size_t nl;
            while ((nl = partial.find('\n')) != std::string::npos) {
                if (o.readyLines > 0 && partial.substr(0, nl).find(o.readyText) != std::string::npos && ++lines == o.readyLines)
                    linesDone = t;
                if (!o.countText.empty() && partial.substr(0, nl).find(o.countText) != std::string::npos)
                    ++counted;
                partial.erase(0, nl + 1);
            }
        }
    }

    // Runs the event loop until the deadline (absolute) or until done() holds.
    template<typename Done>
    bool pump(double deadline, Done done)
    {
        for (;;) {
            double t = now();
            handleX(t);
            if (done())
                return true;
            if (t >= deadline)
                return false;
            if (!childGone && waitpid(child, nullptr, WNOHANG) == child) {
                childGone = true;
                return false;
            }
            std::vector<pollfd> fds{{ConnectionNumber(dpy), POLLIN, 0}};
            if (errFd >= 0)
                fds.push_back({errFd, POLLIN, 0});
            relay.addPolls(fds);
            const int ms = std::max(1, std::min(100, int((deadline - t) * 1000) + 1));
            poll(fds.data(), fds.size(), ms);
            t = now();
            if (errFd >= 0)
                handleErr(t);
            relay.service(t);
        }
    }

    void key(KeySym sym, bool press)
    {
        XTestFakeKeyEvent(dpy, XKeysymToKeycode(dpy, sym), press ? True : False, CurrentTime);
    }

    void stop()
    {
        if (childGone)
            return;
        kill(child, SIGTERM);
        const double deadline = now() + 3;
        while (now() < deadline) {
            if (waitpid(child, nullptr, WNOHANG) == child)
                return;
            usleep(20000);
        }
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
};

std::string ms(double seconds)
{
    char b[32];
    std::snprintf(b, sizeof b, "%.1f", seconds * 1000);
    return b;
}

} // namespace

int main(int argc, char **argv)
{
    Probe p;
    p.o = parse(argc, argv);
    if (!p.o.log.empty())
        p.log = std::fopen(p.o.log.c_str(), "w");
    signal(SIGPIPE, SIG_IGN);
    p.openDisplay();
    if (p.o.relayPort)
        p.relay.listen(p.o.relayPort, p.o.relayTo);
    p.spawn();

    std::string out;
    const bool ready = p.pump(p.t0 + p.o.timeout, [&] { return p.answered && (p.o.readyLines == 0 || p.linesDone); });
    const double readyAt = std::max(p.answered, p.linesDone);
    out += "ready=" + std::string(ready ? "1" : "0");
    out += " start_ms=" + (ready ? ms(readyAt - p.t0) : std::string("nan"));
    out += " embed_ms=" + (p.embedded ? ms(p.embedded - p.t0) : std::string("nan"));
    out += " answer_ms=" + (p.answered ? ms(p.answered - p.t0) : std::string("nan"));
    out += " lines_ms=" + (p.linesDone ? ms(p.linesDone - p.t0) : std::string("nan"));
    if (!ready) {
        std::printf("%s lines=%d\n", out.c_str(), p.lines);
        p.stop();
        return 1;
    }

 double settledFrom = readyAt;
    if (!p.o.window.empty()) {
        const bool painted = p.pump(p.t0 + p.o.timeout, [&] { return p.targetPainted != 0; });
        out += " window_mapped_ms=" + (p.targetMapped ? ms(p.targetMapped - p.t0) : std::string("nan"));
        out += " window_ms=" + (painted ? ms(p.targetPainted - p.t0) : std::string("nan"));
        if (!painted) {
            std::printf("%s\n", out.c_str());
            p.stop();
            return 1;
        }
        settledFrom = std::max(settledFrom, p.targetPainted);
    }
    p.pump(settledFrom + p.o.settle, [] { return false; });
    out += " rss_kb=" + std::to_string(statusField(p.child, "VmRSS"));
    out += " rssanon_kb=" + std::to_string(statusField(p.child, "RssAnon"));
    out += " threads=" + std::to_string(threadCount(p.child));
    if (!p.o.countText.empty())
        out += " counted=" + std::to_string(p.counted);

    if (p.o.closeCycles > 0 && p.target) {
        int cycles = 0;
        std::string reopen;
        for (int c = 0; c < p.o.closeCycles && !p.childGone; ++c) {
            if (c > 0) {
                p.resetTarget();
                const double asked = now();
                p.startAgain();
                if (!p.pump(now() + 30, [&] { return p.targetPainted != 0; }))
                    break;
                reopen += (reopen.empty() ? "" : ",") + ms(p.targetPainted - asked);
            }
            p.closeTarget();
            if (!p.pump(now() + 10, [&] { return p.targetGone; }))
                break;
            p.pump(now() + 1.0, [] { return false; });
            ++cycles;
            if (c == 0) {
                out += " rss_closed_kb=" + std::to_string(statusField(p.child, "VmRSS"));
                out += " rssanon_closed_kb=" + std::to_string(statusField(p.child, "RssAnon"));
            }
        }
        out += " close_cycles=" + std::to_string(cycles);
        out += " rss_closed_last_kb=" + std::to_string(statusField(p.child, "VmRSS"));
        out += " rssanon_closed_last_kb=" + std::to_string(statusField(p.child, "RssAnon"));
        out += " reopen_ms=" + (reopen.empty() ? std::string("nan") : reopen);
    }

    // After the settle: a window that comes forward once more as start-up work ends (a restored
    // session) has done so by now.
    bool thenFailed = false;
    if (!p.o.then.empty() && std::system(p.o.then.c_str()) != 0) {
        thenFailed = true;
        out += " then=failed";
    }

    if (p.o.actions > 0) {
        std::string toReq, toPaste;
        int done = 0;
        double lastPaste = 0;
        long rss10 = 0;
        Window focus = None;
        for (int i = 0; i < p.o.actions && !p.childGone && !thenFailed; ++i) {
            Window focused = None;
            int revert;
            XGetInputFocus(p.dpy, &focused, &revert);
            if (i == 0)
                focus = focused;
            if (focused != focus) {
                std::string to = p.title(focused);
                std::replace(to.begin(), to.end(), ' ', '_');
                out += " focus_moved=" + std::to_string(i + 1) + " focus_to=" + (to.empty() ? std::to_string(focused) : to);
                break;
            }
            p.relay.reset();
            p.key(XK_Super_L, true);
            p.key(XK_g, true);
            XFlush(p.dpy);
            p.pump(now() + 0.03, [] { return false; });
            p.key(XK_g, false);
            XFlush(p.dpy);
            const double released = now();
            p.key(XK_Super_L, false);
            XFlush(p.dpy);
            const bool replied = p.pump(now() + 15, [&] { return p.relay.firstReply != 0; });
            const bool pasted = replied && p.pump(now() + 15, [&] { return p.lastKeyPress > p.relay.firstReply; });
            if (!pasted)
                break;
            toReq += (toReq.empty() ? "" : ",") + ms(p.relay.firstRequest - released);
            toPaste += (toPaste.empty() ? "" : ",") + ms(p.lastKeyPress - p.relay.firstReply);
            lastPaste = p.lastKeyPress;
            ++done;
            // Let the run finish (paste wait, clipboard restore, state back to idle) before the next.
            p.pump(now() + 1.5, [] { return false; });
            if (done == 10 && p.o.actions > 10)
                rss10 = statusField(p.child, "VmRSS");
        }
        out += " actions=" + std::to_string(done) + " actions_wanted=" + std::to_string(p.o.actions);
        out += " release_to_request_ms=" + (toReq.empty() ? std::string("nan") : toReq);
        out += " reply_to_paste_ms=" + (toPaste.empty() ? std::string("nan") : toPaste);
        out += " rss_after_actions_kb=" + std::to_string(statusField(p.child, "VmRSS"));
        out += " rssanon_after_actions_kb=" + std::to_string(statusField(p.child, "RssAnon"));
        if (rss10)
            out += " rss_after_10_actions_kb=" + std::to_string(rss10);
        // An idle minute counts once the last action's notices are gone (on a loaded machine their
        // fade can end well after the state went back to idle, 2 s after the paste), not during
        // the action's own tail.
        if (p.o.idle > 0 && done > 0) {
            const bool gone = p.pump(now() + 15, [&] { return !p.noticeShown(); });
            out += " notices_gone_ms=" + (gone ? ms(now() - lastPaste) : std::string("nan"));
            p.pump(now() + 1.0, [] { return false; });
        }
    }

    if (p.o.idle > 0) {
        const auto cs0 = switchesPerThread(p.child);
        const long cpu0 = cpuTicks(p.child);
        const double start = now();
        p.pump(start + p.o.idle, [] { return false; });
        const auto cs1 = switchesPerThread(p.child);
        const long cpu1 = cpuTicks(p.child);
        out += " idle_wakeups=" + std::to_string(switchesSince(cs0, cs1));
        out += " idle_threads=" + switchesByThread(p.child, cs0, cs1);
        out += " idle_cpu_ms=" + std::to_string((cpu1 - cpu0) * 1000 / sysconf(_SC_CLK_TCK));
    }

    std::printf("%s\n", out.c_str());
    std::fflush(stdout);
    p.stop();
    if (p.log)
        std::fclose(p.log);
    return 0;
}
