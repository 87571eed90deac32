#pragma once

class Preferences;
class SecureStore;
class Clock;
class ActiveWindow;
class Analytics;
class Pasteboard;
class KeyEvents;
class WindowPing;
class AccessibilityTrust;
class HotKeys;
class PushToTalk;
class InstanceChannel;
class FloatingPanelFactory;
class SystemSound;
class LoginItem;
class DesktopOpener;
class MicrophoneAccess;
class SystemEvents;
class AppWindowFactory;
class Updater;
class AudioPlaybackFactory;
class SpeechRenderer;
class AudioRecorderFactory;
class ScreenGrabber;
class RegionOverlayFactory;
class ScreenCapturePermission;
class AlertPresenter;
class LocalListeners;

// The operating-system services the application runs on. The composition root (main) installs
// the real ones once; each service's shared() instance is built from them on first use.
// Tests construct services directly with fakes and never touch this.
struct Platform {
    Preferences *preferences = nullptr;
    SecureStore *secureStore = nullptr;
    Clock *clock = nullptr;
    ActiveWindow *activeWindow = nullptr;
    Analytics *analytics = nullptr;
    Pasteboard *pasteboard = nullptr;
    KeyEvents *keyEvents = nullptr;
    WindowPing *windowPing = nullptr;
    AccessibilityTrust *accessibilityTrust = nullptr;
    HotKeys *hotKeys = nullptr;
    PushToTalk *pushToTalk = nullptr;
    InstanceChannel *instanceChannel = nullptr;
    FloatingPanelFactory *panels = nullptr;
    SystemSound *systemSound = nullptr;
    LoginItem *loginItem = nullptr;
    DesktopOpener *opener = nullptr;
    MicrophoneAccess *microphone = nullptr;
    SystemEvents *systemEvents = nullptr;
    AppWindowFactory *windows = nullptr;
    Updater *updater = nullptr;
    AudioPlaybackFactory *audio = nullptr;
    SpeechRenderer *speechRenderer = nullptr;
    AudioRecorderFactory *audioRecorders = nullptr;
    ScreenGrabber *screenGrabber = nullptr;
    RegionOverlayFactory *overlays = nullptr;
    ScreenCapturePermission *screenCapture = nullptr;
    AlertPresenter *alerts = nullptr;
    LocalListeners *localListeners = nullptr;

    static void install(const Platform &platform);
    // Aborts when nothing was installed: a shared instance used before main set things up is a bug.
    static const Platform &current();
};
