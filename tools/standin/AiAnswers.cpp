/*
 * Computes the answers of the AI operations from the request body alone, by fixed text and pixel
 * rules, so equal input gives equal output. Each handler checks its required fields and sizes
 * first and returns the first refusal as a Reply; only then does it build a result. The improve
 * and enhance handlers share one path: the replacement rules are vetted, then improveText applies
 * them and tidies the text. Only compiled patterns are kept between calls. An input over the text
 * limit is answered with status 200 and an error key, so the status alone does not tell success.
 */
#include "AiAnswers.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QDate>
#include <QHash>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <array>

namespace standin {

// Counts the boundaries after the start, one per cluster: "ab" has them at 1 and 2 and gives 2, an
// "e" with a combining accent gives 1, an empty text 0.
int graphemes(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int n = 0;
    while (finder.toNextBoundary() >= 0)
        ++n;
    return n;
}

Reply error(int status, const QString &message)
{
    return Reply{status, QJsonObject{{QStringLiteral("error"), message}}};
}

namespace {

// Counted in grapheme clusters, not UTF-16 units, and inclusive: 30000 passes, 30001 is refused.
constexpr int kTextLimit = 30000;

} // namespace

// The text fields an operation needs, or the 400 that names the first one missing.
std::optional<Reply> requireStrings(const QJsonObject &body, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        // An empty string counts as present; an absent key, null, a number or any other type does
        // not.
        if (!body.value(QLatin1String(key)).isString())
            return error(400, QStringLiteral("Missing required field: %1").arg(QLatin1String(key)));
    }
    return std::nullopt;
}

namespace {

std::optional<Reply> checkLength(const QString &text)
{
    const int n = graphemes(text);
    if (n <= kTextLimit)
        return std::nullopt;
    return Reply{200, QJsonObject{{QStringLiteral("error"), QStringLiteral("Input too long")},
                                  {QStringLiteral("characterCount"), n},
                                  {QStringLiteral("limit"), kTextLimit}}};
}

// Lenient by design of the JSON accessors: a missing or non-array value gives an empty list, and
// entries that are not strings are dropped.
QStringList customWords(const QJsonObject &body)
{
    QStringList out;
    for (const QJsonValue &v : body.value(QLatin1String("customWords")).toArray()) {
        if (v.isString())
            out << v.toString();
    }
    return out;
}

// The map sorts its keys, which gives compileRules a fixed order for choosing among keys that
// differ only in case.
QMap<QString, QString> customReplacements(const QJsonObject &body)
{
    QMap<QString, QString> out;
    const QJsonObject o = body.value(QLatin1String("customReplacements")).toObject();
    for (auto it = o.begin(); it != o.end(); ++it) {
        if (it.value().isString())
            out.insert(it.key(), it.value().toString());
    }
    return out;
}

Reply answerTooLong()
{
    return error(400, QStringLiteral("Answer too long"));
}

bool isCustomWord(const QStringList &words, const QString &word)
{
    return words.contains(word, Qt::CaseInsensitive);
}

} // namespace

