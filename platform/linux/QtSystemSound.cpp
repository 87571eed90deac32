#include "QtSystemSound.h"

#include "platform/Log.h"

#include <QFile>
#include <QSoundEffect>
#include <QUrl>

namespace {
const QStringList kNames = {QStringLiteral("Glass"), QStringLiteral("Basso"), QStringLiteral("Pop"),
                            QStringLiteral("Morse")};
}

QtSystemSound::QtSystemSound()
{
    // Decoded up front (Qt's sample cache keeps them while these effects hold them), so an alert
    // plays without a decoding delay. These effects never play: an effect that has played keeps an
    // audio stream and its timers alive (the main thread woke ~50 times a second, the sound
    // server's thread every 1.5 s), so each alert plays on an effect of its own, dropped at its end.
    for (const QString &name : kNames) {
        const QString file = QStringLiteral(":/sounds/%1.wav").arg(name);
        if (!QFile::exists(file)) {
            qCWarning(lcGeneral, "System sound %s is not bundled", Log::publicText(name).constData());
            continue;
        }
        auto *sample = new QSoundEffect;
        sample->setSource(QUrl(QStringLiteral("qrc") + file));
        m_samples.insert(name, sample);
    }
}

QtSystemSound::~QtSystemSound()
{
    for (const QPointer<QSoundEffect> &player : std::as_const(m_players))
        delete player.data();
    qDeleteAll(m_samples);
}

QStringList QtSystemSound::names()
{
    return kNames;
}

void QtSystemSound::play(const QString &name)
{
    // Only the fixed names select a sound; a name never becomes part of a path.
    QSoundEffect *sample = m_samples.value(name);
    if (!sample) {
        qCWarning(lcGeneral, "Unknown system sound %s", logText(name).constData());
        return;
    }
    // The same alert again restarts it.
    delete m_players.take(name).data();
    auto *player = new QSoundEffect;
    m_players.insert(name, player);
    // Let go once it has played, or could not: deleting the effect ends its audio stream.
    QObject::connect(player, &QSoundEffect::playingChanged, player, [player] {
        if (!player->isPlaying())
            player->deleteLater();
    });
    QObject::connect(player, &QSoundEffect::statusChanged, player, [player] {
        if (player->status() == QSoundEffect::Error)
            player->deleteLater();
    });
    player->setSource(sample->source());
    player->play();
}
