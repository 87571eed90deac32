#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

// One segment of the speech text.
struct TextSegment {
    enum class SegmentType { sentence, paragraph, heading, listItem, quote };

    QString text;
    qint64 pauseAfterMs = 0;
    SegmentType type = SegmentType::sentence;

    QString id() const { return text; }
    bool operator==(const TextSegment &o) const = default;
};

enum class DialogueTone { curious, excited, thoughtful, skeptical, amused, serious };

namespace DialogueTones {
QString rawValue(DialogueTone tone);
std::optional<DialogueTone> fromRawValue(const QString &raw);
} // namespace DialogueTones

// One turn of a podcast dialogue.
struct DialogueTurn {
    qint64 speaker = 0;
    QString text;
    DialogueTone tone = DialogueTone::curious;

    bool operator==(const DialogueTurn &o) const = default;
};

// A successful reply of the preprocessing endpoint, decoded strictly: a required key that is
// missing or null, a value of the wrong JSON type or an unknown raw value rejects the whole reply.
struct TTSPreprocessResponse {
    QString speechText;
    QString detectedLanguage;
    double languageConfidence = 0;
    QList<TextSegment> segments;
    bool wasWebContent = false;
    std::optional<QString> articleTitle;
    qint64 wordCount = 0;
    qint64 estimatedDurationSeconds = 0;
    std::optional<QString> sourceLanguage;
    std::optional<bool> wasTranslated;
    std::optional<QList<DialogueTurn>> dialogueTurns;

    // None, with error set to why, when the body does not decode.
    static std::optional<TTSPreprocessResponse> decode(const QByteArray &body, QString *error = nullptr);
};

// The prepared text the rest of reading aloud works with.
struct ProcessedText {
    QUuid id;
    QString originalText;
    QString speechText;
    QString detectedLanguage;
    double languageConfidence = 0;
    QList<TextSegment> segments;
    bool wasWebContent = false;
    std::optional<QString> articleTitle;
    qint64 wordCount = 0;
    qint64 estimatedDurationSeconds = 0;
    std::optional<QString> sourceLanguage;
    bool wasTranslated = false;
    std::optional<QList<DialogueTurn>> dialogueTurns;
    QDateTime processedAt;

    // A new value (new id, now) from the text as handed in and a decoded reply.
    static ProcessedText from(const QString &inputText, const TTSPreprocessResponse &reply);
    // A single text of our own (a podcast turn, a voice sample): original = speech text, confidence 1.
    static ProcessedText single(const QString &text, const QString &language, QList<TextSegment> segments,
                                qint64 wordCount, qint64 estimatedDurationSeconds);

    bool operator==(const ProcessedText &o) const = default;
};
