// The composition root's pure parts: the tray icon per state, the tray menu as data, deep links,
// and session restores with retry on virtual time.
#include "FakeAccountServices.h"
#include "LogCapture.h"
#include "account/AuthViewModel.h"
#include "entry/AppDelegate.h"
#include "entry/DeepLink.h"
#include "entry/MenuBarMenu.h"
#include "entry/QuorvaneApp.h"
#include "entry/SessionRestore.h"
#include "platform/LocalizedError.h"
#include "platform/fake/FakeClock.h"
#include "ui/SystemSymbols.h"

#include <QCoro/QCoroTask>
#include <QMenu>
#include <QtTest>

using namespace std::chrono_literals;

namespace {
// Thrown by the scripted restore in restoreWithRetry to stand for a failed attempt. Its text
// "offline" must not turn up in the log: the rows there expect "<private>" in its place.
class RestoreFailed : public LocalizedError {
public:
    QString errorDescription() const override { return QStringLiteral("offline"); }
};

// Searches the given level only and does not descend into children. The pointer refers into the
// caller's list, so that list must outlive it and stay unmodified. An unknown id gives nullptr,
// and most callers dereference the result at once, so they pass ids that the menu holds at its top
// level.
const MenuBarItem *find(const QList<MenuBarItem> &items, const QString &id)
{
    for (const MenuBarItem &item : items) {
        if (item.id == id)
            return &item;
    }
    return nullptr;
}

// Flattens one level of a menu to strings so that its order, wording and separators can be
// compared in a single QCOMPARE. Submenus appear by their own label only; to check their contents,
// pass their children.
QStringList labels(const QList<MenuBarItem> &items)
{
    QStringList out;
    for (const MenuBarItem &item : items)
        out << (item.kind == MenuBarItem::Kind::separator ? QStringLiteral("-") : item.label);
    return out;
}

// The baseline the menu tests start from: the whole language catalogue on offer, its first entry
// as translation target, and every other field at its default. The expected texts in menuLayout,
// such as the hotkeys and the flag after "Translate To", depend on these defaults.
MenuBarInputs someInputs()
{
    MenuBarInputs in;
    in.languages = availableLanguages();
    in.translationTarget = availableLanguages().first();
    return in;
}
} // namespace

// Qt Test calls the private slots in the order declared here. A slot ending in _data fills the
// table for the slot of the same name, which then runs once per row. The class has no members:
// each test builds its menus, clocks and fakes as locals, so no row can affect the next.
class TstEntry : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void trayIconPerState_data();
    void trayIconPerState();
    void menuLayout();
    void menuPromptsOnlyWithPrompts();
    void menuFollowsShortcutsAndLanguages();
    void menuRealizedAndChosen();
    void openMenuAnswersItsShortcuts_data();
    void openMenuAnswersItsShortcuts();
    void menuListenChoices_data();
    void menuListenChoices();
    void deepLinks_data();
    void deepLinks();
    void restoreWithRetry_data();
    void restoreWithRetry();
    void restoreBringsTheAccountAlong();
    void resetLinks_data();
    void resetLinks();
};

void TstEntry::trayIconPerState_data()
{
    // The state travels as an int, and QFETCH in trayIconPerState must name the same type as the
    // column, since Qt Test checks that the two match. A new state needs a row here, as nothing
    // else in this test walks through the enumeration.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("symbol");
    QTest::newRow("idle") << int(AppState::idle) << "MenuBarIcon";
    QTest::newRow("checking") << int(AppState::checkingPermissions) << "text.magnifyingglass";
    QTest::newRow("reading") << int(AppState::readingText) << "text.magnifyingglass";
    QTest::newRow("grammar") << int(AppState::fixingGrammar) << "text.cursor";
    QTest::newRow("enhancing") << int(AppState::enhancingText) << "wand.and.sparkles";
    QTest::newRow("translating") << int(AppState::translating) << "character.book.closed";
    QTest::newRow("ask") << int(AppState::askAIProcessing) << "sparkles";
    QTest::newRow("custom") << int(AppState::customShortcutProcessing) << "wand.and.stars";
    QTest::newRow("screenshot") << int(AppState::screenshotCapturing) << "camera.viewfinder";
    QTest::newRow("writing") << int(AppState::writingText) << "pencil";
    QTest::newRow("success") << int(AppState::success) << "checkmark.circle.fill";
    QTest::newRow("error") << int(AppState::error) << "exclamationmark.triangle.fill";
}

