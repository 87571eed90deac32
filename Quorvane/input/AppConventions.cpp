#include "AppConventions.h"

#include <QHash>
#include <initializer_list>

namespace {

constexpr quint32 kInsert = 0xff63; // XK_Insert
constexpr int kCtrl = KeyEvents::Control;
constexpr int kCtrlShift = KeyEvents::Control | KeyEvents::Shift;

AppConventions standardConventions()
{
    AppConventions c;
    c.copy = {'c', kCtrl};
    c.paste = {'v', kCtrl};
    c.selectAll = {'a', kCtrl};
    return c;
}

// Ctrl+Shift+C and Ctrl+Shift+V; Ctrl+A would reach the program running inside.
AppConventions terminal()
{
    AppConventions c;
    c.copy = {'c', kCtrlShift};
    c.paste = {'v', kCtrlShift};
    c.terminal = true;
    c.selectionAlwaysOnPrimary = true;
    return c;
}

// No copy key at all (Ctrl+Shift+C is a plain ^C, an interrupt); Shift+Insert pastes PRIMARY.
AppConventions terminalWithoutCopyKey()
{
    AppConventions c;
    c.paste = {kInsert, KeyEvents::Shift};
    c.pasteFromPrimary = true;
    c.readPrimary = true;
    c.terminal = true;
    return c;
}

// Ctrl+C and Ctrl+A are editing commands (vim: Ctrl+A increments a number; Emacs: Ctrl+C is a
// prefix key that waits for more, Ctrl+A goes to the line start; the Athena Text widget: Ctrl+C
// inserts the cut buffer, Ctrl+A goes to the line start), and no single key pastes the clipboard
// over the selection. All put their selection on PRIMARY.
AppConventions editorWithOwnKeys()
{
    AppConventions c;
    c.readPrimary = true;
    return c;
}

// Tk on X11: Ctrl+/ selects all, and Ctrl+V inserts at the cursor beside the selection. A Text
// widget's select-all takes its final line end, which it never gives up.
AppConventions tk()
{
    AppConventions c = standardConventions();
    c.selectAll = {'/', kCtrl};
    c.pasteReplacesSelection = false;
    c.selectAllKeepsFinalLineEnd = true;
    c.selectionAlwaysOnPrimary = true;
    return c;
}

AppConventions wordProcessor()
{
    AppConventions c = standardConventions();
    c.selectAllKeepsFinalLineEnd = true;
    return c;
}

AppConventions libreOfficeWriter()
{
    AppConventions c = wordProcessor();
    c.pasteDropsFinalLineEnd = true;
    return c;
}

using Table = QHash<QString, AppConventions>;

void add(Table &table, std::initializer_list<const char *> names, const AppConventions &c)
{
    for (const char *name : names)
        table.insert(QString::fromLatin1(name), c);
}

const Table &table()
{
    static const Table t = [] {
        Table t;
        add(t,
            {"gnome-terminal", "gnome-terminal-server", "org.gnome.terminal", "org.gnome.console", "kgx",
             "org.gnome.ptyxis", "konsole", "org.kde.konsole", "yakuake", "org.kde.yakuake", "xfce4-terminal",
             "org.xfce.terminal", "lxterminal", "qterminal", "mate-terminal", "tilix", "com.gexperts.tilix",
             "terminator", "alacritty", "kitty", "foot", "footclient", "wezterm", "org.wezfurlong.wezterm", "st",
             "st-256color", "sakura", "guake", "tilda", "termite", "cool-retro-term",
             "io.elementary.terminal", "deepin-terminal", "com.raggesilver.blackbox", "tabby", "hyper", "contour",
             "com.mitchellh.ghostty", "ghostty"},
            terminal());
        // Terminology's Ctrl+Shift+C is a ^C when nothing is selected.
        add(t, {"xterm", "uxterm", "urxvt", "rxvt", "eterm", "pterm", "putty", "terminology"},
            terminalWithoutCopyKey());
        add(t, {"gvim", "emacs", "xedit"}, editorWithOwnKeys());
        add(t, {"tk", "toplevel", "idle", "git-gui"}, tk());
        add(t, {"abiword", "com.abisource.abiword"}, wordProcessor());
        add(t, {"libreoffice-writer"}, libreOfficeWriter());
        return t;
    }();
    return t;
}

const AppConventions *listedConventions(const QString &applicationId, const QString &windowClass)
{
    for (const QString &name : {applicationId, windowClass}) {
        const auto it = table().constFind(name.trimmed().toLower());
        if (it != table().cend())
            return &*it;
    }
    return nullptr;
}

} // namespace

const AppConventions &AppConventions::standard()
{
    static const AppConventions c = standardConventions();
    return c;
}

const AppConventions &AppConventions::forApplication(const QString &applicationId, const QString &windowClass)
{
    const AppConventions *c = listedConventions(applicationId, windowClass);
    return c ? *c : standard();
}

// A listed name comes first: a terminal's own copy key, and editors that run a terminal inside
// (Emacs, gvim) keep their rules. An unlisted terminal is handled as one without a copy key, since
// its Ctrl+Shift+C may be a ^C to the program it runs; Shift+Insert pastes in nearly all of them,
// and we put the answer on both PRIMARY and the clipboard.
const AppConventions &AppConventions::forWindow(const ActiveWindow::Info &window)
{
    static const AppConventions tkConventions = tk();
    static const AppConventions unlistedTerminal = terminalWithoutCopyKey();
    static const AppConventions athena = editorWithOwnKeys();
    if (window.tk)
        return tkConventions;
    if (const AppConventions *c = listedConventions(window.applicationId, window.windowClass))
        return *c;
    if (window.terminal)
        return unlistedTerminal;
    if (window.athena)
        return athena;
    return standard();
}
