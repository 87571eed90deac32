/*
 * Turns text into a test tone whose length depends only on the character count and the stretch.
 * Each render is recorded before it may wait, so a held call is already visible in calls.
 */
#pragma once

#include "platform/SpeechRenderer.h"

#include <QList>
#include <QTextBoundaryFinder>
#include <QCoro/QCoroSignal>
#include <cmath>

// Renders a 440 Hz tone of 50 ms per user-perceived character, times the stretch. With hold set,
// renders wait for release().
class FakeSpeechRenderer final : public SpeechRenderer {
    Q_OBJECT
public:
    struct Call {
        QString text;
        double stretch;
    };

    QCoro::Task<Pcm> render(QString text, double stretch) override
    {
        calls.append({text, stretch});
        // hold is read once per render: clearing it does not resume a waiting call, only the
        // released signal does.
        if (hold)
            co_await qCoro(this, &FakeSpeechRenderer::released);
        // Five characters at stretch 2 give 0.5 s, which is 8000 samples or 16000 bytes at the
        // default rate.
        co_return tone(characters(text) * 0.05 * stretch);
    }
    bool hasVoice(const QString &language) const override { return language == QLatin1String("en"); }

    static int characters(const QString &text)
    {
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
        int n = 0;
        // The finder returns -1 past the end, so empty text counts 0.
        while (finder.toNextBoundary() > 0)
            ++n;
        return n;
    }
    static Pcm tone(double seconds, int rate = 16000)
    {
        Pcm pcm;
        pcm.sampleRate = rate;
        const qsizetype n = qsizetype(seconds * rate);
        pcm.samples.resize(n * 2);
        auto *s = reinterpret_cast<qint16 *>(pcm.samples.data());
        for (qsizetype i = 0; i < n; ++i)
            s[i] = qint16(8000 * std::sin(2 * M_PI * 440.0 * double(i) / rate));
        return pcm;
    }

    void release() { Q_EMIT released(); }
    bool hold = false;
    QList<Call> calls;

Q_SIGNALS:
    void released();
};
