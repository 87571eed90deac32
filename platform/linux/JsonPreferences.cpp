#include "JsonPreferences.h"
#include "platform/Log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>

namespace {

QJsonObject encode(const QVariant &v)
{
    QJsonObject o;
    switch (v.typeId()) {
    case QMetaType::Bool:
        o[u"type"] = QStringLiteral("bool");
        o[u"value"] = v.toBool();
        break;
    case QMetaType::LongLong:
        // As text: JSON numbers are doubles and would round integers above 2^53.
        o[u"type"] = QStringLiteral("int");
        o[u"value"] = QString::number(v.toLongLong());
        break;
    case QMetaType::Double:
        o[u"type"] = QStringLiteral("double");
        o[u"value"] = v.toDouble();
        break;
    case QMetaType::QString:
        o[u"type"] = QStringLiteral("string");
        o[u"value"] = v.toString();
        break;
    case QMetaType::QStringList:
        o[u"type"] = QStringLiteral("array");
        o[u"value"] = QJsonArray::fromStringList(v.toStringList());
        break;
    case QMetaType::QByteArray:
        o[u"type"] = QStringLiteral("data");
        o[u"value"] = QString::fromLatin1(v.toByteArray().toBase64());
        break;
    default: {
        const auto m = v.value<Preferences::StringMap>();
        QJsonObject map;
        for (auto it = m.begin(); it != m.end(); ++it)
            map[it.key()] = it.value();
        o[u"type"] = QStringLiteral("map");
        o[u"value"] = map;
    }
    }
    return o;
}

QVariant decodeTyped(const QJsonObject &o)
{
    const QString type = o.value(u"type").toString();
    const QJsonValue v = o.value(u"value");
    if (type == u"bool" && v.isBool())
        return QVariant(v.toBool());
    if (type == u"int" && v.isString()) {
        bool ok = false;
        const qint64 n = v.toString().toLongLong(&ok);
        return ok ? QVariant::fromValue<qint64>(n) : QVariant();
    }
    if (type == u"double" && v.isDouble())
        return QVariant(v.toDouble());
    if (type == u"string" && v.isString())
        return QVariant(v.toString());
    if (type == u"array" && v.isArray()) {
        QStringList out;
        for (const QJsonValue &e : v.toArray()) {
            if (!e.isString())
                return {};
            out << e.toString();
        }
        return QVariant(out);
    }
    if (type == u"data" && v.isString())
        return QVariant(QByteArray::fromBase64(v.toString().toLatin1()));
    if (type == u"map" && v.isObject()) {
        Preferences::StringMap out;
        const QJsonObject m = v.toObject();
        for (auto it = m.begin(); it != m.end(); ++it) {
            if (!it.value().isString())
                return {};
            out.insert(it.key(), it.value().toString());
        }
        return QVariant::fromValue(out);
    }
    return {};
}

// What we write: an object of exactly "type" and "value".
bool isTypedForm(const QJsonValue &j)
{
    const QJsonObject o = j.toObject();
    return j.isObject() && o.size() == 2 && o.contains(u"type") && o.contains(u"value");
}

// A value as a person writes it: true, 135, 2.5, "text", ["a", "b"], {"a": "b"}. A whole number is an
// int (it reads as a double too); lists and maps hold only texts. Bytes have no plain form.
QVariant decodePlain(const QJsonValue &j)
{
    switch (j.type()) {
    case QJsonValue::Bool:
        return QVariant(j.toBool());
    case QJsonValue::Double: {
        const double d = j.toDouble();
        if (std::trunc(d) == d && std::abs(d) < 9.2e18)
            return QVariant::fromValue<qint64>(qint64(d));
        return QVariant(d);
    }
    case QJsonValue::String:
        return QVariant(j.toString());
    case QJsonValue::Array: {
        QStringList out;
        for (const QJsonValue &e : j.toArray()) {
            if (!e.isString())
                return {};
            out << e.toString();
        }
        return QVariant(out);
    }
    case QJsonValue::Object: {
        Preferences::StringMap out;
        const QJsonObject m = j.toObject();
        for (auto it = m.begin(); it != m.end(); ++it) {
            if (!it.value().isString())
                return {};
            out.insert(it.key(), it.value().toString());
        }
        return QVariant::fromValue(out);
    }
    default:
        return {};
    }
}

} // namespace

