/*
 * Builds the JSON replies for two text-to-speech requests. The first turns a text into speakable
 * text plus sentence segments, and into dialogue turns in podcast mode; the second renders a text
 * with FliteVoice, encodes the samples with LAME and returns them as base64. Both check the
 * request body step by step and return at the first failure, so the later steps can rely on the
 * earlier checks. Neither handler calls the other. The only changing state they keep between calls
 * is the mutex around rendering.
 */
#include "TtsAnswers.h"

#include "FliteVoice.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QSet>
#include <QTextBoundaryFinder>

#include <lame.h>

#include <cstring>
#include <mutex>

namespace standin {

namespace {

// Both character limits are compared with > against graphemes(text), so a text of exactly 50000 or
// 4500 still passes.
constexpr int kPreprocessLimit = 50000;
constexpr int kProxyLimit = 4500;
constexpr int kPodcastMinimumWords = 150;

// Cuts the text at Unicode sentence boundaries and collapses the white space inside each piece.
// Pieces that hold only white space are dropped, so blank text gives an empty list.
QStringList sentencesOf(const QString &text)
{
    QStringList out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Sentence, text);
    qsizetype from = 0;
    // toNextBoundary() returns -1 past the end, which ends the loop; for an empty text that is the
    // first call.
    for (qsizetype to = finder.toNextBoundary(); to > 0; to = finder.toNextBoundary()) {
        const QString s = text.mid(from, to - from).simplified();
        if (!s.isEmpty())
            out.append(s);
        from = to;
    }
    return out;
}

int wordsIn(const QString &text)
{
    return int(text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts).size());
}

// Looks at the script first and the vocabulary second, and falls back to "en" when no stop word
// matches.
QString detectLanguage(const QString &text)
{
    bool han = false;
    for (const uint c : text.toUcs4()) {
        // Kana settles on Japanese at once. Han characters occur in Japanese too, so they are only
        // noted here and mean "zh" once the whole text has shown no kana.
        if ((c >= 0x3040 && c <= 0x30ff) || (c >= 0x31f0 && c <= 0x31ff))
            return QStringLiteral("ja");
        if ((c >= 0x4e00 && c <= 0x9fff) || (c >= 0x3400 && c <= 0x4dbf))
            han = true;
    }
    if (han)
        return QStringLiteral("zh");
    // The order matters, because a tie goes to the earlier entry: a text whose only known word is
    // "de" gives es and nl one vote each, and es wins.
    static const std::pair<const char *, const char *> stopWords[] = {
        {"en", "the and is are of to in that it with for this"},
        {"it", "il lo la gli le di che è non per una sono con"},
        {"es", "el los las es que de y en por una con para"},
        {"fr", "le les est et des que une dans pour avec sont pas"},
        {"de", "der die das und ist nicht ein eine mit für sind auf"},
        {"pt", "os as não uma com para são do da em que é"},
        {"nl", "de het een en is niet van dat op zijn met voor"},
        {"pl", "i w się nie na jest to że z do jak są"},
    };
    // Splitting on everything that is not a letter strips punctuation and digits, and lower case
    // matches the lists. A repeated word votes each time it occurs.
    const QStringList words = text.toLower().split(QRegularExpression(QStringLiteral("[^\\p{L}]+")), Qt::SkipEmptyParts);
    QString best = QStringLiteral("en");
    int bestVotes = 0;
    for (const auto &[code, list] : stopWords) {
        const QStringList known = QString::fromUtf8(list).split(QLatin1Char(' '));
        const QSet<QString> set(known.begin(), known.end());
        int votes = 0;
        for (const QString &w : words)
            votes += set.contains(w) ? 1 : 0;
        if (votes > bestVotes) {
            best = QString::fromLatin1(code);
            bestVotes = votes;
        }
    }
    return best;
}

QJsonArray segmentsOf(const QStringList &sentences)
{
    QJsonArray out;
    for (const QString &s : sentences)
        out.append(QJsonObject{{QStringLiteral("text"), s},
                               {QStringLiteral("pauseAfterMs"), 300},
                               {QStringLiteral("type"), QStringLiteral("sentence")}});
    return out;
}

enum class Gender { female, male };

