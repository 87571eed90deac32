#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class AppWindow;
class AppWindowFactory;
class DesktopOpener;

// The small window that explains that dictation needs a microphone, with a button to the
// desktop's sound settings and one to close it. At most one is held. Where no sound settings
// program can be opened, the window stays and says how to choose a microphone by hand.
class MicrophonePermissionWindowController : public QObject {
    Q_OBJECT
    // No sound settings program could be opened: the view shows the way by hand instead of the button.
    Q_PROPERTY(bool settingsUnavailable READ settingsUnavailable NOTIFY settingsUnavailableChanged)
    Q_PROPERTY(QString byHandText READ byHandText CONSTANT)
    Q_PROPERTY(QString byHandCommands READ byHandCommands CONSTANT)
public:
    MicrophonePermissionWindowController(AppWindowFactory *windows, DesktopOpener *opener, QObject *parent = nullptr);
    ~MicrophonePermissionWindowController() override;
    static MicrophonePermissionWindowController &shared();

    // Shows a fresh window (closing the one held before); onDismiss runs after "Close" closed it.
    void show(std::function<void()> onDismiss);
    // False when no sound settings program could be opened.
    bool openMicrophoneSettings();
    AppWindow *window() const { return m_window.get(); }
    bool settingsUnavailable() const { return m_settingsUnavailable; }
    // How to choose a microphone without a sound settings program, the terminal commands it names, and
    // both as one text (the Settings page's help).
    static QString byHandText();
    static QString byHandCommands();
    static QString byHandHelp();

    // The view's buttons.
    Q_INVOKABLE void openSettingsClicked();
    Q_INVOKABLE void dismissClicked();

Q_SIGNALS:
    void settingsUnavailableChanged();

private:
    void setSettingsUnavailable(bool unavailable);
    void closeWindow();

    AppWindowFactory *m_windows;
    DesktopOpener *m_opener;
    std::unique_ptr<AppWindow> m_window;
    std::function<void()> m_onDismiss;
    bool m_settingsUnavailable = false;
};
