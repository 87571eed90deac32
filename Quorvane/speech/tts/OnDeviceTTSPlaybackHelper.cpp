/*
 * Turns a text into spoken sentences and drives them through one audio output. speak splits the
 * text and starts renderAll, which fills m_queue while playNext and queueFollowing hand rendered
 * sentences to the output; onSentenceFinished then moves on until finishUtterance reports the end.
 * m_generation ties a rendering run to its speak call: speak, stop and an output failure raise it,
 * so a run suspended in a render gives up when it wakes. m_sentencePlaying and m_paused decide
 * whether a newly rendered sentence starts the output or waits.
 */
#include "OnDeviceTTSPlaybackHelper.h"

#include "ai/AIClient.h"
#include "platform/AudioPlayback.h"
#include "platform/Log.h"

#include <QMap>
#include <QPointer>
#include <QTextBoundaryFinder>
#include <QTimer>
#include <algorithm>
#include <utility>

OnDeviceTTSPlaybackHelper::OnDeviceTTSPlaybackHelper(SpeechRenderer *renderer, std::unique_ptr<AudioPlayback> playback,
                                                     QObject *parent)
    : QObject(parent), m_renderer(renderer), m_playback(std::move(playback))
{
    connect(m_playback.get(), &AudioPlayback::finished, this, &OnDeviceTTSPlaybackHelper::onSentenceFinished);
    // An output that fails mid-sentence ends that utterance early, like a cancelled one.
    connect(m_playback.get(), &AudioPlayback::failed, this, [this] {
        // Raising the generation makes a render still in progress drop its result. onFinish is not
        // called here, and progress stays where the failure left it.
        ++m_generation;
        m_active = false;
        m_queue.clear();
        m_following = -1;
        setPlaying(false);
    });
}

// Defined here because the header only forward-declares AudioPlayback, and unique_ptr needs the
// complete type to delete it.
OnDeviceTTSPlaybackHelper::~OnDeviceTTSPlaybackHelper() = default;

QString OnDeviceTTSPlaybackHelper::voiceLanguage(const QString &languageCode)
{
    static const QMap<QString, QString> table{
        {QStringLiteral("en"), QStringLiteral("en-US")}, {QStringLiteral("it"), QStringLiteral("it-IT")},
        {QStringLiteral("es"), QStringLiteral("es-ES")}, {QStringLiteral("fr"), QStringLiteral("fr-FR")},
        {QStringLiteral("de"), QStringLiteral("de-DE")}, {QStringLiteral("pt"), QStringLiteral("pt-BR")},
        {QStringLiteral("nl"), QStringLiteral("nl-NL")}, {QStringLiteral("pl"), QStringLiteral("pl-PL")},
        {QStringLiteral("ja"), QStringLiteral("ja-JP")}, {QStringLiteral("zh"), QStringLiteral("zh-CN")},
    };
    return table.value(languageCode, QStringLiteral("en-US"));
}

void OnDeviceTTSPlaybackHelper::setProgress(double p)
{
    p = std::clamp(p, 0.0, 1.0);
    // Where two sentences touch, the end of one and the start of the next are the same value,
    // which is then signalled once.
    if (p == m_progress)
        return;
    m_progress = p;
    Q_EMIT changed();
    Q_EMIT progressUpdated(p);
}

void OnDeviceTTSPlaybackHelper::setPlaying(bool playing)
{
    if (playing == m_isPlaying)
        return;
    m_isPlaying = playing;
    Q_EMIT changed();
}

void OnDeviceTTSPlaybackHelper::speak(const QString &text, const QString &languageCode, float speed)
{
    // Whatever spoke before stops at once; its late notices belong to an older generation.
    ++m_generation;
    m_playback->stop();
    m_queue.clear();
    m_paused = false;
    m_sentencePlaying = false;
    m_renderingDone = false;
    m_current = -1;
    m_following = -1;
    setPlaying(false);
    announceProgressReset();

    const QString voice = voiceLanguage(languageCode);
    if (!m_renderer->hasVoice(voice.left(2)))
        qCInfo(lcTts, "No on-device voice for %s; using the default voice", Log::publicText(voice).constData());

    m_sentences.clear();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Sentence, text);
    qsizetype from = 0;
    int graphemes = 0;
    // Positions count blank pieces too, so they stay in step with the whole text. "Hi. Bye." gives
    // "Hi. " from 0 to 4 and "Bye." from 4 to 8, total 8, so the second sentence starts at 0.5.
    // The finder returns -1 when no boundary is left, which ends the loop.
    for (qsizetype to = finder.toNextBoundary(); to > 0; to = finder.toNextBoundary()) {
        const QString piece = text.mid(from, to - from);
        const int length = countCharacters(piece);
        if (!piece.trimmed().isEmpty())
            m_sentences.append({piece.trimmed(), graphemes, graphemes + length});
        graphemes += length;
        from = to;
    }
    m_totalLength = graphemes;
    m_active = true;
    setPlaying(true);
    // Speed 2 gives 0.5 and speed 0.5 gives 2; zero or less falls back to 1 instead of dividing by
    // zero.
    const double stretch = speed > 0 ? 1.0 / double(speed) : 1.0;
    renderAll(m_generation, m_sentences, stretch);
}

