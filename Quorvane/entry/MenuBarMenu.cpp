/*
 * Produces the tray menu in two steps: buildMenuBarMenu() turns the current settings into a plain
 * list of items, and realizeMenuBarMenu() turns such a list into Qt actions. The id ties the steps
 * together, since a chosen action reports nothing but its id to the callback. Submenus are filled
 * on first opening, and a key filter on the menus answers shortcuts while one is open. A changed
 * setting shows up only when the list is built and realized again.
 */
#include "MenuBarMenu.h"

#include "speech/tts/TTSVoice.h"
#include "ui/SystemSymbols.h"

#include <QAction>
#include <QIcon>
#include <QKeyEvent>
#include <QMenu>
#include <QPixmap>

namespace {
MenuBarItem action(const QString &id, const QString &label, QKeySequence shortcut = {})
{
    MenuBarItem item;
    item.id = id;
    item.label = label;
    item.shortcut = shortcut;
    return item;
}

MenuBarItem separator()
{
    MenuBarItem item;
    item.kind = MenuBarItem::Kind::separator;
    return item;
}

// The id is only stored as data on the submenu's entry; opening a submenu never reaches the chosen
// callback, only its children do.
MenuBarItem submenu(const QString &id, const QString &label, QList<MenuBarItem> children)
{
    MenuBarItem item;
    item.kind = MenuBarItem::Kind::submenu;
    item.id = id;
    item.label = label;
    item.children = std::move(children);
    return item;
}

// Qt flips the tick by itself on a click. The flag given here is the state at build time, and the
// next rebuild sets it afresh.
MenuBarItem check(const QString &id, const QString &label, bool checked)
{
    MenuBarItem item = action(id, label);
    item.checkable = true;
    item.checked = checked;
    return item;
}

// The reading submenus mark the current choice in the label itself; the others are indented
// by as much, so the names line up.
QString marked(bool current, const QString &label)
{
    return (current ? QStringLiteral("\u2713 ") : QStringLiteral("    ")) + label;
}
} // namespace

QList<MenuBarItem> buildMenuBarMenu(const MenuBarInputs &in)
{
    // A slot without an entry falls back to its default shortcut. The caller's formatter, when
    // set, decides how it is written.
    const auto shortcutLabel = [&](HotkeyType slot) {
        const KeyboardShortcut shortcut = in.shortcuts.value(slot, KeyboardShortcut::defaultShortcut(slot));
        return in.shortcutLabel ? in.shortcutLabel(shortcut) : shortcut.displayString();
    };
    QList<MenuBarItem> items;
    items << action(QStringLiteral("home"), QStringLiteral("Home"), QKeySequence(Qt::CTRL | Qt::Key_H));
    items << separator();
    const struct {
        const char *id;
        const char *name;
        HotkeyType slot;
    } actions[] = {
        {"improve", "Improve Grammar", HotkeyType::textImprovement},
        {"translate", "Translate Text", HotkeyType::translation},
        {"enhance", "Enhance Text", HotkeyType::textEnhancement},
        {"askAI", "Ask AI", HotkeyType::askAI},
        {"textToSpeech", "Text to Speech", HotkeyType::textToSpeech},
        {"speechToText", "Speech to Text", HotkeyType::speechToText},
        {"screenshotAI", "Screenshot AI", HotkeyType::screenshotAI},
    };
    // The hot key is only text in the label here. The item's own shortcut stays empty, so the key
    // filter of the open menu passes over these entries.
    for (const auto &a : actions)
        items << action(QLatin1String(a.id), QLatin1String(a.name) + QStringLiteral("  ") + shortcutLabel(a.slot));
    if (!in.prompts.isEmpty()) {
        items << separator();
        for (const CustomShortcut &prompt : in.prompts) {
            // The id is built from the prompt's UUID and not its name, so two prompts with the
            // same name stay distinct.
            MenuBarItem item = action(QStringLiteral("prompt:") + prompt.id.toString(QUuid::WithoutBraces), prompt.name);
            item.icon = prompt.icon;
            items << item;
        }
    }
    items << separator();

    QList<MenuBarItem> languages, targets;
    for (const Language &l : in.languages) {
        const QString label = l.flag + u' ' + l.name;
        // Several spoken languages can be ticked at once, matched as whole values, while the
        // translation target is matched by id alone.
        languages << check(QStringLiteral("language:") + l.id, label, in.selectedLanguages.contains(l));
        targets << check(QStringLiteral("target:") + l.id, label, l.id == in.translationTarget.id);
    }
    items << submenu(QStringLiteral("languages"), QStringLiteral("Languages"), languages);
    items << submenu(QStringLiteral("translateTo"), QStringLiteral("Translate To  ") + in.translationTarget.flag, targets);

    QList<MenuBarItem> modes;
    for (TTSMode mode : {TTSMode::full, TTSMode::summary, TTSMode::podcast})
        modes << action(QStringLiteral("listenMode:") + TTSModes::rawValue(mode),
                        marked(mode == in.listenMode, TTSModes::label(mode)));
    items << submenu(QStringLiteral("listenMode"), QStringLiteral("Listen Mode"), modes);
    QList<MenuBarItem> listenIn;
    // Nothing after the colon stands for the original language, mirroring an empty
    // listenInLanguage. The listed languages append their code.
    listenIn << action(QStringLiteral("listenIn:"),
                       marked(in.listenInLanguage.isEmpty(), QStringLiteral("\U0001F310 Original Language")));
    listenIn << separator();
    for (const SpeechLanguage &language : speechLanguages())
        listenIn << action(QStringLiteral("listenIn:") + language.code,
                           marked(in.listenInLanguage == language.code, languageFlagEmoji(language.code) + u' ' + language.name));
    items << submenu(QStringLiteral("listenIn"), QStringLiteral("Listen In"), listenIn);
    items << separator();
    items << action(QStringLiteral("settings"), QStringLiteral("Settings..."));
    items << action(QStringLiteral("help"), QStringLiteral("Help & Feedback"));
    items << action(QStringLiteral("updates"), QStringLiteral("Check for Updates..."));
    items << separator();
    items << action(QStringLiteral("quit"), QStringLiteral("Quit Quorvane"), QKeySequence(Qt::CTRL | Qt::Key_Q));
    return items;
}

