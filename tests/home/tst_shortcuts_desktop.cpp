// Records a new shortcut through the home window's Customize page with real key presses (XTest),
// then fires the new combination system-wide. Runs inside tests/harness/desktop-session.sh; every
// wait is for an event, with a generous bound.
#include "HomeViewHarness.h"
#include "Tools.h"
#include "home/HomePages.h"
#include "home/HomeSession.h"
#include "home/HomeViewModel.h"
#include "home/SettingsShortcuts.h"
#include "home/SettingsViewModel.h"
#include "input/HotkeyService.h"
#include "input/ShortcutCustomizationModel.h"
#include "input/ShortcutsContentModel.h"
#include "platform/fake/FakeAccessibilityTrust.h"
#include "platform/fake/FakeDesktopOpener.h"
#include "platform/fake/FakeLoginItem.h"
#include "platform/fake/FakeMicrophoneAccess.h"
#include "platform/fake/FakePreferences.h"
#include "platform/linux/X11HotKeys.h"
#include "ui/Theme.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QtTest>

namespace {
constexpr int kTimeout = 30000;

void xdotool(const QStringList &args)
{
    RUN_VERIFY(QStringLiteral("xdotool"), args, kTimeout);
}

class SignedIn : public HomeSession {
public:
    AuthState authState() const override { return AuthState::authenticated; }
    std::optional<bool> hasCompletedOnboarding() const override { return true; }
    QCoro::Task<void> checkAuthState() override { co_return; }
    QCoro::Task<void> completeOnboarding() override { co_return; }
};

} // namespace

class TstShortcutsDesktop : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void recordThenFire();

private:
    // A real pointer click in the middle of a view's item.
    void click(QQuickView &view, const QString &name)
    {
        QQuickItem *target = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((target = QuickViewTest::findIn(view.rootObject(), name)) && target->isVisible(), kTimeout);
        const QPoint at = view.mapToGlobal(target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint());
        xdotool({"mousemove", "--sync", QString::number(at.x()), QString::number(at.y()), "click", "1"});
    }
};

void TstShortcutsDesktop::recordThenFire()
{
    QVERIFY2(qEnvironmentVariableIsSet("DISPLAY"), "needs the desktop session harness");
    FakePreferences defaults;
    X11HotKeys keys;
    HotkeyService hotkeys(&keys, &defaults);
    int fired = 0;
    hotkeys.registerHotkey(HotkeyType::textImprovement, KeyboardShortcut::defaultShortcut(HotkeyType::textImprovement),
                           [&] { ++fired; });
    int sentinel = 0;
    hotkeys.registerHotkey(HotkeyType::translation, KeyboardShortcut::defaultShortcut(HotkeyType::translation),
                           [&] { ++sentinel; });

    FakeAccessibilityTrust trust;
    FakeLoginItem loginItem;
    FakeMicrophoneAccess microphone;
    FakeDesktopOpener opener;
    SignedIn session;
    HomeViewModel::Environment env;
    env.session = &session;
    env.makeSettingsViewModel = [&] {
        SettingsViewModel::Services s;
        s.defaults = &defaults;
        s.hotkeyService = &hotkeys;
        s.accessibilityTrust = &trust;
        s.loginItem = &loginItem;
        s.microphone = &microphone;
        s.opener = &opener;
        return std::make_unique<SettingsViewModel>(s);
    };
    // The Customize page as the app builds it, over this test's hot keys.
    env.makePage = [&](HomeTab tab, const HomePageContext &context) {
        if (tab != HomeTab::shortcuts)
            return HomePage();
        auto *settings = new SettingsShortcuts(context.settings);
        auto model = std::make_unique<ShortcutsContentModel>(settings, &hotkeys, &keys, QString());
        settings->setParent(model.get());
        return HomePage::withModel(QStringLiteral("ShortcutsContentView"), std::move(model));
    };
    HomeViewModel home(HomeTab::shortcuts, env);

    HomeViewHarness window;
    QVERIFY(window.show(&home, kTimeout));
    QQuickView &view = window.view;
    xdotool({"windowactivate", "--sync", QString::number(view.winId())});
    QTRY_VERIFY_WITH_TIMEOUT(view.isActive(), kTimeout);

    // The improve action's card opens its modal, which records on a click into the box.
    auto *page = qobject_cast<ShortcutsContentModel *>(home.ownPageModel());
    QVERIFY(page);
    int card = 0;
    while (ShortcutsContentModel::cardTable().at(card).slot != HotkeyType::textImprovement)
        ++card;
    click(view, "shortcutCard" + QString::number(card));
    QTRY_VERIFY_WITH_TIMEOUT(page->showModal() && page->editing(), kTimeout);
    ShortcutCustomizationModel *modal = page->editing();
    click(view, "recordingBox");
    QTRY_VERIFY_WITH_TIMEOUT(modal->isRecording(), kTimeout);

    xdotool({"key", "ctrl+shift+k"});
    QTRY_VERIFY_WITH_TIMEOUT(!modal->isRecording() && modal->hasChanges(), kTimeout);
    QCOMPARE(fired, 0); // recorded, not run: our grabs were off while recording
    click(view, "saveButton");
    QTRY_VERIFY_WITH_TIMEOUT(!page->showModal(), kTimeout);
    const KeyboardShortcut saved = home.settingsViewModel()->shortcut(HotkeyType::textImprovement);
    QCOMPARE(saved.keyCode, 40u); // K by position
    QVERIFY(saved != KeyboardShortcut::defaultShortcut(HotkeyType::textImprovement));

    // The new combination works anywhere, whatever window has the focus; the old one is free.
    xdotool({"key", "ctrl+shift+k"});
    QTRY_COMPARE_WITH_TIMEOUT(fired, 1, kTimeout);
    // The old one arrives before another hot key pressed after it would, if it still fired.
    xdotool({"key", "super+g"});
    xdotool({"key", "super+t"});
    QTRY_COMPARE_WITH_TIMEOUT(sentinel, 1, kTimeout);
    QCOMPARE(fired, 1);
}

QTEST_MAIN(TstShortcutsDesktop)
#include "tst_shortcuts_desktop.moc"
