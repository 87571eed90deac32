#pragma once

#include <QColor>
#include <QImage>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <initializer_list>
#include <optional>

namespace standin {

// An answer of the AI proxy: HTTP status and JSON body.
struct Reply {
    int status = 200;
    QJsonObject body;
};

// User-perceived characters (extended grapheme clusters).
int graphemes(const QString &text);
// A reply {"error": message} with the status.
Reply error(int status, const QString &message);
// The text fields an operation needs, or the 400 that names the first one missing.
std::optional<Reply> requireStrings(const QJsonObject &body, std::initializer_list<const char *> keys);

// Deterministic stand-ins for the model, so a person can see each operation work.
// improve: capital letter at the start, a lone "i" becomes "I", runs of spaces become one, a final
// period; custom replacements are applied first (whole words, one pass) and custom words are left alone.
// No answer (nullopt) when the replacements would make it longer than kAnswerLimit characters.
constexpr int kAnswerLimit = 120000;
// More rules than this, or rules whose pattern cannot be built, are refused with a 400 (never
// ignored); the app itself stores at most 100.
constexpr int kReplacementLimit = 500;
std::optional<Reply> replacementsRefused(const QJsonObject &body);
std::optional<QString> improveText(const QString &text, const QStringList &customWords = {},
                                   const QMap<QString, QString> &customReplacements = {});

// The AI proxy's operations, given the parsed request body. Paths as the client sends them.
Reply improveReply(const QJsonObject &body);
Reply translateReply(const QJsonObject &body);
Reply enhanceReply(const QJsonObject &body);
Reply askReply(const QJsonObject &body);
// ask-ai-vision answers from the pixels: the size and the dominant colour (quantised; the mean of
// that bucket) with a plain name from its hue and lightness. Data that no image reader takes is a 400.
Reply askVisionReply(const QJsonObject &body);
QColor dominantColour(const QImage &image);
QString colourName(const QColor &colour);
Reply extractTodosReply(const QJsonObject &body);

} // namespace standin
