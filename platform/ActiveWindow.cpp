/*
 * Picks the screen under the active window's centre; a window with empty geometry, or centred off
 * every screen, defers to the pointer.
 */
#include "ActiveWindow.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

QScreen *ActiveWindow::workingScreen() const
{
    if (const auto info = current(); info && !info->geometry.isEmpty()) {
        if (QScreen *s = QGuiApplication::screenAt(info->geometry.center()))
            return s;
    }
    if (QScreen *s = QGuiApplication::screenAt(QCursor::pos()))
        return s;
    return QGuiApplication::primaryScreen();
}
