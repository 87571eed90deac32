// The platform fakes, panels and sounds that the app-model tests build the model over.
#pragma once

#include "app/LoadingIndicatorController.h"
#include "platform/fake/FakeAccessibilityTrust.h"
#include "platform/fake/FakeActiveWindow.h"
#include "platform/fake/FakeAnalytics.h"
#include "platform/fake/FakeClock.h"
#include "platform/fake/FakeFloatingPanel.h"
#include "platform/fake/FakeHotKeys.h"
#include "platform/fake/FakeKeyEvents.h"
#include "platform/fake/FakePasteboard.h"
#include "platform/fake/FakePreferences.h"
#include "platform/fake/FakeSecureStore.h"
#include "platform/fake/FakeSystemSound.h"
#include "ui/ToastWindowController.h"

// The order of the members matters. `toasts` and `indicator` are built with the addresses of
// `panels` and `clock`, so those two must stay above them: members are constructed from the top
// down and destroyed from the bottom up. Do not copy the struct, as the copied pointers would
// still lead to the first one's fakes.
struct AppModelFakes {
    FakeClock clock;
    FakePreferences prefs;
    FakeAnalytics analytics;
    FakeSystemSound sound;
    FakeFloatingPanelFactory panels;
    ToastWindowController toasts{&panels, &clock};
    LoadingIndicatorController indicator{&panels, &clock};
    FakeHotKeys hotKeys;
    FakePasteboard pasteboard;
    FakeKeyEvents keys;
    FakeAccessibilityTrust trust;
    FakeActiveWindow window;
    FakeSecureStore secrets;
};
