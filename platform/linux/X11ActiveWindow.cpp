#include "X11ActiveWindow.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QSysInfo>

#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <iterator>
#include <unistd.h>
#include <xcb/res.h>
#include <xcb/xcb.h>

namespace {

template <typename T>
struct Reply {
    T *p = nullptr;
    explicit Reply(T *r) : p(r) {}
    ~Reply() { std::free(p); }
    T *operator->() const { return p; }
    explicit operator bool() const { return p; }
};

uint32_t windowFrom(const QByteArray &bytes)
{
    uint32_t w = 0;
    if (bytes.size() >= 4)
        std::memcpy(&w, bytes.constData(), 4);
    return w;
}

// The process the server knows for the client that made a resource (its local peer), 0 when it
// knows none: a client over TCP, or a server without the X-Resource extension.
qint64 serverKnownPid(xcb_connection_t *connection, uint32_t resource)
{
    const xcb_query_extension_reply_t *res = xcb_get_extension_data(connection, &xcb_res_id);
    if (!res || !res->present)
        return 0;
    const xcb_res_client_id_spec_t spec{resource, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    xcb_generic_error_t *error = nullptr;
    Reply ids(xcb_res_query_client_ids_reply(connection, xcb_res_query_client_ids(connection, 1, &spec), &error));
    std::free(error);
    if (!ids)
        return 0;
    for (auto it = xcb_res_query_client_ids_ids_iterator(ids.p); it.rem; xcb_res_client_id_value_next(&it)) {
        if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID)
            && xcb_res_client_id_value_value_length(it.data) >= 1)
            return *xcb_res_client_id_value_value(it.data);
    }
    return 0;
}

// A terminal emulator holds the master side of its pseudo-terminals; the programs running in them,
// and the programs those start, hold only the slave side (/dev/pts/N). Another user's process
// cannot be looked into: false.
bool holdsPseudoTerminalMaster(qint64 pid)
{
    const QByteArray path = "/proc/" + QByteArray::number(pid) + "/fd";
    DIR *fds = opendir(path.constData());
    if (!fds)
        return false;
    bool found = false;
    char target[32];
    while (const dirent *entry = readdir(fds)) {
        const ssize_t n = readlinkat(dirfd(fds), entry->d_name, target, sizeof target - 1);
        if (n <= 0)
            continue;
        target[n] = 0;
        if (!std::strcmp(target, "/dev/ptmx") || !std::strcmp(target, "/dev/pts/ptmx")) {
            found = true;
            break;
        }
    }
    closedir(fds);
    return found;
}

// The Athena widget library (libXaw, libXaw3d) is mapped into the process.
bool mapsAthenaWidgets(qint64 pid)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    const QByteArray all = maps.readAll();
    for (qsizetype at = all.indexOf("/libXaw"); at >= 0; at = all.indexOf("/libXaw", at + 1)) {
        const qsizetype lineEnd = all.indexOf('\n', at);
        if (all.lastIndexOf('/', lineEnd < 0 ? all.size() - 1 : lineEnd) == at)
            return true; // the file's own name, not a directory's
    }
    return false;
}

} // namespace

X11ActiveWindow::X11ActiveWindow()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return;
    m_connection = x11->connection();
    m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;

    const char *names[] = {"_NET_ACTIVE_WINDOW", "_NET_WM_PID", "_GTK_APPLICATION_ID", "UTF8_STRING", "WM_STATE",
                           "InterpRegistry", "TK_APPLICATION"};
    uint32_t *atoms[] = {&m_netActiveWindow, &m_netWmPid, &m_gtkApplicationId, &m_utf8String,
                         &m_wmState, &m_interpRegistry, &m_tkApplication};
    constexpr int count = int(std::size(names));
    xcb_intern_atom_cookie_t cookies[count];
    for (int i = 0; i < count; ++i)
        cookies[i] = xcb_intern_atom(m_connection, 0, uint16_t(std::strlen(names[i])), names[i]);
    for (int i = 0; i < count; ++i) {
        Reply r(xcb_intern_atom_reply(m_connection, cookies[i], nullptr));
        *atoms[i] = r ? r->atom : uint32_t(XCB_ATOM_NONE);
    }
    // Through an ssh tunnel, or from another pid namespace, the server names processes that are not ours.
    const uint32_t ourResources = xcb_get_setup(m_connection)->resource_id_base;
    m_serverKnowsOurPids = serverKnownPid(m_connection, ourResources) == QCoreApplication::applicationPid();
}

