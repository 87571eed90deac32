#pragma once

#include "platform/Preferences.h"

// User defaults in memory; stores normalised values exactly like the file-backed store.
class FakePreferences : public Preferences {
    Q_OBJECT
public:
    QVariant value(const QString &key) const override { return m_values.value(key); }
    void setValue(const QString &key, const QVariant &value) override;
    void remove(const QString &key) override;
    QStringList keys() const override { return m_values.keys(); }

    int writeCount = 0;

private:
    QMap<QString, QVariant> m_values;
};