namespace {

// The rules by case-folded key (the first of keys equal when folded), and one pattern for them all.
struct CompiledRules {
    QHash<QString, QString> byFolded;
    QRegularExpression any;
};

CompiledRules compileRules(const QMap<QString, QString> &rules)
{
    // One pattern for every rule, longest first, matched in one pass from left to right: a replacement
    // is never searched again, so no rule feeds on its own or another rule's output.
    CompiledRules out;
    QStringList keys;
    for (auto it = rules.begin(); it != rules.end(); ++it) {
        // Keys equal after folding keep the first in map order: of "Btw" and "btw" the capital
        // sorts first and wins. An empty key is skipped because it would match between characters
        // everywhere.
        const QString folded = it.key().toCaseFolded();
        if (it.key().isEmpty() || out.byFolded.contains(folded))
            continue;
        out.byFolded.insert(folded, it.value());
        keys << it.key();
    }
    if (keys.isEmpty())
        return out;
    // Alternation takes the first branch that fits, so "by the way" must stand before "by" or the
    // shorter rule would win. The stable sort keeps map order among equal lengths.
    std::stable_sort(keys.begin(), keys.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
    // Escaping comes after the sort because it adds backslashes and would change the lengths
    // compared.
    for (QString &key : keys)
        key = QRegularExpression::escape(key);
    // Lookarounds instead of \b let a key end in punctuation: "c++" matches in "use c++ now",
    // where \b after the plus would fail. "cat" still does not match inside "concatenate".
    out.any = QRegularExpression(QStringLiteral("(?<!\\w)(?:%1)(?!\\w)").arg(keys.join(QLatin1Char('|'))),
                                 QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return out;
}

// Copies the gaps between matches and puts each rule's value in place of its match. With "btw"
// mapped to "by the way", "btw ok" gives an empty gap, the value, then the tail " ok" from offset
// 3.
std::optional<QString> applyReplacements(const QString &text, const QMap<QString, QString> &rules)
{
    const CompiledRules compiled = compileRules(rules);
    if (compiled.byFolded.isEmpty())
        return text;
    const QHash<QString, QString> &byFolded = compiled.byFolded;
    const QRegularExpression &any = compiled.any;
    if (!any.isValid())
        return std::nullopt; // refused before it gets here (replacementsRefused)
    QString out;
    qsizetype from = 0;
    for (QRegularExpressionMatchIterator it = any.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(text).mid(from, m.capturedStart() - from);
        // The pattern's idea of equal case may differ from full case folding; a match with no
        // folded entry keeps its own text.
        const auto rule = byFolded.constFind(m.captured().toCaseFolded());
        out += rule != byFolded.cend() ? *rule : m.captured();
        from = m.capturedEnd();
        // Checked after each match, so many long replacements stop growing the output early
        // instead of at the end.
        if (out.size() > kAnswerLimit)
            return std::nullopt;
    }
    out += QStringView(text).mid(from);
    if (out.size() > kAnswerLimit)
        return std::nullopt;
    return out;
}

} // namespace

// Must run before improveText: it turns a pattern that cannot be built into its own 400, which
// improveText could only report as a missing answer.
std::optional<Reply> replacementsRefused(const QJsonObject &body)
{
    const QMap<QString, QString> rules = customReplacements(body);
    if (rules.size() > kReplacementLimit)
        return error(400, QStringLiteral("Too many replacement rules: %1. Maximum is %2.").arg(rules.size()).arg(kReplacementLimit));
    const CompiledRules compiled = compileRules(rules);
    // Never matched when it did not compile: the rules would be ignored without a word.
    if (!compiled.byFolded.isEmpty() && !compiled.any.isValid())
        return error(400, QStringLiteral("Replacement rules too long"));
    return std::nullopt;
}

std::optional<QString> improveText(const QString &input, const QStringList &words, const QMap<QString, QString> &replacements)
{
    const std::optional<QString> replaced = applyReplacements(input, replacements);
    if (!replaced)
        return std::nullopt;
    QString text = *replaced;

    static const QRegularExpression spaces(QStringLiteral(" {2,}"));
    text.replace(spaces, QStringLiteral(" "));

    // The comparison ignores case, so either "i" or "I" among the custom words turns this step
    // off.
    if (!isCustomWord(words, QStringLiteral("i"))) {
        // A lone "i", but not the one of "i.e.".
        static const QRegularExpression loneI(QStringLiteral("(?<![\\w.'-])i(?![\\w-]|\\.\\w)"),
                                              QRegularExpression::UseUnicodePropertiesOption);
        text.replace(loneI, QStringLiteral("I"));
    }

    // Only white space may precede the word. A text that opens with a quote or bracket has no
    // match and keeps its first letter.
    static const QRegularExpression firstWord(QStringLiteral("^\\s*(\\w+)"), QRegularExpression::UseUnicodePropertiesOption);
    const QRegularExpressionMatch m = firstWord.match(text);
    if (m.hasMatch() && !isCustomWord(words, m.captured(1))) {
        const qsizetype at = m.capturedStart(1);
        if (text.at(at).isLower())
            text[at] = text.at(at).toUpper();
    }

    // Trailing white space is kept and the period goes before it: "hello" plus a line break gets
    // its period ahead of the break. A blank text leaves end at 0 and gets none, and closing
    // punctuation is left as it is.
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).isSpace())
        --end;
    if (end > 0 && text.at(end - 1).isLetterOrNumber())
        text.insert(end, QLatin1Char('.'));
    return std::optional<QString>(text);
}

// The languages field must be present but does not influence the result.
Reply improveReply(const QJsonObject &body)
{
    if (auto bad = requireStrings(body, {"text", "languages"}))
        return *bad;
    const QString text = body.value(QLatin1String("text")).toString();
    if (auto tooLong = checkLength(text))
        return *tooLong;
    if (auto refused = replacementsRefused(body))
        return *refused;
    const std::optional<QString> better = improveText(text, customWords(body), customReplacements(body));
    if (!better)
        return answerTooLong();
    return Reply{200, QJsonObject{{QStringLiteral("result"), *better}}};
}

