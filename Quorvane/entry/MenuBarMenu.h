#pragma once

#include "ai/Language.h"
#include "input/HotkeyType.h"
#include "input/KeyboardShortcut.h"
#include "prompts/CustomShortcut.h"
#include "speech/tts/TTSTypes.h"

#include <QKeySequence>
#include <QList>
#include <QMap>
#include <QString>
#include <functional>

class QMenu;

// The tray menu as data: built afresh from what it shows each time it opens, so its labels and
// check marks always follow the stored shortcuts, the prompts and the chosen languages.
struct MenuBarItem {
    enum class Kind { action, separator, submenu };
    Kind kind = Kind::action;
    QString id;    // what choosing it does: "home", "improve", "prompt:<uuid>", "language:<id>", ...
    QString label;
    QString icon;  // a symbol name, or empty
    QKeySequence shortcut;
    bool checkable = false;
    bool checked = false;
    QList<MenuBarItem> children;
};

struct MenuBarInputs {
    QMap<HotkeyType, KeyboardShortcut> shortcuts; // missing slots show their default
    QList<CustomShortcut> prompts;
    QList<Language> languages; // the catalogue, in its order
    QList<Language> selectedLanguages;
    Language translationTarget;
    TTSMode listenMode = TTSMode::full;
    QString listenInLanguage; // a language code; empty: the text's own language
    // How a shortcut is written after its action's name; unset: the stored symbols.
    std::function<QString(const KeyboardShortcut &)> shortcutLabel;
};

QList<MenuBarItem> buildMenuBarMenu(const MenuBarInputs &inputs);

// Replaces the menu's content with items; choosing one calls chosen with its id. Submenus are
// filled when they open.
void realizeMenuBarMenu(QMenu *menu, const QList<MenuBarItem> &items, std::function<void(const QString &)> chosen);
