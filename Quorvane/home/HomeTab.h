#pragma once

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <optional>

// The pages of the home window, in declaration order.
enum class HomeTab { home, notes, todos, style, dictionary, voice, prompts, shortcuts, account, settings };

// The page title, which is also the tab's raw value ("Tasks" for todos, "Customize" for shortcuts).
QString homeTabTitle(HomeTab tab);
// The system symbol drawn beside the title.
QString homeTabIcon(HomeTab tab);
// The tab whose raw value is exactly text (case-sensitive).
std::optional<HomeTab> homeTabFromRawValue(const QString &text);
const QList<HomeTab> &allHomeTabs();

// Asks an open home window to switch pages. User info: {"tab": a HomeTab value, not its title}.
inline const QString homeTabChangeRequested = QStringLiteral("homeTabChangeRequested");
inline const QString homeTabUserInfoKey = QStringLiteral("tab");

// The requested tab of a "homeTabChangeRequested" user info: none when the entry is missing or is not
// a HomeTab. Only the exact type counts: QVariant would turn the text "Settings" into a tab.
std::optional<HomeTab> requestedHomeTab(const QVariantMap &userInfo);

Q_DECLARE_METATYPE(HomeTab)