Reply translateReply(const QJsonObject &body)
{
    if (auto bad = requireStrings(body, {"text", "targetLanguage"}))
        return *bad;
    const QString text = body.value(QLatin1String("text")).toString();
    if (auto tooLong = checkLength(text))
        return *tooLong;
    const QString target = body.value(QLatin1String("targetLanguage")).toString();
    // The two-argument form fills both places in one pass, so a "%1" inside the text is not
    // expanded. Target "de" and text "hello" give "[de] hello".
    return Reply{200, QJsonObject{{QStringLiteral("result"), QStringLiteral("[%1] %2").arg(target, text)}}};
}

// Runs the same steps as improveReply, then compares with the input: "Hello there." comes back
// identical and is reported as unchanged with a reason.
Reply enhanceReply(const QJsonObject &body)
{
    if (auto bad = requireStrings(body, {"text", "languages"}))
        return *bad;
    const QString text = body.value(QLatin1String("text")).toString();
    if (auto tooLong = checkLength(text))
        return *tooLong;
    if (auto refused = replacementsRefused(body))
        return *refused;
    const std::optional<QString> improved = improveText(text, customWords(body), customReplacements(body));
    if (!improved)
        return answerTooLong();
    const QString better = *improved;
    if (better == text) {
        return Reply{200, QJsonObject{{QStringLiteral("result"), text},
                                      {QStringLiteral("unchanged"), true},
                                      {QStringLiteral("reason"), QStringLiteral("The text is already clear and correct.")}}};
    }
    return Reply{200, QJsonObject{{QStringLiteral("result"), better}, {QStringLiteral("unchanged"), false}}};
}

Reply askReply(const QJsonObject &body)
{
    if (auto bad = requireStrings(body, {"prompt", "language", "appCategory", "platform"}))
        return *bad;
    const QString prompt = body.value(QLatin1String("prompt")).toString();
    // The untrimmed prompt is counted, so surrounding spaces add to the length; 3 and 5000 are
    // both accepted.
    const int n = graphemes(prompt);
    if (n < 3)
        return error(400, QStringLiteral("Prompt too short"));
    if (n > 5000)
        return error(400, QStringLiteral("Prompt too long"));
    const bool question = prompt.trimmed().endsWith(QLatin1Char('?'));
    QString result = question ? QStringLiteral("You asked: %1").arg(prompt.trimmed())
                              : QStringLiteral("Here is your text: %1").arg(prompt.trimmed());
    // Optional: an absent, non-string or empty context adds nothing. Otherwise only its length
    // goes into the answer, not its text.
    const QJsonValue context = body.value(QLatin1String("contextText"));
    if (context.isString() && !context.toString().isEmpty())
        result += QStringLiteral("\n\n(with %1 characters of context)").arg(graphemes(context.toString()));
    return Reply{200, QJsonObject{{QStringLiteral("result"), result},
                                  {QStringLiteral("intent"), question ? QStringLiteral("question") : QStringLiteral("compose")}}};
}

// Counts the pixels per coarse colour bucket, then returns the mean colour of the fullest one, so
// the answer is close to the real shade and not a bucket centre.
QColor dominantColour(const QImage &image)
{
    // Four levels a channel: antialiased edges and gradients fall into the bucket of their neighbours.
    struct Bucket {
        qint64 count = 0, r = 0, g = 0, b = 0;
    };
    std::array<Bucket, 64> buckets{};
    // This format stores each pixel as one 32-bit QRgb, which is what makes the cast of the scan
    // line below valid.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x) {
            const int r = qRed(line[x]), g = qGreen(line[x]), b = qBlue(line[x]);
            // Each channel rounds to a level from 0 to 3, and the three levels form a base-4 index
            // of at most 63. Red 255, green 100, blue 0 give levels 3, 1, 0 and index 52.
            Bucket &bucket = buckets[((r + 42) / 85) * 16 + ((g + 42) / 85) * 4 + (b + 42) / 85];
            ++bucket.count;
            bucket.r += r;
            bucket.g += g;
            bucket.b += b;
        }
    }
    // On a tie the first maximum wins, that is the lowest index. A zero count means the image had
    // no pixels.
    const Bucket &top = *std::max_element(buckets.begin(), buckets.end(),
                                          [](const Bucket &a, const Bucket &b) { return a.count < b.count; });
    if (top.count == 0)
        return QColor(0, 0, 0);
    // Adding half the count rounds to nearest: sum 5 over 2 pixels gives (5 + 1) / 2 = 3.
    const auto mean = [&](qint64 sum) { return int((sum + top.count / 2) / top.count); };
    return QColor(mean(top.r), mean(top.g), mean(top.b));
}