void TstEntry::trayIconPerState()
{
    QFETCH(int, kind);
    QFETCH(QString, symbol);
    // The error state carries a message, so it is made by makeError; the others are built from
    // their kind alone. The message "any" is arbitrary, because the symbol expected for the row
    // depends on the kind only.
    const AppState state = kind == AppState::error ? AppState::makeError(QStringLiteral("any")) : AppState(AppState::Kind(kind));
    QCOMPARE(QuorvaneApp::menuBarSymbolName(state), symbol);
    // "MenuBarIcon" is left out of the catalogue check; every other name must be known to
    // SystemSymbols. This catches a name that the mapping and the table agree on but that has no
    // symbol behind it.
    if (symbol != u"MenuBarIcon")
        QVERIFY2(SystemSymbols::contains(symbol), qPrintable(symbol));
}

void TstEntry::menuLayout()
{
    const QList<MenuBarItem> items = buildMenuBarMenu(someInputs());
    // The seven actions carry their hotkey inside the label, after two spaces, and "Translate To"
    // carries the target's flag in the same way. With no prompts in the inputs, a single separator
    // stands between "Screenshot AI" and "Languages".
    QCOMPARE(labels(items),
             (QStringList{"Home", "-", "Improve Grammar  ⌃G", "Translate Text  ⌃T", "Enhance Text  ⌃R", "Ask AI  ⌃J",
                          "Text to Speech  ⌃P", "Speech to Text  ⌃D", "Screenshot AI  ⌃⌘A", "-", "Languages",
                          "Translate To  🇬🇧", "Listen Mode", "Listen In", "-", "Settings...", "Help & Feedback", "Check for Updates...", "-",
                          "Quit Quorvane"}));
    // Home and Quit differ from the actions: their key is in the item's shortcut field and does
    // not show in the label. openMenuAnswersItsShortcuts presses these same two combinations in a
    // real menu.
    QCOMPARE(find(items, "home")->shortcut, QKeySequence(Qt::CTRL | Qt::Key_H));
    QCOMPARE(find(items, "quit")->shortcut, QKeySequence(Qt::CTRL | Qt::Key_Q));
    // Both language lists hold the whole catalogue in its order, flag and name.
    for (const char *id : {"languages", "translateTo"}) {
        const MenuBarItem *sub = find(items, id);
        QCOMPARE(sub->children.size(), availableLanguages().size());
        QCOMPARE(sub->children.first().label, availableLanguages().first().flag + " English");
    }
}

void TstEntry::menuPromptsOnlyWithPrompts()
{
    MenuBarInputs in = someInputs();
    // Measuring the menu without prompts first keeps the check below independent of how many fixed
    // items there are. With the layout of menuLayout this is 20, so three prompts must give 24.
    const int without = int(buildMenuBarMenu(in).size());
    for (int i = 0; i < 3; ++i) {
        CustomShortcut prompt;
        prompt.id = QUuid::createUuid();
        prompt.name = QStringLiteral("Prompt %1").arg(i);
        prompt.icon = QStringLiteral("sparkles");
        in.prompts << prompt;
    }
    const QList<MenuBarItem> items = buildMenuBarMenu(in);
    QCOMPARE(items.size(), without + 4); // a separator and three prompts
    // The prompts' block starts right after the last fixed action. In the layout of menuLayout
    // "Screenshot AI" is at index 8, so the new separator is at 9 and the prompts are at 10 to 12,
    // in the order of the inputs.
    const int first = int(labels(items).indexOf("Screenshot AI  ⌃⌘A")) + 1;
    QCOMPARE(items[first].kind, MenuBarItem::Kind::separator);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(items[first + 1 + i].label, QStringLiteral("Prompt %1").arg(i));
        QCOMPARE(items[first + 1 + i].icon, QStringLiteral("sparkles"));
        // The id is what comes back when the item is chosen, so it must identify the prompt by its
        // UUID, without braces, rather than by its name or position.
        QCOMPARE(items[first + 1 + i].id, "prompt:" + in.prompts[i].id.toString(QUuid::WithoutBraces));
    }
}