namespace {
// An open menu holds the keyboard, and Qt runs no action shortcut while it does: the shortcuts
// written beside the items answer here, as they do in a menu bar. A submenu holds the keyboard
// while it is open, so it listens too and answers with the top menu's items.
class OpenMenuShortcuts : public QObject {
public:
    // Owned by the menu, so it lives as long as the menu it points to. The object name is how
    // realizeMenuBarMenu() finds it again.
    explicit OpenMenuShortcuts(QMenu *menu) : QObject(menu), m_menu(menu) { setObjectName(QStringLiteral("openMenuShortcuts")); }

    // Called for every submenu as it is made (they are made again on every rebuild).
    void listenTo(QMenu *submenu) { submenu->installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Returning false hands the event on to the menu, which then treats it as usual.
        if (event->type() != QEvent::KeyPress || !qobject_cast<QMenu *>(watched))
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        // Shift alone does not count as a modifier here, so shifted letters also go to the menu.
        if (!(key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier)))
            return false; // plain letters and arrows keep moving through the menu
        const QKeySequence pressed(key->keyCombination());
        // Searches the top menu's actions whichever menu received the key. With "Translate To"
        // open, Ctrl+Q arrives at the submenu, matches Quit in the top menu, closes the submenu
        // and then the top menu, and triggers Quit.
        for (QAction *action : m_menu->actions()) {
            if (action->shortcut().isEmpty() || action->shortcut().matches(pressed) != QKeySequence::ExactMatch)
                continue;
            // Closing the top menu alone would leave an open submenu on screen.
            for (auto *open = static_cast<QMenu *>(watched); open && open != m_menu;
                 open = qobject_cast<QMenu *>(open->parentWidget()))
                open->close();
            m_menu->close();
            // Triggered after closing, so the action's work starts without a menu still holding
            // the keyboard.
            action->trigger();
            return true;
        }
        return false;
    }

private:
    QMenu *m_menu;
};
} // namespace

namespace {
// Labels are data (prompt names, "Help & Feedback"): a lone "&" would turn into a mnemonic.
QString menuText(QString label)
{
    // "Help & Feedback" becomes "Help && Feedback", which Qt draws with a single "&".
    return label.replace(u'&', QStringLiteral("&&"));
}

void addItems(QMenu *menu, const QList<MenuBarItem> &items, const std::function<void(const QString &)> &chosen,
              OpenMenuShortcuts *shortcuts)
{
    for (const MenuBarItem &item : items) {
        switch (item.kind) {
        case MenuBarItem::Kind::separator:
            menu->addSeparator();
            break;
        case MenuBarItem::Kind::submenu: {
            QMenu *sub = menu->addMenu(menuText(item.label));
            sub->menuAction()->setData(item.id);
            shortcuts->listenTo(sub);
            // Filled when it opens: the language lists are long and most openings never show them.
            QObject::connect(sub, &QMenu::aboutToShow, sub, [sub, children = item.children, chosen, shortcuts] {
                // Filled once and kept for later openings. The lambda holds its own copies of the
                // children and the callback, because the list passed in may be gone by the time
                // the submenu opens.
                if (sub->isEmpty())
                    addItems(sub, children, chosen, shortcuts);
            });
            break;
        }
        case MenuBarItem::Kind::action: {
            QAction *a = menu->addAction(menuText(item.label));
            a->setData(item.id);
            // Shown beside the label and also what the key filter compares a pressed key with.
            if (!item.shortcut.isEmpty())
                a->setShortcut(item.shortcut);
            if (item.checkable) {
                a->setCheckable(true);
                a->setChecked(item.checked);
            }
            if (!item.icon.isEmpty())
                a->setIcon(QIcon(QPixmap::fromImage(
                    SystemSymbols::render(item.icon, menu->palette().color(QPalette::WindowText), QSize(32, 32)))));
            // Captures the id by value, since item belongs to a list that need not outlive this
            // call.
            QObject::connect(a, &QAction::triggered, menu, [id = item.id, chosen] { chosen(id); });
            break;
        }
        }
    }
}
} // namespace

// Can be called again and again on the same menu: the old content is replaced, while the key
// filter is kept.
void realizeMenuBarMenu(QMenu *menu, const QList<MenuBarItem> &items, std::function<void(const QString &)> chosen)
{
    // The class has no Q_OBJECT macro, so the type alone would match any QObject child; the name
    // is what singles out the filter.
    auto *shortcuts = menu->findChild<OpenMenuShortcuts *>(QStringLiteral("openMenuShortcuts"), Qt::FindDirectChildrenOnly);
    if (!shortcuts) {
        shortcuts = new OpenMenuShortcuts(menu);
        menu->installEventFilter(shortcuts);
    }
    // clear() drops the actions but not the submenus made by addMenu(), which the menu owns.
    for (QMenu *sub : menu->findChildren<QMenu *>(Qt::FindDirectChildrenOnly))
        sub->deleteLater();
    // The old submenus are collected before addItems() makes new ones, which are direct children
    // too and would otherwise be deleted with them. deleteLater() keeps the old ones alive until
    // the event loop runs, so a rebuild started from one of their signals does not destroy the
    // sender.
    menu->clear();
    addItems(menu, items, chosen, shortcuts);
}
