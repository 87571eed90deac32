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
    bool holdsEntry(const QString &key) const override { return contains(key) || m_unreadable.contains(key); }
    // An entry the store cannot read (as a file's null or list of numbers): present, yet no value.
    void setUnreadable(const QString &key);

    int writeCount = 0;

private:
    QMap<QString, QVariant> m_values;
    QSet<QString> m_unreadable;
};