void TstEntry::menuFollowsShortcutsAndLanguages()
{
    MenuBarInputs in = someInputs();
    // Replaces the binding of one action only. The default formatter must show this one as ⌃⌥G,
    // where menuLayout has ⌃G for the same action.
    in.shortcuts.insert(HotkeyType::textImprovement, {5, KeyboardShortcut::controlKey | KeyboardShortcut::optionKey});
    // Dereferenced without a check, so "fr" and "de" have to stay in the catalogue for this test
    // to run.
    const Language french = *Languages::find("fr");
    const Language german = *Languages::find("de");
    in.selectedLanguages = {french, german};
    in.translationTarget = german;
    const QList<MenuBarItem> items = buildMenuBarMenu(in);
    QVERIFY(labels(items).contains("Improve Grammar  ⌃⌥G"));
    // A formatter given in the inputs replaces the default text for the hotkey, while the action's
    // name and the two spaces before it stay. The list in items was built before this line, so the
    // checks below still look at default labels.
    in.shortcutLabel = [](const KeyboardShortcut &s) { return QStringLiteral("<%1/%2>").arg(s.keyCode).arg(s.modifiers); };
    QVERIFY(labels(buildMenuBarMenu(in)).contains(QStringLiteral("Improve Grammar  <5/%1>").arg(KeyboardShortcut::controlKey | KeyboardShortcut::optionKey)));
    QCOMPARE(find(items, "translateTo")->label, "Translate To  " + german.flag);

    // The two submenus mark differently: "Languages" has a mark for each selected language, here
    // French and German, and "Translate To" has one for the single target, here German. Comparing
    // the sizes as well rules out stray marks on other entries.
    QStringList checkedLanguages, checkedTargets;
    for (const MenuBarItem &item : find(items, "languages")->children) {
        QVERIFY(item.checkable);
        if (item.checked)
            checkedLanguages << item.id;
    }
    for (const MenuBarItem &item : find(items, "translateTo")->children) {
        if (item.checked)
            checkedTargets << item.id;
    }
    QVERIFY(checkedLanguages.contains("language:fr") && checkedLanguages.contains("language:de"));
    QCOMPARE(checkedLanguages.size(), 2);
    QCOMPARE(checkedTargets, QStringList{"target:de"});

    // No language chosen: no mark at all.
    in.selectedLanguages.clear();
    // The menu is kept in a named variable because find returns a pointer into it. Called on a
    // temporary inside the range-for header, it would leave the loop reading a list that is
    // already destroyed.
    const auto unchosen = buildMenuBarMenu(in);
    for (const MenuBarItem &item : find(unchosen, "languages")->children)
        QVERIFY(!item.checked);
}

void TstEntry::menuListenChoices_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QStringList>("modeLabels");
    QTest::addColumn<QString>("markedLanguage"); // the one "Listen In" label with the mark
    // In these submenus the mark is part of the label: "✓ " in front of the chosen entry, four
    // spaces in front of the others. An empty language code stands for the original language, so
    // the defaults mark that entry.
    QTest::newRow("defaults") << int(TTSMode::full) << QString()
                              << QStringList{"✓ Full Text", "    Summary", "    Podcast"} << "✓ 🌐 Original Language";
    QTest::newRow("podcast in Japanese") << int(TTSMode::podcast) << "ja"
                                         << QStringList{"    Full Text", "    Summary", "✓ Podcast"} << "✓ 🇯🇵 日本語";
    QTest::newRow("summary in Spanish") << int(TTSMode::summary) << "es"
                                        << QStringList{"    Full Text", "✓ Summary", "    Podcast"} << "✓ 🇪🇸 Español";
    // A stored code the menu does not offer marks nothing, not even the original language.
    QTest::newRow("unoffered code") << int(TTSMode::full) << "ko"
                                    << QStringList{"✓ Full Text", "    Summary", "    Podcast"} << QString();
}