JsonPreferences::JsonPreferences(QString filePath)
    : m_path(std::move(filePath))
{
    load();
}

QString JsonPreferences::defaultFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/Quorvane/preferences.json");
}

void JsonPreferences::load()
{
    QFile f(m_path);
    if (!f.exists())
        return;
    QString reason;
    QJsonDocument doc;
    if (f.open(QIODevice::ReadOnly)) {
        QJsonParseError err{};
        doc = QJsonDocument::fromJson(f.readAll(), &err);
        if (doc.isNull())
            reason = QStringLiteral("%1 at offset %2").arg(err.errorString()).arg(err.offset);
        else if (!doc.isObject())
            reason = QStringLiteral("not a JSON object");
    } else {
        reason = f.errorString();
    }
    f.close();
    if (!reason.isEmpty()) {
        setAside(reason);
        return;
    }
    const QJsonObject root = doc.object();
    for (auto it = root.begin(); it != root.end(); ++it) {
        const bool typedForm = isTypedForm(it.value());
        const QVariant v = typedForm ? decodeTyped(it.value().toObject()) : decodePlain(it.value());
        if (v.isValid()) {
            m_values.insert(it.key(), v);
            if (!typedForm)
                m_plain.insert(it.key(), it.value());
        } else {
            // Perhaps written by a newer version or by hand: written back as it is until set or removed.
            m_unknown.insert(it.key(), it.value());
            qCWarning(lcGeneral, "Preferences: kept a value it does not understand for key %s", qPrintable(it.key()));
        }
    }
}

void JsonPreferences::setAside(const QString &reason)
{
    const QString base = m_path + QStringLiteral(".unreadable-")
        + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddTHHmmss"));
    const QByteArray from = QFile::encodeName(m_path);
    // Never over another file: a name already taken gets a number.
    int error = 0;
    for (int n = 1; n <= 100; ++n) {
        const QString candidate = n == 1 ? base : base + QLatin1Char('-') + QString::number(n);
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, QFile::encodeName(candidate).constData(),
                        RENAME_NOREPLACE)
            == 0) {
            m_quarantined = candidate;
            qCCritical(lcGeneral, "Preferences file could not be read (%s); moved aside to %s", qPrintable(reason),
                       qPrintable(m_quarantined));
            return;
        }
        error = errno;
        if (error != EEXIST)
            break;
    }
    m_frozen = true;
    qCCritical(lcGeneral,
               "Preferences file could not be read (%s) and could not be moved aside (%s); it is left untouched "
               "and changes are not saved",
               qPrintable(reason), std::strerror(error));
}

bool JsonPreferences::save()
{
    if (m_frozen)
        return false;
    QJsonObject root = m_unknown;
    for (auto it = m_values.begin(); it != m_values.end(); ++it)
        root[it.key()] = m_plain.contains(it.key()) ? m_plain.value(it.key()) : encode(it.value());
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    QSaveFile f(m_path);
    if (!f.open(QIODevice::WriteOnly) || f.write(QJsonDocument(root).toJson(QJsonDocument::Indented)) < 0 || !f.commit()) {
        qCCritical(lcGeneral, "Preferences could not be written to %s: %s", qPrintable(m_path),
                   qPrintable(f.errorString()));
        return false;
    }
    QFile::setPermissions(m_path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return true;
}

void JsonPreferences::setValue(const QString &key, const QVariant &value)
{
    const QVariant v = normalized(value);
    if (!v.isValid()) {
        qCWarning(lcGeneral, "Preferences: refused a value of an unsupported type for key %s", qPrintable(key));
        return;
    }
    m_values.insert(key, v);
    m_unknown.remove(key);
    m_plain.remove(key);
    save();
    Q_EMIT valueChanged(key);
}

void JsonPreferences::remove(const QString &key)
{
    const bool understood = m_values.remove(key) > 0;
    const bool kept = m_unknown.contains(key);
    m_unknown.remove(key);
    m_plain.remove(key);
    if (understood || kept)
        save();
    if (understood)
        Q_EMIT valueChanged(key);
}
