/*
 * Maps each tab to its title and symbol, finds a tab by its title, and reads a tab out of a
 * notification's user info. The titles double as keys: homeTabFromRawValue walks allHomeTabs and
 * compares with homeTabTitle, so what is shown and what is looked up cannot drift apart.
 * requestedHomeTab works on the enum value itself and uses no titles.
 */
#include "HomeTab.h"

#include "ui/SystemSymbols.h"

#include <QVariantMap>

QString homeTabTitle(HomeTab tab)
{
    // There is no default case, so a compiler with switch warnings on points out a tab added
    // without a title.
    switch (tab) {
    case HomeTab::home: return QStringLiteral("Home");
    case HomeTab::notes: return QStringLiteral("Notes");
    case HomeTab::todos: return QStringLiteral("Tasks");
    case HomeTab::style: return QStringLiteral("Style");
    case HomeTab::dictionary: return QStringLiteral("Dictionary");
    case HomeTab::voice: return QStringLiteral("Voice");
    case HomeTab::prompts: return QStringLiteral("Prompts");
    case HomeTab::shortcuts: return QStringLiteral("Customize");
    case HomeTab::account: return QStringLiteral("Account");
    case HomeTab::settings: return QStringLiteral("Settings");
    }
    return {};
}

QString homeTabIcon(HomeTab tab)
{
    switch (tab) {
    case HomeTab::home: return symbolName("house.fill");
    case HomeTab::notes: return symbolName("note.text");
    case HomeTab::todos: return symbolName("checklist");
    case HomeTab::style: return symbolName("textformat");
    case HomeTab::dictionary: return symbolName("character.book.closed");
    case HomeTab::voice: return symbolName("waveform");
    case HomeTab::prompts: return symbolName("wand.and.stars");
    case HomeTab::shortcuts: return symbolName("keyboard");
    case HomeTab::account: return symbolName("person.circle");
    case HomeTab::settings: return symbolName("gearshape.fill");
    }
    return {};
}

const QList<HomeTab> &allHomeTabs()
{
    // Built once on first use and kept until exit, so the returned reference stays valid. A tab
    // left out of this list could not be found by its title.
    static const QList<HomeTab> tabs{HomeTab::home,     HomeTab::notes,  HomeTab::todos,   HomeTab::style,
                                     HomeTab::dictionary, HomeTab::voice, HomeTab::prompts, HomeTab::shortcuts,
                                     HomeTab::account,  HomeTab::settings};
    return tabs;
}

std::optional<HomeTab> homeTabFromRawValue(const QString &text)
{
    for (HomeTab tab : allHomeTabs()) {
        if (homeTabTitle(tab) == text)
            return tab;
    }
    return std::nullopt;
}

std::optional<HomeTab> requestedHomeTab(const QVariantMap &userInfo)
{
    const auto it = userInfo.constFind(homeTabUserInfoKey);
    // The end test comes first, because the iterator must not be read when the key is absent.
    if (it == userInfo.constEnd() || it->metaType() != QMetaType::fromType<HomeTab>())
        return std::nullopt;
    return it->value<HomeTab>();
}
