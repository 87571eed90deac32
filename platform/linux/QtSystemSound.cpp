#include "QtSystemSound.h"

#include "platform/Log.h"

#include <QFile>
#include <QSoundEffect>
#include <QTimer>
#include <QUrl>

namespace {
const QStringList kNames = {QStringLiteral("Glass"), QStringLiteral("Basso"), QStringLiteral("Pop"),
                            QStringLiteral("Morse")};
}

QtSystemSound::QtSystemSound()
{
    // Loaded up front, so the first alert plays without a decoding delay.
    for (const QString &name : kNames) {
        const QString file = QStringLiteral(":/sounds/%1.wav").arg(name);
        if (!QFile::exists(file)) {
            qCWarning(lcGeneral, "System sound %s is not bundled", Log::publicText(name).constData());
            continue;
        }
        auto *effect = new QSoundEffect;
        const QUrl source(QStringLiteral("qrc") + file);
        effect->setSource(source);
        // Once an effect has played, Qt keeps its audio output alive with a timer that wakes the main
        // thread ~50 times a second for good. Setting the source again replaces that output with a
        // fresh, silent one; queued, so Qt's own signal has returned first.
        QObject::connect(effect, &QSoundEffect::playingChanged, effect, [effect, source] {
            if (effect->isPlaying())
                return;
            QTimer::singleShot(0, effect, [effect, source] {
                if (effect->isPlaying())
                    return;
                effect->setSource(QUrl());
                effect->setSource(source);
            });
        });
        m_effects.insert(name, effect);
    }
}

QtSystemSound::~QtSystemSound()
{
    qDeleteAll(m_effects);
}

QStringList QtSystemSound::names()
{
    return kNames;
}

void QtSystemSound::play(const QString &name)
{
    // Only the fixed names select a sound; a name never becomes part of a path.
    QSoundEffect *effect = m_effects.value(name);
    if (!effect) {
        qCWarning(lcGeneral, "Unknown system sound %s", logText(name).constData());
        return;
    }
    effect->stop();
    effect->play();
}