// The order of tests matters: hue says little for very dark, very light or greyish colours, so
// those are named first. Hue bands follow in rising order, with red wrapping round 0; hue 20 at
// lightness 90 is brown.
QString colourName(const QColor &colour)
{
    const int lightness = colour.lightness();
    if (lightness < 25)
        return QStringLiteral("black");
    if (lightness > 240)
        return QStringLiteral("white");
    if (colour.hslSaturation() < 30)
        return QStringLiteral("grey");
    const int hue = colour.hslHue();
    if (hue < 15 || hue >= 345)
        return lightness > 180 ? QStringLiteral("pink") : QStringLiteral("red");
    if (hue < 40)
        return lightness < 100 ? QStringLiteral("brown") : QStringLiteral("orange");
    if (hue < 70)
        return QStringLiteral("yellow");
    if (hue < 165)
        return QStringLiteral("green");
    if (hue < 195)
        return QStringLiteral("cyan");
    if (hue < 255)
        return QStringLiteral("blue");
    if (hue < 285)
        return QStringLiteral("purple");
    return QStringLiteral("magenta");
}

Reply askVisionReply(const QJsonObject &body)
{
    if (auto bad = requireStrings(body, {"prompt", "language", "platform"}))
        return *bad;
    const QJsonObject image = body.value(QLatin1String("image")).toObject();
    if (!image.value(QLatin1String("data")).isString() || !image.value(QLatin1String("mimeType")).isString())
        return error(400, QStringLiteral("Missing required field: image"));
    // Strict decoding: a character outside the alphabet fails the whole input instead of being
    // skipped. Characters beyond Latin-1 are already replaced by toLatin1 and fail too.
    const auto decoded = QByteArray::fromBase64Encoding(image.value(QLatin1String("data")).toString().toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return error(400, QStringLiteral("Invalid image data"));
    const QString prompt = body.value(QLatin1String("prompt")).toString();
    if (graphemes(prompt) < 3)
        return error(400, QStringLiteral("Prompt too short"));
    // The format is detected from the bytes; mimeType only has to be a string. Empty data decodes
    // without error and is refused here.
    const QImage picture = QImage::fromData(decoded.decoded);
    if (picture.isNull())
        return error(400, QStringLiteral("Invalid image data"));
    const QColor colour = dominantColour(picture);
    // The prompt goes in with the last, multi-argument call, so a "%3" typed by the user stays as
    // it is.
    const QString result = QStringLiteral("The image is %1x%2 pixels; its dominant colour is %3 (%4). You asked: %5")
                               .arg(picture.width())
                               .arg(picture.height())
                               .arg(colour.name(QColor::HexRgb), colourName(colour), prompt.trimmed());
    return Reply{200, QJsonObject{{QStringLiteral("result"), result}, {QStringLiteral("intent"), QStringLiteral("describe")}}};
}

// Turns each sentence or line into one item: "Send the report by 2026-03-01. Buy milk!" gives two,
// the first with a due date.
Reply extractTodosReply(const QJsonObject &body)
{
    if (auto bad = requireStrings(body, {"text"}))
        return *bad;
    const QString text = body.value(QLatin1String("text")).toString();
    if (auto tooLong = checkLength(text))
        return *tooLong;
    // The lookbehind needs white space after the mark, so "1.2" is not split, and the mark stays
    // with its sentence until the trailing pattern strips it.
    static const QRegularExpression sentenceEnd(QStringLiteral("(?<=[.!?])\\s+|\\n+"));
    static const QRegularExpression isoDay(QStringLiteral("\\b(\\d{4}-\\d{2}-\\d{2})\\b"));
    static const QRegularExpression trailing(QStringLiteral("[.!?]+$"));
    QJsonArray todos;
    for (QString sentence : text.split(sentenceEnd, Qt::SkipEmptyParts)) {
        sentence = sentence.trimmed();
        sentence.remove(trailing);
        if (sentence.isEmpty())
            continue;
        QJsonObject item{{QStringLiteral("text"), sentence}};
        const QRegularExpressionMatch m = isoDay.match(sentence);
        // The pattern checks only the shape; QDate rejects days such as 2026-02-30, and the item
        // then has no due_date. Only the first date in a sentence is looked at.
        if (m.hasMatch() && QDate::fromString(m.captured(1), QStringLiteral("yyyy-MM-dd")).isValid())
            item.insert(QStringLiteral("due_date"), m.captured(1));
        todos.append(item);
    }
    return Reply{200, QJsonObject{{QStringLiteral("todos"), todos}}};
}

} // namespace standin
