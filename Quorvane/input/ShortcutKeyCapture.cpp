/*
 * Catches key presses through an application-wide event filter and reports the first usable
 * combination. Arming suspends the global grabs, installs the filter and watches the focused
 * window; disarming undoes all three. Each press goes from the filter to handleKeyPress, then to
 * interpret, whose verdict decides which signal is sent and whether listening ends. The armed flag
 * keeps suspends and resumes paired.
 */
#include "ShortcutKeyCapture.h"

#include "HotkeyService.h"
#include "platform/HotKeys.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QWindow>

namespace {
constexpr quint32 escapeKeyCode = 53;

bool isModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Control:
    case Qt::Key_Shift:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
        return true;
    default:
        return false;
    }
}
} // namespace

ShortcutKeyCapture::Result ShortcutKeyCapture::interpret(const QKeyEvent &event, const HotKeys &keys)
{
    // The scan code names the physical key, so the result doesn't depend on the keyboard layout.
    const std::optional<quint32> keyCode = keys.keyCodeForNativeKey(event.nativeScanCode());
    // Tested before the modifiers, so Ctrl+Escape cancels too. An empty keyCode never equals the
    // constant.
    if (event.key() == Qt::Key_Escape || keyCode == escapeKeyCode)
        return {Result::cancelled, {}};
    // Pressing Ctrl on the way to Ctrl+G arrives as its own press and must not raise the warning.
    if (isModifierKey(event.key()))
        return {Result::ignored, {}};
    const Qt::KeyboardModifiers mods = event.modifiers();
    // Ctrl is the stored Command, Super the stored Control.
    if (!(mods & (Qt::ControlModifier | Qt::MetaModifier)))
        return {Result::invalid, {}};
    if (!keyCode)
        return {Result::ignored, {}};
    // Ctrl+Shift+G ends as key code 5 with mask 0x100 | 0x200 = 0x300.
    quint32 mask = 0;
    if (mods & Qt::ControlModifier)
        mask |= KeyboardShortcut::cmdKey;
    if (mods & Qt::ShiftModifier)
        mask |= KeyboardShortcut::shiftKey;
    if (mods & Qt::AltModifier)
        mask |= KeyboardShortcut::optionKey;
    if (mods & Qt::MetaModifier)
        mask |= KeyboardShortcut::controlKey;
    return {Result::recorded, {*keyCode, mask}};
}

ShortcutKeyCapture::ShortcutKeyCapture(HotkeyService *grabs, HotKeys *keys, QObject *parent)
    : QObject(parent), m_grabs(grabs), m_keys(keys)
{
}

ShortcutKeyCapture::~ShortcutKeyCapture()
{
    disarm();
}

void ShortcutKeyCapture::arm()
{
    if (m_armed)
        return;
    m_armed = true;
    if (m_grabs)
        m_grabs->suspendGrabs();
    if (QCoreApplication *app = QCoreApplication::instance())
        app->installEventFilter(this);
    // Without a GUI application there is no focus to watch, and the capture runs until a key or
    // disarm() ends it.
    m_window = qobject_cast<QGuiApplication *>(QCoreApplication::instance()) ? QGuiApplication::focusWindow() : nullptr;
    if (m_window) {
        m_focusWatch = connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow *now) {
            if (now != m_window)
                leave();
        });
        m_visibilityWatch = connect(m_window, &QWindow::visibleChanged, this, [this](bool visible) {
            if (!visible)
                leave();
        });
    }
}

void ShortcutKeyCapture::leave()
{
    // Hiding a window can also take its focus; the check lets just the first of the two events
    // send cancelled().
    if (!m_armed)
        return;
    disarm();
    Q_EMIT cancelled();
}

void ShortcutKeyCapture::disarm()
{
    if (!m_armed)
        return;
    // Cleared first, so a nested call returns early and the grabs are resumed once per suspend.
    m_armed = false;
    disconnect(m_focusWatch);
    disconnect(m_visibilityWatch);
    m_window = nullptr;
    if (QCoreApplication *app = QCoreApplication::instance())
        app->removeEventFilter(this);
    if (m_grabs)
        m_grabs->resumeGrabs();
}

bool ShortcutKeyCapture::handleKeyPress(const QKeyEvent &event)
{
    if (!m_armed)
        return false;
    // Still consumed, so the press doesn't reach the window while recording is on.
    if (!m_keys)
        return true;
    const Result result = interpret(event, *m_keys);
    switch (result.kind) {
    case Result::ignored:
        break;
    case Result::cancelled:
        disarm();
        Q_EMIT cancelled();
        break;
    case Result::invalid:
        Q_EMIT rejected();
        break;
    case Result::recorded:
        // Disarmed before the signal, so receivers find the grabs resumed and may arm again at
        // once.
        disarm();
        Q_EMIT recorded(result.shortcut);
        break;
    }
    return true;
}

bool ShortcutKeyCapture::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // Accepting it keeps the window's own shortcuts from taking the press.
        event->accept();
        return true;
    case QEvent::KeyPress:
        return handleKeyPress(*static_cast<QKeyEvent *>(event));
    case QEvent::KeyRelease:
        // Swallowed so that widgets don't see a release whose press they never got.
        return true;
    default:
        return QObject::eventFilter(watched, event);
    }
}
