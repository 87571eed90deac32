#pragma once

#include "platform/SystemSound.h"

#include <QHash>
#include <QPointer>

#include <QSoundEffect>

// Plays the bundled WAV alerts (QSoundEffect cannot decode the desktop theme's .oga files).
class QtSystemSound : public SystemSound {
public:
    QtSystemSound();
    ~QtSystemSound() override;
    void play(const QString &name) override;

    // The names there is a bundled sound for.
    static QStringList names();
    // The decoded sound behind a bundled name (never played itself).
    QSoundEffect *sample(const QString &name) const { return m_samples.value(name); }
    // The effect playing name now; null once it has ended and been let go.
    QSoundEffect *player(const QString &name) const { return m_players.value(name); }

private:
    QHash<QString, QSoundEffect *> m_samples;
    QHash<QString, QPointer<QSoundEffect>> m_players;
};
