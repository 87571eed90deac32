/*
 * Reads stored settings by type and brings values to the types the store keeps. Each typed getter
 * fetches through typed(), which passes on a value only if its type is accepted, and turns an
 * invalid result into nullopt. The storage itself lies behind the virtual value() and setValue().
 * Reads share a set of keys already reported for a wrong type, which valueChanged clears key by
 * key.
 */
#include "Preferences.h"

#include "Log.h"

namespace {
bool isInteger(int t)
{
    return t == QMetaType::Int || t == QMetaType::LongLong || t == QMetaType::UInt || t == QMetaType::ULongLong;
}
} // namespace

Preferences::Preferences()
{
    // A changed key may be reported again, since its new value may be wrong in another way. This
    // relies on valueChanged being emitted for the change.
    connect(this, &Preferences::valueChanged, this, [this](const QString &key) { m_reportedWrongType.remove(key); });
}

QVariant Preferences::typed(const QString &key, bool (*accepts)(int typeId), const char *wanted) const
{
    const QVariant v = value(key);
    // An absent key returns here too, so it is never logged. The type id is compared rather than
    // trying a conversion: the string "5" read through intValue() is a mismatch, although QVariant
    // could convert it.
    if (!v.isValid() || accepts(v.typeId()))
        return v;
    // Written by hand, most likely: say so rather than quietly acting on the default.
    if (!m_reportedWrongType.contains(key)) {
        // Marked before logging, so repeated reads of the same bad value give one warning. The set
        // is mutable because the getters are const.
        m_reportedWrongType.insert(key);
        qCWarning(lcGeneral,
                  "Preferences: %s holds a value of type %s where one of type %s is expected; it is ignored and kept as it is",
                  qPrintable(key), qPrintable(typeName(v)), wanted);
    }
    return {};
}

std::optional<bool> Preferences::boolValue(const QString &key) const
{
    const QVariant v = typed(key, [](int t) { return t == QMetaType::Bool; }, "bool");
    if (!v.isValid())
        return std::nullopt;
    return v.toBool();
}

std::optional<qint64> Preferences::intValue(const QString &key) const
{
    // Bool and double are not accepted: a stored 3.0 gives nullopt here, while an integer 3 read
    // through doubleValue() gives 3.0.
    const QVariant v = typed(key, isInteger, "int");
    if (!v.isValid())
        return std::nullopt;
    return v.toLongLong();
}

std::optional<double> Preferences::doubleValue(const QString &key) const
{
    const QVariant v = typed(key, [](int t) { return t == QMetaType::Double || isInteger(t); }, "double");
    if (!v.isValid())
        return std::nullopt;
    return v.toDouble();
}

std::optional<QString> Preferences::stringValue(const QString &key) const
{
    const QVariant v = typed(key, [](int t) { return t == QMetaType::QString; }, "string");
    if (!v.isValid())
        return std::nullopt;
    return v.toString();
}

std::optional<QStringList> Preferences::stringArray(const QString &key) const
{
    const QVariant v = typed(key, [](int t) { return t == QMetaType::QStringList; }, "array");
    if (!v.isValid())
        return std::nullopt;
    return v.toStringList();
}

std::optional<Preferences::StringMap> Preferences::stringMap(const QString &key) const
{
    const QVariant v = typed(key, [](int t) { return t == qMetaTypeId<StringMap>(); }, "map");
    if (!v.isValid())
        return std::nullopt;
    return v.value<StringMap>();
}

std::optional<QByteArray> Preferences::dataValue(const QString &key) const
{
    const QVariant v = typed(key, [](int t) { return t == QMetaType::QByteArray; }, "data");
    if (!v.isValid())
        return std::nullopt;
    return v.toByteArray();
}

QString Preferences::typeName(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Bool: return QStringLiteral("bool");
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong: return QStringLiteral("int");
    case QMetaType::Double: return QStringLiteral("double");
    case QMetaType::QString: return QStringLiteral("string");
    case QMetaType::QStringList: return QStringLiteral("array");
    case QMetaType::QByteArray: return QStringLiteral("data");
    // StringMap gets its type id at run time, so it cannot be a case label. Other types fall back
    // to Qt's own name for them.
    default: return v.typeId() == qMetaTypeId<StringMap>() ? QStringLiteral("map") : QString::fromLatin1(v.typeName());
    }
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
        // All integer widths become qint64, so an int 5 and an unsigned 5 end up as the same
        // stored type.
        return QVariant::fromValue<qint64>(v.toLongLong());
    case QMetaType::Float:
        return QVariant(v.toDouble());
    case QMetaType::QVariantList: {
        QStringList out;
        // A list is taken whole or not at all: "a", "b" becomes a string list, but "a", 1 gives
        // invalid rather than losing or converting the 1. An empty list passes as an empty string
        // list.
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
        // The same rule as for lists: one value that is not a string makes the whole map invalid.
        for (auto it = m.begin(); it != m.end(); ++it) {
            if (it.value().typeId() != QMetaType::QString)
                return {};
            out.insert(it.key(), it.value().toString());
        }
        return QVariant::fromValue(out);
    }
    default:
        // Already in stored form, so normalising a value twice changes nothing.
        if (v.typeId() == qMetaTypeId<StringMap>())
            return v;
        return {};
    }
}