void TstEntry::menuListenChoices()
{
    QFETCH(int, mode);
    QFETCH(QString, language);
    QFETCH(QStringList, modeLabels);
    QFETCH(QString, markedLanguage);
    MenuBarInputs in = someInputs();
    in.listenMode = TTSMode(mode);
    in.listenInLanguage = language;
    const QList<MenuBarItem> items = buildMenuBarMenu(in);
    QCOMPARE(labels(find(items, "listenMode")->children), modeLabels);
    QStringList modeIds;
    for (const MenuBarItem &item : find(items, "listenMode")->children)
        modeIds << item.id;
    // The ids carry no mark, so they stay the same whichever mode is chosen. Code that receives a
    // choice can therefore compare ids without regard to the current label.
    QCOMPARE(modeIds, (QStringList{"listenMode:full", "listenMode:summary", "listenMode:podcast"}));

    const QList<MenuBarItem> listenIn = find(items, "listenIn")->children;
    QCOMPARE(listenIn.size(), 12); // the original language, a separator, ten languages
    // Choosing the original language reports the prefix with nothing after it, which matches the
    // empty code that stands for it in the inputs.
    QCOMPARE(listenIn[0].id, "listenIn:");
    QCOMPARE(listenIn[1].kind, MenuBarItem::Kind::separator);
    // mid(4) strips the four spaces of an unmarked label, so it fits only because no row selects
    // Italian or Chinese. For a marked "✓ 🇮🇹 Italiano" it would remove the two characters of the
    // mark and then cut into the flag.
    QCOMPARE(listenIn[2].label.mid(4), "🇮🇹 Italiano");
    QCOMPARE(listenIn[2].id, "listenIn:it");
    QCOMPARE(listenIn[11].label.mid(4), "🇨🇳 中文");
    // Collects the marked labels and requires the four-space indent on all the rest, separators
    // aside. Comparing the whole list then proves both that the right entry is marked and that no
    // second one is.
    QStringList marked;
    for (const MenuBarItem &item : listenIn) {
        if (item.label.startsWith("✓ "))
            marked << item.label;
        else if (item.kind != MenuBarItem::Kind::separator)
            QVERIFY2(item.label.startsWith("    "), qPrintable(item.label));
    }
    // An empty expectation has to become an empty list. QStringList{QString()} would hold one
    // empty string and would not equal a list without entries.
    QCOMPARE(marked, markedLanguage.isEmpty() ? QStringList() : QStringList{markedLanguage});
}

void TstEntry::menuRealizedAndChosen()
{
    QMenu menu;
    QStringList chosen;
    // Both builds report into the same list, so an action left over from the first one would show
    // up as an extra entry in chosen at the end.
    realizeMenuBarMenu(&menu, buildMenuBarMenu(someInputs()), [&](const QString &id) { chosen << id; });
    // Built again (as on every opening): the old submenus go, nothing doubles.
    realizeMenuBarMenu(&menu, buildMenuBarMenu(someInputs()), [&](const QString &id) { chosen << id; });
    // Objects released with deleteLater are destroyed only when an event loop gets to them, and
    // none runs in this test. Delivering those events here keeps old submenus out of the count
    // below, which expects Languages, Translate To, Listen Mode and Listen In.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(menu.findChildren<QMenu *>(Qt::FindDirectChildrenOnly).size(), 4);
    QAction *settings = nullptr;
    QMenu *languages = nullptr;
    for (QAction *a : menu.actions()) {
        if (a->data().toString() == u"settings")
            settings = a;
        // In an action's text Qt takes a single "&" as the mark of a mnemonic and shows "&&" as
        // one ampersand. The menu data holds the plain text, so the doubling has to happen when
        // the QMenu is built.
        if (a->data().toString() == u"help") // shows "Help & Feedback", no mnemonic
            QCOMPARE(a->text(), QStringLiteral("Help && Feedback"));
        if (a->data().toString() == u"languages")
            languages = a->menu();
    }
    QVERIFY(settings && languages);
    settings->trigger();
    // A submenu stays empty until it is about to be shown. The signal is emitted by hand because
    // this menu never appears on screen; without it, at(1) below would have no entry to trigger.
    QVERIFY(languages->isEmpty());
    Q_EMIT languages->aboutToShow(); // filled when it opens
    QCOMPARE(languages->actions().size(), availableLanguages().size());
    languages->actions().at(1)->trigger();
    QCOMPARE(chosen, (QStringList{"settings", "language:" + availableLanguages().at(1).id}));
}

