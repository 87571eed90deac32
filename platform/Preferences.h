#pragma once

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>

// The user defaults: plain string keys holding typed values (Bool, Int, Double, String, string
// array, string map, data bytes). Types survive storage; a typed read of a value of another type
// gives the default, as an absent key does, and is reported in the log (once per key until it changes).
class Preferences : public QObject {
    Q_OBJECT
public:
    using StringMap = QMap<QString, QString>;

    Preferences();

    // Raw access: an invalid QVariant means "absent". Stored values keep their QMetaType.
    virtual QVariant value(const QString &key) const = 0;
    virtual void setValue(const QString &key, const QVariant &value) = 0;
    virtual void remove(const QString &key) = 0;
    virtual QStringList keys() const = 0;

    bool contains(const QString &key) const { return value(key).isValid(); }
    // Whether anything is stored under key, including a value the store cannot read (a null, a
    // list of numbers, an unknown type): such a setting is written, not absent.
    virtual bool holdsEntry(const QString &key) const { return contains(key); }

    std::optional<bool> boolValue(const QString &key) const;
    std::optional<qint64> intValue(const QString &key) const;
    std::optional<double> doubleValue(const QString &key) const; // integers read as doubles too
    std::optional<QString> stringValue(const QString &key) const;
    std::optional<QStringList> stringArray(const QString &key) const;
    std::optional<StringMap> stringMap(const QString &key) const;
    std::optional<QByteArray> dataValue(const QString &key) const;

    bool boolValue(const QString &key, bool fallback) const { return boolValue(key).value_or(fallback); }
    qint64 intValue(const QString &key, qint64 fallback) const { return intValue(key).value_or(fallback); }

    void setBool(const QString &key, bool v) { setValue(key, QVariant(v)); }
    void setInt(const QString &key, qint64 v) { setValue(key, QVariant::fromValue<qint64>(v)); }
    void setDouble(const QString &key, double v) { setValue(key, QVariant(v)); }
    void setString(const QString &key, const QString &v) { setValue(key, QVariant(v)); }
    void setStringArray(const QString &key, const QStringList &v) { setValue(key, QVariant(v)); }
    void setStringMap(const QString &key, const StringMap &v) { setValue(key, QVariant::fromValue(v)); }
    void setData(const QString &key, const QByteArray &v) { setValue(key, QVariant(v)); }

    // What the user is told when the stored settings could not be read at start, so the defaults
    // apply (where the unreadable file went); empty otherwise.
    virtual QString unreadableNotice() const { return {}; }

    // Normalises a value to one of the seven stored types; invalid when it has none of them.
    static QVariant normalized(const QVariant &value);

    // The stored type's name, as the preferences file writes it ("bool", "int", "string"...).
    static QString typeName(const QVariant &value);

Q_SIGNALS:
    void valueChanged(const QString &key);

private:
    // The value when it is of type wanted; otherwise reports it (when present) and gives invalid.
    QVariant typed(const QString &key, bool (*accepts)(int typeId), const char *wanted) const;

    mutable QSet<QString> m_reportedWrongType;
};

Q_DECLARE_METATYPE(Preferences::StringMap)
