#pragma once

#include <QList>
#include <QString>
#include <optional>

// The kind of application in front.
enum class AppContext { personal, work, email, other };

// The tone to write in; the raw value is what the AI requests carry.
enum class WritingStyle { formal, casual, veryCasual };

namespace WritingStyles {
QString rawValue(WritingStyle s);
// Exact, case-sensitive; anything else is none.
std::optional<WritingStyle> fromRawValue(const QString &raw);
QList<WritingStyle> allCases();
// The sentence that shows this style in that kind of application.
QString exampleText(WritingStyle style, AppContext context);
} // namespace WritingStyles

namespace AppContexts {
QString rawValue(AppContext c);
std::optional<AppContext> fromRawValue(const QString &raw);
QList<AppContext> allCases();
} // namespace AppContexts