void TstEntry::openMenuAnswersItsShortcuts_data()
{
    QTest::addColumn<QString>("submenu"); // open when the key is pressed, or empty
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QStringList>("chosen");
    // The rows cover two rules. Ctrl+H and Ctrl+Q act whether the top level or a submenu has the
    // keyboard, and a key without its modifier, or one that belongs to no item, chooses nothing.
    QTest::newRow("Ctrl+H") << QString() << int(Qt::Key_H) << int(Qt::ControlModifier) << QStringList{"home"};
    QTest::newRow("Ctrl+Q") << QString() << int(Qt::Key_Q) << int(Qt::ControlModifier) << QStringList{"quit"};
    QTest::newRow("a plain letter moves through the menu") << QString() << int(Qt::Key_H) << int(Qt::NoModifier)
                                                           << QStringList{};
    QTest::newRow("a combination of no item") << QString() << int(Qt::Key_K) << int(Qt::ControlModifier) << QStringList{};
    QTest::newRow("Ctrl+H in Languages") << "languages" << int(Qt::Key_H) << int(Qt::ControlModifier)
                                         << QStringList{"home"};
    QTest::newRow("Ctrl+Q in Translate To") << "translateTo" << int(Qt::Key_Q) << int(Qt::ControlModifier)
                                            << QStringList{"quit"};
    QTest::newRow("Ctrl+Q in Listen In") << "listenIn" << int(Qt::Key_Q) << int(Qt::ControlModifier)
                                         << QStringList{"quit"};
    QTest::newRow("a plain letter in Languages") << "languages" << int(Qt::Key_H) << int(Qt::NoModifier)
                                                 << QStringList{};
}

void TstEntry::openMenuAnswersItsShortcuts()
{
    QFETCH(QString, submenu);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QStringList, chosen);
    QMenu menu;
    QStringList got;
    realizeMenuBarMenu(&menu, buildMenuBarMenu(someInputs()), [&](const QString &id) { got << id; });
    // popup returns at once, unlike exec, so the test can go on and send keys. It has to wait
    // until the window is exposed first, since the menu must really be open to handle them.
    menu.popup(QPoint(10, 10));
    QVERIFY(QTest::qWaitForWindowExposed(&menu));
    QMenu *open = &menu;
    if (!submenu.isEmpty()) {
        for (QAction *a : menu.actions()) {
            if (a->data().toString() == submenu)
                menu.setActiveAction(a);
        }
        QVERIFY(menu.activeAction() && menu.activeAction()->menu());
        QTest::keyClick(&menu, Qt::Key_Right); // as the user opens it
        open = menu.activeAction()->menu();
        QVERIFY(QTest::qWaitForWindowExposed(open));
        // The entries are there because opening the submenu announced it with aboutToShow, the
        // same signal that menuRealizedAndChosen emits by hand.
        QVERIFY(!open->isEmpty());
    }
    // The key goes to the menu that is open last: it holds the keyboard.
    QTest::keyClick(open, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    // A chosen item closes every level, and anything else leaves all of them open. Ctrl+H in
    // Languages gives {"home"} with both menus hidden; a plain H there gives an empty list with
    // both still visible.
    QCOMPARE(got, chosen);
    QCOMPARE(menu.isVisible(), chosen.isEmpty());
    QCOMPARE(open->isVisible(), chosen.isEmpty());
    menu.close();
}

