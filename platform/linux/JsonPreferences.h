#pragma once

#include "platform/Preferences.h"

#include <QMap>

// User defaults in one JSON document under the XDG config dir. Every value is stored with its
// type ({"type": "bool", "value": true}) so Bool, numbers, text, arrays, maps and bytes come back
// as they went in. A value written by hand in plain JSON (true, 135, "text", ["a"], {"a": "b"}) reads
// as that type and is written back as it is, byte for byte, until the setting is set. An entry it does
// not understand (an unknown type, a value of the wrong type) reads as absent and is written back the
// same way. A write replaces the file whole or, failing, leaves it as it was. A file that cannot be
// read (not JSON, not a regular file) is moved aside; when even that fails it is left untouched and
// nothing is saved over it.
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
    bool holdsEntry(const QString &key) const override { return m_values.contains(key) || m_kept.contains(key); }

    QString unreadableNotice() const override;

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
    // The JSON text of each entry written back as it was read (plain values, and those not understood)
    QMap<QString, QByteArray> m_kept;
    bool m_frozen = false;
};
