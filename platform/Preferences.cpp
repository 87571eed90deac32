#include "Preferences.h"

namespace {
bool isInteger(int t)
{
    return t == QMetaType::Int || t == QMetaType::LongLong || t == QMetaType::UInt || t == QMetaType::ULongLong;
}
} // namespace

std::optional<bool> Preferences::boolValue(const QString &key) const
{
    const QVariant v = value(key);
    if (v.typeId() != QMetaType::Bool)
        return std::nullopt;
    return v.toBool();
}

std::optional<qint64> Preferences::intValue(const QString &key) const
{
    const QVariant v = value(key);
    if (!isInteger(v.typeId()))
        return std::nullopt;
    return v.toLongLong();
}

std::optional<double> Preferences::doubleValue(const QString &key) const
{
    const QVariant v = value(key);
    if (v.typeId() != QMetaType::Double && !isInteger(v.typeId()))
        return std::nullopt;
    return v.toDouble();
}

std::optional<QString> Preferences::stringValue(const QString &key) const
{
    const QVariant v = value(key);
    if (v.typeId() != QMetaType::QString)
        return std::nullopt;
    return v.toString();
}

std::optional<QStringList> Preferences::stringArray(const QString &key) const
{
    const QVariant v = value(key);
    if (v.typeId() != QMetaType::QStringList)
        return std::nullopt;
    return v.toStringList();
}

std::optional<Preferences::StringMap> Preferences::stringMap(const QString &key) const
{
    const QVariant v = value(key);
    if (v.typeId() != qMetaTypeId<StringMap>())
        return std::nullopt;
    return v.value<StringMap>();
}

std::optional<QByteArray> Preferences::dataValue(const QString &key) const
{
    const QVariant v = value(key);
    if (v.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    return v.toByteArray();
}

QVariant Preferences::normalized(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Double:
    case QMetaType::QString:
    case QMetaType::QStringList:
    case QMetaType::QByteArray:
        return v;
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return QVariant::fromValue<qint64>(v.toLongLong());
    case QMetaType::Float:
        return QVariant(v.toDouble());
    case QMetaType::QVariantList: {
        QStringList out;
        for (const QVariant &e : v.toList()) {
            if (e.typeId() != QMetaType::QString)
                return {};
            out << e.toString();
        }
        return QVariant(out);
    }
    case QMetaType::QVariantMap: {
        StringMap out;
        const QVariantMap m = v.toMap();
        for (auto it = m.begin(); it != m.end(); ++it) {
            if (it.value().typeId() != QMetaType::QString)
                return {};
            out.insert(it.key(), it.value().toString());
        }
        return QVariant::fromValue(out);
    }
    default:
        if (v.typeId() == qMetaTypeId<StringMap>())
            return v;
        return {};
    }
}