void TstEntry::deepLinks_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("tokenHash");
    using K = DeepLink::Kind;
    // Scheme and host are compared with their case kept: "QUORVANE" is a foreign scheme, and
    // "Email-Confirmed" is an unknown host reported as written. A link with our scheme but no
    // host, or an empty one, reports "nil".
    QTest::newRow("foreign scheme") << "https://email-confirmed" << int(K::foreign) << "" << "";
    QTest::newRow("scheme in capitals") << "QUORVANE://email-confirmed" << int(K::foreign) << "" << "";
    QTest::newRow("empty") << "" << int(K::foreign) << "" << "";
    QTest::newRow("no scheme") << "email-confirmed" << int(K::foreign) << "" << "";
    QTest::newRow("email confirmed") << "quorvane://email-confirmed" << int(K::emailConfirmed) << "email-confirmed" << "";
    QTest::newRow("host in capitals") << "quorvane://Email-Confirmed" << int(K::unknownHost) << "Email-Confirmed" << "";
    QTest::newRow("unknown host") << "quorvane://elsewhere/x" << int(K::unknownHost) << "elsewhere" << "";
    QTest::newRow("no host") << "quorvane:email-confirmed" << int(K::unknownHost) << "nil" << "";
    QTest::newRow("empty host") << "quorvane:///path" << int(K::unknownHost) << "nil" << "";
    // The token is percent-decoded, so abc%20d arrives as "abc d". With several token_hash items
    // the first one decides, even when it is empty: the later "two" is not used as a fallback. A
    // raw space in the query counts as a missing token.
    QTest::newRow("reset") << "quorvane://reset-password?type=recovery&token_hash=abc%20d" << int(K::resetPassword)
                           << "reset-password" << "abc d";
    QTest::newRow("reset, first of two") << "quorvane://reset-password?token_hash=one&token_hash=two"
                                         << int(K::resetPassword) << "reset-password" << "one";
    QTest::newRow("reset, empty token") << "quorvane://reset-password?token_hash=" << int(K::missingTokenHash)
                                        << "reset-password" << "";
    QTest::newRow("reset, empty first token") << "quorvane://reset-password?token_hash=&token_hash=two"
                                              << int(K::missingTokenHash) << "reset-password" << "";
    QTest::newRow("reset, no query") << "quorvane://reset-password" << int(K::missingTokenHash) << "reset-password" << "";
    QTest::newRow("reset, other item") << "quorvane://reset-password?token=abc" << int(K::missingTokenHash)
                                       << "reset-password" << "";
    QTest::newRow("reset, malformed") << "quorvane://reset-password?token_hash=a b" << int(K::missingTokenHash)
                                      << "reset-password" << "";
}

void TstEntry::deepLinks()
{
    QFETCH(QString, url);
    QFETCH(int, kind);
    QFETCH(QString, host);
    QFETCH(QString, tokenHash);
    const DeepLink link = parseDeepLink(url);
    QCOMPARE(int(link.kind), kind);
    // For a foreign link only the kind is compared, so the empty host and token in those rows
    // state no expectation.
    if (link.kind == DeepLink::Kind::foreign)
        return;
    QCOMPARE(link.host, host);
    QCOMPARE(link.tokenHash, tokenHash);
    // What is logged never carries the query.
    QVERIFY(!link.loggable.contains(u'?'));
    QVERIFY(link.loggable.startsWith("quorvane://"));
}

void TstEntry::restoreWithRetry_data()
{
    QTest::addColumn<QList<int>>("outcomes"); // per attempt: 1 user, 0 no user, -1 throws
    QTest::addColumn<int>("maxAttempts");
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<QList<qint64>>("attemptTimes");
    QTest::addColumn<QStringList>("log");
    QTest::newRow("restored at once") << QList<int>{1} << 2 << 500 << QList<qint64>{0}
                                      << QStringList{"Session restored successfully on attempt 1"};
    // A plain "no user" is an answer, not a failure: it ends the run after one attempt although
    // two are allowed. Only an exception leads to a retry.
    QTest::newRow("no session") << QList<int>{0} << 2 << 500 << QList<qint64>{0}
                                << QStringList{"No session to restore (user not logged in)"};
    QTest::newRow("activation, fails twice")
        << QList<int>{-1, -1} << 2 << 500 << QList<qint64>{0, 500}
        << QStringList{"Session restore attempt 1/2 failed: <private>", "Session restore attempt 2/2 failed: <private>",
                       "Session restore failed after 2 attempts - user may need to re-open app"};
    // The delay is the same between all attempts and does not grow: with 1500 ms they start at 0,
    // 1500 and 3000. An attempt's number in the log counts from 1.
    QTest::newRow("wake, third attempt works")
        << QList<int>{-1, -1, 1} << 3 << 1500 << QList<qint64>{0, 1500, 3000}
        << QStringList{"Session restore attempt 1/3 failed: <private>", "Session restore attempt 2/3 failed: <private>",
                       "Session restored successfully on attempt 3"};
}

