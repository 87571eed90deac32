#pragma once

#include "platform/ActiveWindow.h"
#include "platform/KeyEvents.h"

#include <QString>
#include <QtGlobal>

// How an application copies, pastes and selects all, looked up by its window class (or GTK
// application id); a Tk program, a terminal and an Athena program are also known by what they are.
// Others get Ctrl+C, Ctrl+V and Ctrl+A.
struct AppConventions {
    // A key and the modifiers held with it; keysym 0 means the application has no such key.
    struct Key {
        quint32 keysym = 0; // X keysym: the Latin letters and '/' are their ASCII codes
        int modifiers = 0;  // KeyEvents::Modifier
        bool exists() const { return keysym != 0; }
    };

    Key copy;
    Key paste;
    Key selectAll;
    // False: a paste lands at the cursor and keeps the selection, so the selection is deleted first.
    bool pasteReplacesSelection = true;
    // Copying by key is unsafe or does nothing: read the selection from PRIMARY instead, and only
    // when the focused window's client owns it.
    bool readPrimary = false;
    // The paste key pastes PRIMARY, not the clipboard (xterm's Shift+Insert).
    bool pasteFromPrimary = false;
    // A terminal: a line break at the end of a paste is an Enter.
    bool terminal = false;
    // Its copy key copies nothing when nothing is selected, and every selection is on PRIMARY too
    // (terminals, Tk): a copied line is the selection when PRIMARY holds it. Elsewhere the copy key
    // may copy the cursor's line instead, and only the application can tell: it is asked by keys.
    bool selectionAlwaysOnPrimary = false;
    // A select-all copy ends in the paragraph end the document always keeps: an answer written back
    // over it must not bring its own, or the document gains an empty paragraph.
    bool selectAllKeepsFinalLineEnd = false;
    // A paste of plain text loses the text's final line end: an answer for a selection that took
    // its paragraph end must bring one more, or the next paragraph joins the answer's last.
    bool pasteDropsFinalLineEnd = false;

    // By GTK application id or WM_CLASS class, compared lower-cased; the first that is listed wins.
    static const AppConventions &forApplication(const QString &applicationId, const QString &windowClass = {});
    // A Tk program's window keeps Tk's keys under any class it names itself; others go by the table,
    // then by being a terminal or an Athena program.
    static const AppConventions &forWindow(const ActiveWindow::Info &window);
    static const AppConventions &standard();
};