// The two sets are also the list of accepted voices: an id in neither gives nullopt, which
// ttsProxyReply turns into a 400.
std::optional<Gender> voiceGender(const QString &voiceId)
{
    static const QSet<QString> female{
        QStringLiteral("it-IT-Wavenet-A"), QStringLiteral("en-US-Wavenet-F"), QStringLiteral("en-GB-Wavenet-A"),
        QStringLiteral("es-ES-Wavenet-C"), QStringLiteral("fr-FR-Wavenet-A"), QStringLiteral("de-DE-Wavenet-A"),
        QStringLiteral("pt-BR-Wavenet-A"), QStringLiteral("nl-NL-Wavenet-A"), QStringLiteral("pl-PL-Wavenet-A"),
        QStringLiteral("ja-JP-Wavenet-A"), QStringLiteral("cmn-CN-Wavenet-A")};
    static const QSet<QString> male{QStringLiteral("it-IT-Wavenet-C"), QStringLiteral("en-US-Wavenet-D"),
                                    QStringLiteral("en-GB-Wavenet-B"), QStringLiteral("es-ES-Wavenet-B"),
                                    QStringLiteral("fr-FR-Wavenet-B"), QStringLiteral("de-DE-Wavenet-B")};
    if (female.contains(voiceId))
        return Gender::female;
    if (male.contains(voiceId))
        return Gender::male;
    return std::nullopt;
}

} // namespace

Reply ttsPreprocessReply(const QJsonObject &body)
{
    if (auto bad = requireStrings(body, {"text", "source", "mode"}))
        return *bad;
    const QString text = body.value(QLatin1String("text")).toString();
    const QString mode = body.value(QLatin1String("mode")).toString();
    const QString source = body.value(QLatin1String("source")).toString();
    const QJsonValue target = body.value(QLatin1String("targetLanguage"));
    if (mode != QLatin1String("full") && mode != QLatin1String("summary") && mode != QLatin1String("podcast"))
        return error(400, QStringLiteral("Invalid mode"));
    if (source != QLatin1String("selection") && source != QLatin1String("web_article"))
        return error(400, QStringLiteral("Invalid source"));
    // A missing targetLanguage means no translation, but an explicit JSON null is neither
    // undefined nor a string and is refused.
    if (!target.isUndefined() && !target.isString())
        return error(400, QStringLiteral("Invalid targetLanguage"));
    if (text.trimmed().isEmpty())
        return error(400, QStringLiteral("Text is empty"));
    const int count = graphemes(text);
    if (count > kPreprocessLimit) {
        return Reply{400, QJsonObject{{QStringLiteral("error"), QStringLiteral("Text too long")},
                                      {QStringLiteral("characterCount"), count},
                                      {QStringLiteral("limit"), kPreprocessLimit}}};
    }

    // Detected on the untouched input, before any language tag is put in front of it.
    const QString language = detectLanguage(text);
    QStringList sentences = sentencesOf(text);
    QString speech = text.simplified();
    QJsonArray turns;
    // Speech and segments are both cut to the first two sentences so that they stay in step; mid()
    // returns what there is when the text has fewer.
    if (mode == QLatin1String("summary")) {
        sentences = sentences.mid(0, 2);
        speech = sentences.join(QLatin1Char(' '));
    } else if (mode == QLatin1String("podcast")) {
        if (wordsIn(text) < kPodcastMinimumWords) {
            return Reply{400, QJsonObject{{QStringLiteral("error"), QStringLiteral("Text is too short for a podcast")},
                                          {QStringLiteral("code"), QStringLiteral("PODCAST_TEXT_TOO_SHORT")}}};
        }
        static const char *const tones[] = {"curious", "excited", "thoughtful", "skeptical", "amused", "serious"};
        // Speakers alternate starting with 1, and the tones repeat every six turns: the turn at
        // index 7 gets speaker 0 and tone "excited" (7 % 6 = 1).
        for (qsizetype i = 0; i < sentences.size(); ++i)
            turns.append(QJsonObject{{QStringLiteral("speaker"), i % 2 == 0 ? 1 : 0},
                                     {QStringLiteral("text"), sentences[i]},
                                     {QStringLiteral("tone"), QString::fromLatin1(tones[i % 6])}});
    }
    // Translation is only marked, not performed: "Hello." with target "fr" becomes "[fr] Hello.".
    // Speech, segments and turns must all get the tag to stay consistent.
    const bool translated = target.isString();
    if (translated) {
        const QString code = target.toString();
        speech = QStringLiteral("[%1] %2").arg(code, speech);
        for (QString &s : sentences)
            s = QStringLiteral("[%1] %2").arg(code, s);
        for (qsizetype i = 0; i < turns.size(); ++i) {
            QJsonObject t = turns[i].toObject();
            t.insert(QStringLiteral("text"), QStringLiteral("[%1] %2").arg(code, t.value(QLatin1String("text")).toString()));
            // toObject() returned a copy, so the changed turn has to be stored back.
            turns[i] = t;
        }
    }
    // Counted after tagging, so the tag is a word too: "[fr] Good morning" has 3. The duration
    // assumes 150 words a minute: 200 words give 80 seconds, while 2 words divide down to 0 and
    // are raised to 1.
    const int words = wordsIn(speech);
    QJsonObject reply{{QStringLiteral("speechText"), speech},
                      {QStringLiteral("detectedLanguage"), translated ? target.toString() : language},
                      {QStringLiteral("languageConfidence"), 0.9},
                      {QStringLiteral("segments"), segmentsOf(sentences)},
                      {QStringLiteral("wasWebContent"), source == QLatin1String("web_article")},
                      {QStringLiteral("wordCount"), words},
                      {QStringLiteral("estimatedDurationSeconds"), std::max(1, words * 60 / 150)},
                      {QStringLiteral("wasTranslated"), translated}};
    // For a translated reply detectedLanguage carries the target, so the language found in the
    // input goes here.
    if (translated)
        reply.insert(QStringLiteral("sourceLanguage"), language);
    if (mode == QLatin1String("podcast"))
        reply.insert(QStringLiteral("dialogueTurns"), turns);
    return Reply{200, reply};
}

