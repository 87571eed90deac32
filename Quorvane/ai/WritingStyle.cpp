/*
 * Holds the fixed tables for writing styles and application contexts: their raw strings, their
 * ordered lists and the example texts. Parsing has no table of its own but searches the ordered
 * list by raw string, so the two directions cannot disagree. The list order also matters outside,
 * where a position serves as the enum's integer value.
 */
#include "WritingStyle.h"

// These strings are written into the saved style record, so changing one makes records that hold
// it undecodable.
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
    // A style left out of allCases could be written but not read back.
    for (WritingStyle s : allCases()) {
        if (rawValue(s) == raw)
            return s;
    }
    return std::nullopt;
}

// Keep the declaration order of the enum: callers index this list with numbers that come from
// int(style), so formal must stay 0, casual 1 and veryCasual 2.
QList<WritingStyle> WritingStyles::allCases()
{
    return {WritingStyle::formal, WritingStyle::casual, WritingStyle::veryCasual};
}

QString WritingStyles::exampleText(WritingStyle style, AppContext context)
{
    // The enum value picks the text, so each array below needs three entries in the order formal,
    // casual, veryCasual; for casual in a work context, column 1 gives the text without the second
    // comma and full stop.
    const int column = int(style);
    switch (context) {
    case AppContext::personal: {
        static const char *const texts[] = {
            "Hey, are you free for lunch tomorrow? Let's do 12 if that works for you.",
            "Hey are you free for lunch tomorrow? Let's do 12 if that works for you",
            "hey are you free for lunch tomorrow? let's do 12 if that works for you",
        };
        return QString::fromUtf8(texts[column]);
    }
    case AppContext::work: {
        static const char *const texts[] = {
            "Hey, if you're free, let's chat about the great results.",
            "Hey, if you're free let's chat about the great results",
            "hey, if you're free let's chat about the great results",
        };
        return QString::fromUtf8(texts[column]);
    }
    case AppContext::email: {
        static const char *const texts[] = {
            "Hi Tovin,\n\nIt was great talking with you today. Looking forward to our next chat.\n\nBest,\nWenda",
            "Hi Tovin, it was great talking with you today. Looking forward to our next chat.\n\nBest,\nWenda",
            "hi tovin, it was great talking with you today. looking forward to our next chat\n\nbest,\nwenda",
        };
        return QString::fromUtf8(texts[column]);
    }
    case AppContext::other: {
        // Adjacent literals join into one string, so these six pieces make three entries. A comma
        // after a first half would split it and shift the later columns.
        static const char *const texts[] = {
            "So far, I am enjoying the new workout routine. I am excited for tomorrow's workout, especially after a "
            "full night of rest.",
            "So far, I am enjoying the new workout routine. I am excited for tomorrow's workout especially after a "
            "full night of rest",
            "so far, i am enjoying the new workout routine. i am excited for tomorrow's workout especially after a "
            "full night of rest",
        };
        return QString::fromUtf8(texts[column]);
    }
    }
    return {};
}

// These strings are the keys of the saved style record, one for each context.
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

// Same order as the enum, so an index from the page and int(context) mean the same: email is 2
// both ways.
QList<AppContext> AppContexts::allCases()
{
    return {AppContext::personal, AppContext::work, AppContext::email, AppContext::other};
}
