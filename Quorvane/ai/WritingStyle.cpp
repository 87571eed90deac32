#include "WritingStyle.h"

QString WritingStyles::rawValue(WritingStyle s)
{
    switch (s) {
    case WritingStyle::formal:
        return QStringLiteral("formal");
    case WritingStyle::casual:
        return QStringLiteral("casual");
    case WritingStyle::veryCasual:
        return QStringLiteral("veryCasual");
    }
    return {};
}

std::optional<WritingStyle> WritingStyles::fromRawValue(const QString &raw)
{
    for (WritingStyle s : allCases()) {
        if (rawValue(s) == raw)
            return s;
    }
    return std::nullopt;
}

QList<WritingStyle> WritingStyles::allCases()
{
    return {WritingStyle::formal, WritingStyle::casual, WritingStyle::veryCasual};
}

QString AppContexts::rawValue(AppContext c)
{
    switch (c) {
    case AppContext::personal:
        return QStringLiteral("personal");
    case AppContext::work:
        return QStringLiteral("work");
    case AppContext::email:
        return QStringLiteral("email");
    case AppContext::other:
        return QStringLiteral("other");
    }
    return {};
}

std::optional<AppContext> AppContexts::fromRawValue(const QString &raw)
{
    for (AppContext c : allCases()) {
        if (rawValue(c) == raw)
            return c;
    }
    return std::nullopt;
}

QList<AppContext> AppContexts::allCases()
{
    return {AppContext::personal, AppContext::work, AppContext::email, AppContext::other};
}