QByteArray X11ActiveWindow::property(uint32_t window, uint32_t atom, uint32_t type, uint32_t maxBytes) const
{
    if (!window || atom == XCB_ATOM_NONE)
        return {};
    xcb_generic_error_t *error = nullptr;
    Reply r(xcb_get_property_reply(m_connection, xcb_get_property(m_connection, 0, window, atom, type, 0, maxBytes / 4),
                                   &error));
    std::free(error); // the window may be gone already
    if (!r || r->type == XCB_ATOM_NONE)
        return {};
    return QByteArray(static_cast<const char *>(xcb_get_property_value(r.p)), xcb_get_property_value_length(r.p));
}

// Walks up to the child of the root, then to the client window inside the window manager's frame.
uint32_t X11ActiveWindow::topLevelOf(uint32_t window) const
{
    for (int guard = 0; guard < 64; ++guard) {
        xcb_generic_error_t *error = nullptr;
        Reply tree(xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, window), &error));
        std::free(error);
        if (!tree)
            return 0;
        if (tree->parent == m_root || tree->parent == XCB_WINDOW_NONE)
            break;
        window = tree->parent;
    }
    if (!property(window, m_wmState, XCB_ATOM_ANY).isEmpty())
        return window;
    const uint32_t client = clientBelow(window, 3);
    return client ? client : window;
}

uint32_t X11ActiveWindow::clientBelow(uint32_t frame, int depth) const
{
    if (depth == 0)
        return 0;
    xcb_generic_error_t *error = nullptr;
    Reply tree(xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, frame), &error));
    std::free(error);
    if (!tree)
        return 0;
    const xcb_window_t *children = xcb_query_tree_children(tree.p);
    const int count = xcb_query_tree_children_length(tree.p);
    for (int i = 0; i < count; ++i) {
        if (!property(children[i], m_wmState, XCB_ATOM_ANY).isEmpty())
            return children[i];
    }
    for (int i = 0; i < count; ++i) {
        if (const uint32_t w = clientBelow(children[i], depth - 1))
            return w;
    }
    return 0;
}

