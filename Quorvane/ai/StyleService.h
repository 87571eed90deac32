#pragma once

#include "ai/StylePreferences.h"

#include <QString>

class Preferences;

// The writing style chosen per kind of application, kept in the user defaults only.
class StyleService {
public:
    explicit StyleService(Preferences *defaults);
    static StyleService &shared();

    const QString preferencesKey = QStringLiteral("stylePreferences");

    // Reads afresh every time; anything missing or undecodable gives the whole default record.
    StylePreferences loadPreferences() const;
    void savePreferences(const StylePreferences &preferences);

    Preferences *defaults() const { return m_defaults; }

private:
    Preferences *m_defaults;
};
