#include "QtSystemSound.h"

#include "platform/Log.h"

#include <QFile>
#include <QSoundEffect>
#include <QUrl>

namespace {
const QStringList kNames = {QStringLiteral("Glass"), QStringLiteral("Basso"), QStringLiteral("Pop"),
                            QStringLiteral("Morse")};
}

QtSystemSound::QtSystemSound() = default;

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
    // Only the fixed names map to files; a name never becomes part of a path otherwise.
    if (!kNames.contains(name)) {
        qCWarning(lcGeneral, "Unknown system sound %s", logText(name).constData());
        return;
    }
    QSoundEffect *effect = m_effects.value(name);
    if (!effect) {
        const QString file = QStringLiteral(":/sounds/%1.wav").arg(name);
        if (!QFile::exists(file)) {
            qCWarning(lcGeneral, "System sound %s is not bundled", Log::publicText(name).constData());
            return;
        }
        effect = new QSoundEffect;
        effect->setSource(QUrl(QStringLiteral("qrc") + file));
        m_effects.insert(name, effect);
    }
    effect->stop();
    effect->play();
}
