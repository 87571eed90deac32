#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QCoro/QCoroTask>

// Text to speech samples on this machine. Renders run one at a time off the main thread; the result
// comes back on the caller's thread.
class SpeechRenderer : public QObject {
    Q_OBJECT
public:
    struct Pcm {
        QByteArray samples; // mono, signed 16-bit, native byte order
        int sampleRate = 16000;
    };

    // stretch > 1 speaks slower (1 / speed).
    virtual QCoro::Task<Pcm> render(QString text, double stretch) = 0;
    // Whether a voice of the language (a two-letter code) is installed.
    virtual bool hasVoice(const QString &language) const = 0;
};
