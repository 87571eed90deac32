/*
 * Creates the microphone help window on request and reacts to its two buttons. show() replaces any
 * window held and passes this object to the QML view as "controller", through which the view
 * reaches the properties and the click handlers. Opening the settings successfully closes the
 * window without running the dismiss callback; a failure flips settingsUnavailable, which the same
 * window picks up through its change signal.
 */
#include "MicrophonePermissionWindowController.h"

#include "platform/AppWindow.h"
#include "platform/DesktopOpener.h"
#include "platform/Log.h"
#include "platform/Platform.h"

#include <QUrl>

MicrophonePermissionWindowController::MicrophonePermissionWindowController(AppWindowFactory *windows,
                                                                           DesktopOpener *opener, QObject *parent)
    : QObject(parent), m_windows(windows), m_opener(opener)
{
}

// Defined here because unique_ptr needs the complete AppWindow type to delete it, and the header
// only declares that class.
MicrophonePermissionWindowController::~MicrophonePermissionWindowController() = default;

MicrophonePermissionWindowController &MicrophonePermissionWindowController::shared()
{
    static MicrophonePermissionWindowController instance(Platform::current().windows, Platform::current().opener);
    return instance;
}

// The pointer is emptied at once, so window() returns null and a new window can be stored while
// the old one still awaits deletion. With no window held this does nothing.
void MicrophonePermissionWindowController::closeWindow()
{
    // Released on a later turn: a button of its own view may be calling us.
    if (AppWindow *window = m_window.release())
        window->deleteLater();
}

QString MicrophonePermissionWindowController::byHandText()
{
    return QStringLiteral("No sound settings program was found. Connect a microphone, then choose it as the input: "
                          "install pavucontrol and choose it there, or run these commands in a terminal, the first "
                          "to list the inputs and the second with your microphone's name in place of NAME.");
}

QString MicrophonePermissionWindowController::byHandCommands()
{
    return QStringLiteral("pactl list short sources\npactl set-default-source NAME");
}

QString MicrophonePermissionWindowController::byHandHelp()
{
    return byHandText() + QLatin1Char('\n') + byHandCommands();
}

void MicrophonePermissionWindowController::setSettingsUnavailable(bool unavailable)
{
    if (m_settingsUnavailable == unavailable)
        return;
    m_settingsUnavailable = unavailable;
    Q_EMIT settingsUnavailableChanged();
}

void MicrophonePermissionWindowController::show(std::function<void()> onDismiss)
{
    closeWindow();
    // A failure seen in the previous window must not carry over: the new one starts by offering
    // the settings button again.
    setSettingsUnavailable(false);
    // Without a factory no window appears, and the given callback is neither stored nor run.
    if (!m_windows)
        return;
    m_onDismiss = std::move(onDismiss);
    AppWindowOptions options;
    options.title = QStringLiteral("Quorvane");
    options.contentSize = QSize(340, 300);
    options.minimumSize = QSize(340, 260);
    // Above other windows, without minimise or maximise buttons, as large as its content.
    options.floating = true;
    // With fixedSize and fitContent set as well, the sizes above are not the last word on how
    // large the window is.
    options.fixedSize = true;
    options.fitContent = true;
    m_window = m_windows->create(QUrl(QStringLiteral("qrc:/Quorvane/MicrophonePermissionView.qml")),
                                 {{QStringLiteral("controller"), QVariant::fromValue<QObject *>(this)}}, options);
    // Closed from its title bar: only hidden; the window is kept until the next show.
    m_window->center();
    m_window->showAndActivate();
    qCInfo(lcStt, "Microphone permission recovery window shown");
}

bool MicrophonePermissionWindowController::openMicrophoneSettings()
{
    // A missing opener counts as a failure, so the user gets the instructions by hand in that case
    // too.
    if (!m_opener || !m_opener->openSettings(DesktopOpener::SettingsPane::microphone))
        return false;
    qCInfo(lcStt, "Opened microphone privacy settings");
    return true;
}

void MicrophonePermissionWindowController::openSettingsClicked()
{
    if (openMicrophoneSettings()) {
        closeWindow();
        return;
    }
    // Closing would leave the user with nothing: the window says what to do by hand instead.
    qCWarning(lcStt, "No sound settings program could be opened; the window now says how to choose a microphone "
                     "by hand");
    setSettingsUnavailable(true);
}

void MicrophonePermissionWindowController::dismissClicked()
{
    closeWindow();
    // Runs from a copy, because the callback may call show(), which assigns m_onDismiss and would
    // destroy the function while it is executing.
    const std::function<void()> onDismiss = m_onDismiss;
    if (onDismiss)
        onDismiss();
}
