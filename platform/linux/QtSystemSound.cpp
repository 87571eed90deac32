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
    // Loaded up front, so the first alert plays without a decoding delay.
    for (const QString &name : kNames) {
        const QString file = QStringLiteral(":/sounds/%1.wav").arg(name);
        if (!QFile::exists(file)) {
            qCWarning(lcGeneral, "System sound %s is not bundled", Log::publicText(name).constData());
            continue;
        }
        auto *effect = new QSoundEffect;
        effect->setSource(QUrl(QStringLiteral("qrc") + file));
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