void TstEntry::restoreWithRetry()
{
    QFETCH(QList<int>, outcomes);
    QFETCH(int, maxAttempts);
    QFETCH(int, delayMs);
    QFETCH(QList<qint64>, attemptTimes);
    QFETCH(QStringList, log);
    FakeClock clock;
    LogCapture logs;
    QList<qint64> times;
    const qint64 start = clock.monotonicMs();
    int attempt = 0;
    RestoreSession restore = [&]() -> QCoro::Task<bool> {
        // The time is noted before the outcome is looked up, so attempts that throw are recorded
        // too. It is relative to start, which frees the table from the fake clock's initial value.
        times << clock.monotonicMs() - start;
        // Past the end of the list, value returns 0, "no user". An attempt too many would
        // therefore end the run quietly and be caught by the comparison of times rather than by an
        // out-of-range access.
        const int outcome = outcomes.value(attempt++, 0);
        if (outcome < 0)
            throw RestoreFailed();
        co_return outcome == 1;
    };
    bool done = false;
    [&]() -> QCoro::Task<void> {
        QCoro::Task<void> run = restoreSessionWithRetry(restore, &clock, maxAttempts, std::chrono::milliseconds(delayMs));
        co_await std::move(run);
        done = true;
    }();
    clock.runAll();
    // Also proves that failures stay inside restoreSessionWithRetry: had an exception come out of
    // it, the line that sets done would have been skipped.
    QVERIFY(done);
    QCOMPARE(times, attemptTimes);
    QCOMPARE(logs.messages("auth"), log);
}

void TstEntry::restoreBringsTheAccountAlong()
{
    FakeClock clock;
    FakeAccountService service;
    FakeUserProfileService profiles;
    profiles.profile = UserProfile{};
    profiles.profile->userId = "U1";
    profiles.profile->hasCompletedOnboarding = true;
    AuthViewModel auth(&service, &profiles, &clock, nullptr);
    // The window's own check could not know (the network was out of reach): signed out on screen.
    service.failRestore = [] { throw AuthError(AuthError::networkError, "offline"); };
    // With these fakes the check finishes before the call returns, which is why the state is
    // compared without running the clock.
    auth.beginCheckAuthState();
    QCOMPARE(auth.authState(), AuthViewModel::AuthState::unauthenticated);

    // An activation's restore: the first attempt fails too, the second finds the user, and the
    // window follows without anyone signing in again.
    int attempts = 0;
    // The counter makes only the first call throw. Attempt 1 fails at once, and attempt 2, 500
    // virtual ms later, returns normally and so hands out the restoreUser set below.
    service.failRestore = [&] {
        if (++attempts == 1)
            throw AuthError(AuthError::networkError, "offline");
    };
    service.restoreUser = User{};
    service.restoreUser->id = "U1";
    RestoreSession restore = [&auth] { return restoreAccountSession(&auth); };
    // Kept in a named variable since it is run twice, and because a coroutine lambda reads its
    // captures through the closure object, which must still exist when the clock resumes it.
    auto run = [&]() -> QCoro::Task<void> {
        QCoro::Task<void> task = restoreSessionWithRetry(restore, &clock, 2, std::chrono::milliseconds(500));
        co_await std::move(task);
    };
    run();
    clock.runAll();
    QCOMPARE(auth.authState(), AuthViewModel::AuthState::authenticated);
    QVERIFY(auth.userProfile() && auth.userProfile()->hasCompletedOnboarding);

    // Signed in already: a restore asks the session owner alone.
    service.calls.clear();
    profiles.calls.clear();
    run();
    clock.runAll();
    QCOMPARE(service.calls, QStringList{"restore"});
    QVERIFY(profiles.calls.isEmpty());

    // Nobody to restore: the window stays signed out.
    AuthViewModel signedOut(&service, &profiles, &clock, nullptr);
    service.restoreUser.reset();
    signedOut.beginCheckAuthState();
    RestoreSession none = [&signedOut] { return restoreAccountSession(&signedOut); };
    // Starts as true so that the check below can pass only if the restore really delivered false.
    bool found = true;
    [&]() -> QCoro::Task<void> {
        QCoro::Task<bool> once = none();
        found = co_await std::move(once);
    }();
    QVERIFY(!found);
    QCOMPARE(signedOut.authState(), AuthViewModel::AuthState::unauthenticated);
}

