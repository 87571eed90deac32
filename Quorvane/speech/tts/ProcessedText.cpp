/*
 * Decodes the JSON reply of text preprocessing and builds the ProcessedText value from it. Small
 * helpers check one JSON value each and throw DecodeError through fail at the first mismatch;
 * TTSPreprocessResponse::decode catches it and turns it into an empty result with a message.
 * ProcessedText::from then copies a decoded reply, while single builds the same kind of value
 * without one.
 */
#include "ProcessedText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

namespace DialogueTones {

QString rawValue(DialogueTone tone)
{
    // The switch has no default, so a compiler can warn when a new tone lacks a case. The empty
    // string after it covers a value outside the enumeration.
    switch (tone) {
    case DialogueTone::curious: return QStringLiteral("curious");
    case DialogueTone::excited: return QStringLiteral("excited");
    case DialogueTone::thoughtful: return QStringLiteral("thoughtful");
    case DialogueTone::skeptical: return QStringLiteral("skeptical");
    case DialogueTone::amused: return QStringLiteral("amused");
    case DialogueTone::serious: return QStringLiteral("serious");
    }
    return {};
}

std::optional<DialogueTone> fromRawValue(const QString &raw)
{
    // Compares against rawValue, so the spelling of each tone lives in one place. A new tone must
    // also join this list, or its name is rejected. Matching is case-sensitive.
    for (DialogueTone t : {DialogueTone::curious, DialogueTone::excited, DialogueTone::thoughtful,
                           DialogueTone::skeptical, DialogueTone::amused, DialogueTone::serious}) {
        if (rawValue(t) == raw)
            return t;
    }
    return std::nullopt;
}

} // namespace DialogueTones

namespace {

// Internal to this decoding and not derived from std::exception. The helpers below must be called
// inside the try block of decode, which catches this type.
struct DecodeError {
    QString what;
};

[[noreturn]] void fail(const QString &what)
{
    throw DecodeError{what};
}

QJsonValue required(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    // An absent key reads as undefined, so both an absent key and an explicit null end up here.
    if (v.isUndefined() || v.isNull())
        fail(QStringLiteral("missing key \"%1\"").arg(QLatin1String(key)));
    return v;
}

QString stringValue(const QJsonValue &v, const char *key)
{
    if (!v.isString())
        fail(QStringLiteral("\"%1\" is not a string").arg(QLatin1String(key)));
    return v.toString();
}

qint64 integerValue(const QJsonValue &v, const char *key)
{
    const double d = v.toDouble();
    // JSON numbers arrive as doubles. The limit is 2 to the power 53, up to which a double holds
    // every whole number exactly, and it keeps the cast to qint64 in range. 3.0 passes as 3; 2.5
    // fails because its floor is 2.
    if (!v.isDouble() || std::floor(d) != d || std::abs(d) > 9007199254740992.0)
        fail(QStringLiteral("\"%1\" is not an integer").arg(QLatin1String(key)));
    return qint64(d);
}

bool boolValue(const QJsonValue &v, const char *key)
{
    if (!v.isBool())
        fail(QStringLiteral("\"%1\" is not a boolean").arg(QLatin1String(key)));
    return v.toBool();
}

std::optional<QString> optionalString(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    // Absent and null both mean no value, but a present value of another type still fails in
    // stringValue.
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    return stringValue(v, key);
}

QJsonArray arrayValue(const QJsonValue &v, const char *key)
{
    if (!v.isArray())
        fail(QStringLiteral("\"%1\" is not an array").arg(QLatin1String(key)));
    return v.toArray();
}

QJsonObject objectValue(const QJsonValue &v, const char *key)
{
    if (!v.isObject())
        fail(QStringLiteral("\"%1\" holds a value that is not an object").arg(QLatin1String(key)));
    return v.toObject();
}

TextSegment::SegmentType segmentType(const QString &raw)
{
    using T = TextSegment::SegmentType;
    static const std::pair<const char *, T> types[] = {{"sentence", T::sentence}, {"paragraph", T::paragraph},
                                                        {"heading", T::heading},   {"listItem", T::listItem},
                                                        {"quote", T::quote}};
    for (const auto &[name, type] : types) {
        if (raw == QLatin1String(name))
            return type;
    }
    // fail never returns, so no value is needed after the loop. Names must match exactly,
    // including the capital in "listItem".
    fail(QStringLiteral("unknown segment type"));
}

} // namespace