// Returns an empty array when LAME rejects the parameters, which the caller must check for.
QByteArray encodeMp3(const QByteArray &samples, int sampleRate, int outputRate)
{
    lame_global_flags *lame = lame_init();
    lame_set_in_samplerate(lame, sampleRate);
    lame_set_out_samplerate(lame, outputRate);
    lame_set_num_channels(lame, 1);
    lame_set_mode(lame, MONO);
    lame_set_brate(lame, 64); // at lower rates LAME leaves the Info frame out
    lame_set_bWriteVbrTag(lame, 1); // the Info frame, written first and filled in at the end
    lame_set_quality(lame, 5);
    if (lame_init_params(lame) < 0) {
        lame_close(lame);
        return {};
    }
    const int frames = int(samples.size() / 2);
    // Room for LAME's worst case of 1.25 bytes per sample plus 7200, with 16384 to spare: 16000
    // samples get 43584 bytes.
    QByteArray out(int(1.25 * frames + 7200) + 16384, Qt::Uninitialized);
    auto *pcm = const_cast<short *>(reinterpret_cast<const short *>(samples.constData()));
    int n = lame_encode_buffer(lame, pcm, nullptr, frames, reinterpret_cast<unsigned char *>(out.data()), int(out.size()));
    // LAME reports errors as negative numbers; clamping keeps them out of the write offset and the
    // final size.
    int size = std::max(0, n);
    n = lame_encode_flush(lame, reinterpret_cast<unsigned char *>(out.data()) + size, int(out.size()) - size);
    size += std::max(0, n);
    out.truncate(size);
    // The frame's totals are known only after the flush, so it is fetched now, before lame_close()
    // frees the encoder, and copied over the placeholder at the start of the output.
    unsigned char tag[2880];
    const size_t tagSize = lame_get_lametag_frame(lame, tag, sizeof tag);
    if (tagSize > 0 && tagSize <= size_t(out.size()))
        std::memcpy(out.data(), tag, tagSize);
    lame_close(lame);
    return out;
}

Reply ttsProxyReply(const QJsonObject &body)
{
    if (auto bad = requireStrings(body, {"text", "voiceId", "languageCode"}))
        return *bad;
    const QString voiceId = body.value(QLatin1String("voiceId")).toString();
    const std::optional<Gender> gender = voiceGender(voiceId);
    if (!gender) {
        return Reply{400, QJsonObject{{QStringLiteral("error"),
                                       QJsonObject{{QStringLiteral("message"), QStringLiteral("Unknown voice: %1").arg(voiceId)}}}}};
    }
    const QString text = body.value(QLatin1String("text")).toString();
    if (text.trimmed().isEmpty())
        return error(400, QStringLiteral("Text is empty"));
    if (graphemes(text) > kProxyLimit)
        return error(400, QStringLiteral("Text exceeds %1 characters").arg(kProxyLimit));

    // The voices share state: one render at a time, whatever thread the request came in on.
    static std::mutex renderMutex;
    // Declared outside the locked block so the samples outlive it, and the encoding below does not
    // hold up other renders.
    FliteVoice::Wave wave;
    {
        std::lock_guard lock(renderMutex);
        wave = FliteVoice::render(text, 1.0, *gender == Gender::male ? "rms" : "slt");
    }
    if (wave.samples.isEmpty())
        return error(500, QStringLiteral("Speech synthesis failed"));
    const QByteArray mp3 = encodeMp3(wave.samples, wave.sampleRate);
    if (mp3.isEmpty())
        return error(500, QStringLiteral("Audio encoding failed"));
    return Reply{200, QJsonObject{{QStringLiteral("audioContent"), QString::fromLatin1(mp3.toBase64())}}};
}

} // namespace standin
