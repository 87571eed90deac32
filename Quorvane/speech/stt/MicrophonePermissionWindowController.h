#pragma once

#include <QObject>
#include <functional>
#include <memory>

class AppWindow;
class AppWindowFactory;
class DesktopOpener;

// The small window that explains that dictation needs a microphone, with a button to the
// desktop's sound settings and one to close it. At most one is held.
class MicrophonePermissionWindowController : public QObject {
    Q_OBJECT
public:
    MicrophonePermissionWindowController(AppWindowFactory *windows, DesktopOpener *opener, QObject *parent = nullptr);
    ~MicrophonePermissionWindowController() override;
    static MicrophonePermissionWindowController &shared();

    // Shows a fresh window (closing the one held before); onDismiss runs after "Chiudi" closed it.
    void show(std::function<void()> onDismiss);
    void openMicrophoneSettings();
    AppWindow *window() const { return m_window.get(); }

    // The view's buttons.
    Q_INVOKABLE void openSettingsClicked();
    Q_INVOKABLE void dismissClicked();

private:
    void closeWindow();

    AppWindowFactory *m_windows;
    DesktopOpener *m_opener;
    std::unique_ptr<AppWindow> m_window;
    std::function<void()> m_onDismiss;
};