void TstEntry::resetLinks_data()
{
    // The base for the well-formed token: 32 hexadecimal characters. The quote row adds a single
    // %27 to it, so that character alone accounts for the rejection.
    const QString hash = QStringLiteral("0123456789abcdef0123456789abcdef");
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("sheet");
    QTest::addColumn<QString>("error");
    QTest::newRow("good token") << "quorvane://reset-password?token_hash=" + hash + "&type=recovery" << true << "";
    // A token that is present but malformed still opens the sheet, which then shows the error. An
    // empty or absent token does not open it and leaves no error text.
    QTest::newRow("token too short") << "quorvane://reset-password?token_hash=abc" << true
                                     << "Recovery link is invalid or has expired.";
    QTest::newRow("token with a quote") << "quorvane://reset-password?token_hash=" + hash + "%27" << true
                                        << "Recovery link is invalid or has expired.";
    QTest::newRow("empty token") << "quorvane://reset-password?token_hash=" << false << "";
    QTest::newRow("no query") << "quorvane://reset-password" << false << "";
}

// Links through the application delegate to the sheet; an activation while the sheet is up
// leaves it and the account state as they are.
void TstEntry::resetLinks()
{
    QFETCH(QString, url);
    QFETCH(bool, sheet);
    QFETCH(QString, error);
    FakeClock clock;
    FakeAccountService service;
    FakeUserProfileService profiles;
    service.verifyUser = User{QStringLiteral("U1"), QStringLiteral("a@example.com"), std::nullopt};
    AuthViewModel auth(&service, &profiles, &clock, nullptr);
    AppDelegate::Environment env;
    env.clock = &clock;
    // These callbacks hold auth by reference, so auth has to be declared before the delegate:
    // locals are destroyed in reverse order, and the delegate goes first.
    env.restoreSession = [&auth] { return restoreAccountSession(&auth); };
    env.handleResetPasswordDeepLink = [&auth](const QString &tokenHash) { auth.handleResetPasswordDeepLink(tokenHash); };
    AppDelegate delegate(env);
    auth.beginCheckAuthState();
    QCOMPARE(auth.authState(), AuthViewModel::AuthState::unauthenticated);

    delegate.openURLs({url});
    QCOMPARE(auth.showResetPasswordSheet(), sheet);
    QCOMPARE(auth.resetTokenErrorText(), error);
    // A token counts as verified only when the sheet is up without an error; of these rows, that
    // is the good token alone.
    QCOMPARE(auth.resetTokenVerified(), sheet && error.isEmpty());
    QVERIFY(!auth.isVerifyingResetToken());

    // A window switch: the stored session (here any user) must not replace the sheet.
    service.restoreUser = service.verifyUser;
    service.calls.clear();
    delegate.applicationDidBecomeActive();
    clock.runAll();
    // The open sheet decides. With the good token, activation makes no "restore" call and the
    // state stays unauthenticated; with the empty token there is no sheet, so the restore runs and
    // signs the user in.
    QCOMPARE(service.calls.contains(QStringLiteral("restore")), !sheet);
    QCOMPARE(auth.showResetPasswordSheet(), sheet);
    QCOMPARE(auth.authState(), sheet ? AuthViewModel::AuthState::unauthenticated
                                     : AuthViewModel::AuthState::authenticated);
}

// QTEST_MAIN creates the application object before any test runs, which the QMenu tests depend on.
// As the Q_OBJECT class is defined in this source file, its generated moc code has to be included
// after it.
QTEST_MAIN(TstEntry)
#include "tst_entry.moc"
