#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace standin {

// An answer of the AI proxy: HTTP status and JSON body.
struct Reply {
    int status = 200;
    QJsonObject body;
};

// Deterministic stand-ins for the model, so a person can see each operation work.
// improve: capital letter at the start, a lone "i" becomes "I", runs of spaces become one, a final
// period; custom replacements are applied first (whole words, one pass) and custom words are left alone.
// No answer (nullopt) when the replacements would make it longer than kAnswerLimit characters.
constexpr int kAnswerLimit = 120000;
std::optional<QString> improveText(const QString &text, const QStringList &customWords = {},
                                   const QMap<QString, QString> &customReplacements = {});

// The AI proxy's operations, given the parsed request body. Paths as the client sends them.
Reply improveReply(const QJsonObject &body);
Reply translateReply(const QJsonObject &body);
Reply enhanceReply(const QJsonObject &body);
Reply askReply(const QJsonObject &body);
Reply askVisionReply(const QJsonObject &body);
Reply extractTodosReply(const QJsonObject &body);

} // namespace standin
