#pragma once

#include "platform/SystemSound.h"

#include <QHash>

class QSoundEffect;

// Plays the bundled WAV alerts (QSoundEffect cannot decode the desktop theme's .oga files).
class QtSystemSound : public SystemSound {
public:
    QtSystemSound();
    ~QtSystemSound() override;
    void play(const QString &name) override;

    // The names there is a bundled sound for.
    static QStringList names();
    // The effect behind a bundled name.
    QSoundEffect *effect(const QString &name) const { return m_effects.value(name); }

private:
    QHash<QString, QSoundEffect *> m_effects;
};
