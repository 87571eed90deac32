#pragma once

#include "platform/Preferences.h"

#include <QMap>

// User defaults in one JSON document under the XDG config dir. Every value is stored with its
// type ({"type": "bool", "value": true}) so Bool, numbers, text, arrays, maps and bytes come back
// as they went in. Writes are atomic; a file that cannot be read is moved aside, never overwritten.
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

    QString filePath() const { return m_path; }
    // Where an unreadable file was moved at load, or empty.
    QString quarantinedPath() const { return m_quarantined; }

private:
    void load();
    bool save();

    QString m_path;
    QString m_quarantined;
    QMap<QString, QVariant> m_values;
};