std::optional<TTSPreprocessResponse> TTSPreprocessResponse::decode(const QByteArray &body, QString *error)
{
    // r is filled piece by piece and leaves the block only when every check has passed, so a
    // caller never sees a half-read reply. error is written only on failure.
    try {
        QJsonParseError parseError;
        const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
        if (parseError.error != QJsonParseError::NoError)
            fail(parseError.errorString());
        // Valid JSON can still have an array at the top level, which is rejected here.
        if (!doc.isObject())
            fail(QStringLiteral("the reply is not an object"));
        const QJsonObject o = doc.object();
        TTSPreprocessResponse r;
        r.speechText = stringValue(required(o, "speechText"), "speechText");
        r.detectedLanguage = stringValue(required(o, "detectedLanguage"), "detectedLanguage");
        const QJsonValue confidence = required(o, "languageConfidence");
        // A whole number such as 1 also counts as a double and passes. The range of the confidence
        // is not checked.
        if (!confidence.isDouble())
            fail(QStringLiteral("\"languageConfidence\" is not a number"));
        r.languageConfidence = confidence.toDouble();
        for (const QJsonValue &v : arrayValue(required(o, "segments"), "segments")) {
            const QJsonObject s = objectValue(v, "segments");
            // Braced initialization evaluates from left to right, so with several bad fields the
            // error names the first in the order text, pauseAfterMs, type.
            r.segments.append(TextSegment{stringValue(required(s, "text"), "text"),
                                          integerValue(required(s, "pauseAfterMs"), "pauseAfterMs"),
                                          segmentType(stringValue(required(s, "type"), "type"))});
        }
        r.wasWebContent = boolValue(required(o, "wasWebContent"), "wasWebContent");
        r.articleTitle = optionalString(o, "articleTitle");
        r.wordCount = integerValue(required(o, "wordCount"), "wordCount");
        r.estimatedDurationSeconds = integerValue(required(o, "estimatedDurationSeconds"), "estimatedDurationSeconds");
        r.sourceLanguage = optionalString(o, "sourceLanguage");
        const QJsonValue translated = o.value(QLatin1String("wasTranslated"));
        if (!translated.isUndefined() && !translated.isNull())
            r.wasTranslated = boolValue(translated, "wasTranslated");
        const QJsonValue turns = o.value(QLatin1String("dialogueTurns"));
        // Without this key the optional stays empty, whereas an empty array yields a present but
        // empty list. One bad turn rejects the whole reply.
        if (!turns.isUndefined() && !turns.isNull()) {
            QList<DialogueTurn> list;
            for (const QJsonValue &v : arrayValue(turns, "dialogueTurns")) {
                const QJsonObject t = objectValue(v, "dialogueTurns");
                const std::optional<DialogueTone> tone =
                    DialogueTones::fromRawValue(stringValue(required(t, "tone"), "tone"));
                if (!tone)
                    fail(QStringLiteral("unknown dialogue tone"));
                list.append(DialogueTurn{integerValue(required(t, "speaker"), "speaker"),
                                         stringValue(required(t, "text"), "text"), *tone});
            }
            r.dialogueTurns = list;
        }
        return r;
    } catch (const DecodeError &e) {
        if (error)
            *error = e.what;
        return std::nullopt;
    }
}

ProcessedText ProcessedText::from(const QString &inputText, const TTSPreprocessResponse &reply)
{
    ProcessedText p;
    // The fresh id takes part in the defaulted comparison, so two values built from the same reply
    // are not equal.
    p.id = QUuid::createUuid();
    p.processedAt = QDateTime::currentDateTime();
    p.originalText = inputText;
    p.speechText = reply.speechText;
    p.detectedLanguage = reply.detectedLanguage;
    p.languageConfidence = reply.languageConfidence;
    p.segments = reply.segments;
    p.wasWebContent = reply.wasWebContent;
    p.articleTitle = reply.articleTitle;
    p.wordCount = reply.wordCount;
    p.estimatedDurationSeconds = reply.estimatedDurationSeconds;
    p.sourceLanguage = reply.sourceLanguage;
    // The reply can leave the flag out; here that becomes false, and the difference between absent
    // and false is lost.
    p.wasTranslated = reply.wasTranslated.value_or(false);
    p.dialogueTurns = reply.dialogueTurns;
    return p;
}

ProcessedText ProcessedText::single(const QString &text, const QString &language, QList<TextSegment> segments,
                                    qint64 wordCount, qint64 estimatedDurationSeconds)
{
    ProcessedText p;
    p.id = QUuid::createUuid();
    p.processedAt = QDateTime::currentDateTime();
    p.originalText = text;
    p.speechText = text;
    p.detectedLanguage = language;
    // The language comes from the caller and is not detected, hence full confidence. Web content
    // and translation flags keep their false defaults, and title, source language and dialogue
    // turns stay empty. The counts are taken as given, not computed from the text.
    p.languageConfidence = 1.0;
    p.segments = std::move(segments);
    p.wordCount = wordCount;
    p.estimatedDurationSeconds = estimatedDurationSeconds;
    return p;
}