uint32_t X11ActiveWindow::currentWindow() const
{
    if (!m_connection)
        return 0;
    if (const uint32_t active = windowFrom(property(m_root, m_netActiveWindow, XCB_ATOM_WINDOW)))
        return active;
    // No EWMH window manager: the input focus, up to its top-level window.
    Reply focus(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    if (!focus || focus->focus == XCB_WINDOW_NONE || focus->focus == XCB_INPUT_FOCUS_POINTER_ROOT
        || focus->focus == m_root)
        return 0;
    return topLevelOf(focus->focus);
}

// Tk names no process id and no machine, so it is known by what every Tk interpreter does for its
// send command: the root window's InterpRegistry lists "<window in hex> <name>" entries, and each such
// window carries TK_APPLICATION with its interpreters' names. Such a window made by the same client (X
// resource ids carry their client in the bits outside the server's id mask) makes the window a Tk
// window, wherever that client runs. A stale entry of an ended program names a window that is gone,
// or one of a later client, which carries TK_APPLICATION only when it is Tk as well.
bool X11ActiveWindow::isTkWindow(uint32_t window) const
{
    const QByteArray registry = property(m_root, m_interpRegistry, XCB_ATOM_STRING, 400000);
    if (registry.isEmpty())
        return false;
    const uint32_t clientBits = ~xcb_get_setup(m_connection)->resource_id_mask;
    for (const QByteArray &entry : registry.split('\0')) {
        const qsizetype space = entry.indexOf(' ');
        bool ok = false;
        const uint32_t comm = space > 0 ? entry.left(space).toUInt(&ok, 16) : 0;
        if (!ok || !comm || (comm & clientBits) != (window & clientBits))
            continue;
        if (!property(comm, m_tkApplication, XCB_ATOM_STRING).isEmpty())
            return true;
    }
    return false;
}

// The process behind a window on this machine, 0 when none can be named: a client on another machine
// says so in WM_CLIENT_MACHINE, or is known here only by the process that forwards it (ssh), which is
// neither a terminal nor an Athena program.
qint64 X11ActiveWindow::localProcessOf(uint32_t window, qint64 claimedPid) const
{
    const QByteArray machine = property(window, XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING).split('\0').value(0);
    if (!machine.isEmpty() && QString::fromLatin1(machine) != QSysInfo::machineHostName())
        return 0;
    // The server's word over the client's: Xt and Tk programs name no process at all.
    if (m_serverKnowsOurPids) {
        if (const qint64 pid = serverKnownPid(m_connection, window))
            return pid;
    }
    return claimedPid;
}

// Qt's logical coordinates keep each screen's native top-left and divide distances by its ratio.
QRect X11ActiveWindow::logicalGeometry(const QRect &native) const
{
    for (QScreen *screen : QGuiApplication::screens()) {
        const qreal dpr = screen->devicePixelRatio();
        const QRect g = screen->geometry();
        const QRect nativeScreen(g.topLeft(), g.size() * dpr);
        if (dpr > 0 && nativeScreen.contains(native.center())) {
            const QPoint offset = native.topLeft() - g.topLeft();
            return QRect(g.topLeft() + QPoint(qRound(offset.x() / dpr), qRound(offset.y() / dpr)), native.size() / dpr);
        }
    }
    return native;
}

std::optional<ActiveWindow::Info> X11ActiveWindow::current() const
{
    const uint32_t window = currentWindow();
    if (!window)
        return std::nullopt;

    Info info;
    const QByteArray pidBytes = property(window, m_netWmPid, XCB_ATOM_CARDINAL);
    if (pidBytes.size() >= 4)
        info.processId = windowFrom(pidBytes);

    info.window = window;
    info.tk = isTkWindow(window);
    if (const qint64 pid = localProcessOf(window, info.processId)) {
        info.terminal = holdsPseudoTerminalMaster(pid);
        info.athena = mapsAthenaWidgets(pid);
    }
    // WM_CLASS is "instance\0class\0".
    const QList<QByteArray> wmClass = property(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING).split('\0');
    if (wmClass.size() >= 2)
        info.windowClass = QString::fromLatin1(wmClass.at(1));
    info.applicationId = QString::fromUtf8(property(window, m_gtkApplicationId, m_utf8String)).section(QChar(0), 0, 0);
    if (info.applicationId.isEmpty())
        info.applicationId = info.windowClass;
    if (info.applicationId.isEmpty() && info.processId > 0) {
        // The pid only names a local process when the client runs on this machine.
        const QByteArray machine = property(window, XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING).split('\0').value(0);
        if (machine.isEmpty() || QString::fromLatin1(machine) == QSysInfo::machineHostName()) {
            const QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(info.processId)).symLinkTarget();
            info.applicationId = QFileInfo(exe.section(QStringLiteral(" (deleted)"), 0, 0)).fileName();
        }
    }

    xcb_generic_error_t *error = nullptr;
    Reply geometry(xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), &error));
    std::free(error);
    error = nullptr;
    Reply origin(xcb_translate_coordinates_reply(m_connection, xcb_translate_coordinates(m_connection, window, m_root, 0, 0),
                                                 &error));
    std::free(error);
    if (geometry && origin)
        info.geometry = logicalGeometry(QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height));
    return info;
}