// Takes the sentences by value because the coroutine outlives the call that started it, and a
// later speak replaces m_sentences.
QCoro::Task<void> OnDeviceTTSPlaybackHelper::renderAll(quint64 generation, QList<Sentence> sentences, double stretch)
{
    QPointer<OnDeviceTTSPlaybackHelper> self(this);
    SpeechRenderer *renderer = m_renderer;
    for (int i = 0; i < sentences.size(); ++i) {
        const QString sentenceText = sentences[i].text;
        SpeechRenderer::Pcm pcm = co_await renderer->render(sentenceText, stretch);
        // self is tested first: the helper may have been destroyed during the await, and its
        // members must not be read then.
        if (!self || self->m_generation != generation)
            co_return;
        m_queue.append({pcm, i});
        if (!m_sentencePlaying && !m_paused)
            playNext();
        else
            queueFollowing();
    }
    // playNext emits signals whose handlers may call stop or speak, so the generation is checked
    // again before m_renderingDone is set on what could be a newer utterance.
    if (!self || m_generation != generation)
        co_return;
    m_renderingDone = true;
    if (!m_sentencePlaying && m_queue.isEmpty() && !m_paused) {
        // Nothing to say (or the last sentence already ended): finish on a later turn, as a notice would.
        QTimer::singleShot(0, this, [this, generation] {
            if (m_generation == generation && m_active && !m_sentencePlaying && m_queue.isEmpty())
                finishUtterance();
        });
    }
}

void OnDeviceTTSPlaybackHelper::playNext()
{
    while (!m_queue.isEmpty()) {
        const Rendered next = m_queue.takeFirst();
        QString error;
        if (!m_playback->loadPcm(next.pcm.samples, next.pcm.sampleRate, &error) || !m_playback->play()) {
            qCCritical(lcTts, "On-device speech could not play: %s", logText(error).constData());
            // A sentence that cannot play is skipped, and the loop tries the next one.
            continue;
        }
        m_current = next.index;
        m_sentencePlaying = true;
        setProgress(m_totalLength > 0 ? double(m_sentences[next.index].start) / m_totalLength : 0.0);
        queueFollowing();
        return;
    }
    if (m_renderingDone && m_active)
        finishUtterance();
}

// The next sentence waits on the output behind the one playing, so it follows with only the voice's
// own pause between them.
void OnDeviceTTSPlaybackHelper::queueFollowing()
{
    if (!m_sentencePlaying || m_following >= 0 || m_queue.isEmpty())
        return;
    const Rendered &next = m_queue.first();
    if (!m_playback->queuePcm(next.pcm.samples, next.pcm.sampleRate))
        return; // it plays on its own when the current one ends
    // next refers into m_queue, so its index is read before removeFirst destroys the entry.
    m_following = next.index;
    m_queue.removeFirst();
}

void OnDeviceTTSPlaybackHelper::onSentenceFinished()
{
    if (!m_active)
        return;
    if (m_current >= 0 && m_totalLength > 0)
        setProgress(double(m_sentences[m_current].end) / m_totalLength);
    // m_sentencePlaying stays true because the output went straight on. m_following has to be
    // emptied before queueFollowing, which does nothing while it is occupied.
    if (m_following >= 0) {
        // Already playing.
        m_current = std::exchange(m_following, -1);
        if (m_totalLength > 0)
            setProgress(double(m_sentences[m_current].start) / m_totalLength);
        queueFollowing();
        return;
    }
    m_sentencePlaying = false;
    if (!m_paused)
        playNext();
}

void OnDeviceTTSPlaybackHelper::finishUtterance()
{
    // Cleared before the output stops, so onSentenceFinished ignores a notice that still arrives.
    // onFinish comes last and finds the state settled if it starts another utterance.
    m_active = false;
    m_playback->stop();
    setPlaying(false);
    setProgress(1.0);
    if (onFinish)
        onFinish();
}

void OnDeviceTTSPlaybackHelper::pause()
{
    m_paused = true;
    m_playback->pause();
    setPlaying(false);
}

void OnDeviceTTSPlaybackHelper::resume()
{
    if (!m_paused)
        return;
    m_paused = false;
    if (!m_active)
        return;
    setPlaying(true);
    // A sentence held mid-way continues on the output. Otherwise playNext takes the queue, or
    // finishes if rendering is done; if renders are still coming, renderAll starts the next one
    // itself.
    if (m_sentencePlaying)
        m_playback->play();
    else
        playNext();
}

void OnDeviceTTSPlaybackHelper::stop()
{
    ++m_generation;
    m_active = false;
    m_paused = false;
    m_sentencePlaying = false;
    m_queue.clear();
    m_following = -1;
    m_playback->stop();
    setPlaying(false);
    announceProgressReset();
}

// Said even when already 0: the coordinator may still show the end of an earlier reading.
void OnDeviceTTSPlaybackHelper::announceProgressReset()
{
    m_progress = 0.0;
    Q_EMIT changed();
    Q_EMIT progressUpdated(0.0);
}
