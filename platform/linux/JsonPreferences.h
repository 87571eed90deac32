#pragma once

#include "platform/Preferences.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QMap>

// User defaults in one JSON document under the XDG config dir. Every value is stored with its
// type ({"type": "bool", "value": true}) so Bool, numbers, text, arrays, maps and bytes come back
// as they went in. A value written by hand in plain JSON (true, 135, "text", ["a"], {"a": "b"}) reads
// as that type and is written back as it is until the setting is set. Writes are atomic. An entry it
// does not understand (an unknown type, a value of the wrong type) reads as absent and is written
// back unchanged. A file that cannot be read is moved aside; when even that fails it is left
// untouched and nothing is saved over it.
class JsonPreferences : public Preferences {
    Q_OBJECT
public:
    explicit JsonPreferences(QString filePath);
    // $XDG_CONFIG_HOME/Quorvane/preferences.json
    static QString defaultFilePath();

    QVariant value(const QString &key) const override { return m_values.value(key); }
    void setValue(const QString &key, const QVariant &value) override;
    void remove(const QString &key) override;
    QStringList keys() const override { return m_values.keys(); }
    bool holdsEntry(const QString &key) const override { return m_values.contains(key) || m_unknown.contains(key); }

    QString filePath() const { return m_path; }
    // Where an unreadable file was moved at load, or empty.
    QString quarantinedPath() const { return m_quarantined; }
    // True when an unreadable file could not be moved aside: changes live in memory only.
    bool savingDisabled() const { return m_frozen; }

private:
    void load();
    void setAside(const QString &reason);
    bool save();

    QString m_path;
    QString m_quarantined;
    QMap<QString, QVariant> m_values;
    QJsonObject m_unknown;
    QMap<QString, QJsonValue> m_plain; // values read as written by hand, written back the same way
    bool m_frozen = false;
};
