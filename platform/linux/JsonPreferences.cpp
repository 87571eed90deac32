/*
 * Holds the settings in two maps and mirrors them to one JSON document. The constructor runs
 * load(), which decodes each member into m_values and puts the source text of plain or undecodable
 * members into m_kept. setValue() and remove() change the maps first, then save() writes the whole
 * document again from both, with m_kept taking precedence. When the file cannot be read,
 * setAside() either renames it, which frees the path for the next save, or sets m_frozen, which
 * makes each later save() return without writing.
 */
#include "JsonPreferences.h"
#include "RegularFile.h"
#include "platform/Log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>

namespace {

// The default branch takes whatever is left to be a StringMap, so a new value type needs its own
// case here and a matching one in decodeTyped().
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
        // Base64 is plain ASCII, so Latin-1 carries it unchanged both ways.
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

// The named type and the JSON kind must agree, or the result is invalid and load() keeps the
// entry's text. For example {"type": "int", "value": 5} is refused, because encode() writes
// integers as strings.
QVariant decodeTyped(const QJsonObject &o)
{
    const QString type = o.value(u"type").toString();
    const QJsonValue v = o.value(u"value");
    if (type == u"bool" && v.isBool())
        return QVariant(v.toBool());
    if (type == u"int" && v.isString()) {
        bool ok = false;
        const qint64 n = v.toString().toLongLong(&ok);
        // Text that is no number, or one past the 64-bit range such as "9223372036854775808",
        // leaves ok false.
        return ok ? QVariant::fromValue<qint64>(n) : QVariant();
    }
    if (type == u"double" && v.isDouble())
        return QVariant(v.toDouble());
    if (type == u"string" && v.isString())
        return QVariant(v.toString());
    if (type == u"array" && v.isArray()) {
        QStringList out;
        for (const QJsonValue &e : v.toArray()) {
            // One element of another kind rejects the whole list. Dropping just that element would
            // give readers a shortened list that looks complete.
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
    // toObject() gives an empty object for other kinds, so it may run before the isObject() test.
    // The size matters: {"type": "a", "value": "b"} counts as typed and fails on the unknown type
    // "a", while the same object with a third text member is read as a plain map.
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
        // The bound stays below 2^63 (about 9.22e18), beyond which the cast to qint64 is
        // undefined. So 135 and 135.0 become the integer 135, while 2.5 and 1e19 stay doubles.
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
    // A JSON null ends here: it reads as absent, yet load() keeps its text.
    default:
        return {};
    }
}

// A value's JSON text as QJsonDocument writes it indented, at the depth of the document's members.
QByteArray jsonText(const QJsonValue &value)
{
    if (value.isObject() || value.isArray()) {
        const QJsonDocument doc = value.isObject() ? QJsonDocument(value.toObject()) : QJsonDocument(value.toArray());
        // JSON escapes line breaks inside strings, so each newline found here is layout, and
        // adding four spaces after it shifts only the nesting.
        return doc.toJson(QJsonDocument::Indented).trimmed().replace('\n', "\n    ");
    }
    // QJsonDocument holds only arrays and objects at its top, so a scalar is wrapped in an array
    // and the brackets are cut off again: "[true]" has 6 bytes, and the 4 from index 1 are "true".
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

// Reverses jsonText() for any kind of value by the same wrapping. Text that is empty or holds two
// values, such as "1,2", gives an array of the wrong size and so Undefined.
QJsonValue valueOf(const QByteArray &text)
{
    const QJsonDocument doc = QJsonDocument::fromJson('[' + text + ']');
    return doc.isArray() && doc.array().size() == 1 ? doc.array().at(0) : QJsonValue(QJsonValue::Undefined);
}

// The document: an object of these members (key, value's JSON text), laid out as QJsonDocument does.
QByteArray objectText(const QMap<QString, QByteArray> &members)
{
    QByteArray out = "{\n";
    // QMap iterates in key order, so the members come out sorted whatever their order in the file
    // was. The last one gets no comma, since JSON allows none before the closing brace.
    for (auto it = members.begin(); it != members.end(); ++it)
        out += "    " + jsonText(it.key()) + ": " + it.value() + (std::next(it) == members.end() ? "\n" : ",\n");
    return out + "}\n";
}

// The text of each member's value in a JSON object document, as written (the last of a repeated
// key); empty when the text is not laid out as expected.
QHash<QString, QByteArray> memberTexts(const QByteArray &json)
{
    // load() calls this only after QJsonDocument has accepted the same bytes, so the scan just
    // finds where values begin and end and does not validate them. An empty result is harmless:
    // load() then formats the parsed value instead.
    QHash<QString, QByteArray> out;
    const qsizetype n = json.size();
    qsizetype i = json.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    const auto isSpace = [&] { return json[i] == ' ' || json[i] == '\t' || json[i] == '\n' || json[i] == '\r'; };
    const auto skipSpace = [&] {
        while (i < n && isSpace())
            ++i;
    };
    // Starts on the opening quote and stops just past the closing one.
    const auto skipString = [&] {
        for (++i; i < n; ++i) {
            // The byte after a backslash is skipped, so an escaped quote does not end the string.
            if (json[i] == '\\')
                ++i;
            else if (json[i] == '"') {
                ++i;
                return true;
            }
        }
        return false;
    };
    const auto skipValue = [&] {
        if (i < n && json[i] == '"')
            return skipString();
        if (i < n && json[i] != '{' && json[i] != '[') {
            // A number, true, false or null has no closing mark of its own; it runs up to a
            // separator, a closing bracket or white space.
            while (i < n && json[i] != ',' && json[i] != '}' && json[i] != ']' && !isSpace())
                ++i;
            return true;
        }
        int depth = 0;
        while (i < n) {
            const char c = json[i];
            // Strings are stepped over whole, so brackets inside them do not count. In {"a": "}"}
            // the depth goes to 1 at the first brace and back to 0 only at the last.
            if (c == '"') {
                if (!skipString())
                    return false;
                continue;
            }
            ++i;
            if (c == '{' || c == '[')
                ++depth;
            else if ((c == '}' || c == ']') && --depth == 0)
                return true;
        }
        return false;
    };
    skipSpace();
    if (i >= n || json[i++] != '{')
        return {};
    for (;;) {
        skipSpace();
        if (i < n && json[i] == '}')
            return out;
        const qsizetype keyStart = i;
        if (i >= n || json[i] != '"' || !skipString())
            return {};
        const QString key = valueOf(json.mid(keyStart, i - keyStart)).toString();
        skipSpace();
        if (i >= n || json[i++] != ':')
            return {};
        skipSpace();
        const qsizetype valueStart = i;
        if (!skipValue())
            return {};
        out.insert(key, json.mid(valueStart, i - valueStart));
        skipSpace();
        if (i < n && json[i] == ',')
            ++i;
        else if (i >= n || json[i] != '}')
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
    QString reason;
    const std::optional<QByteArray> read = readRegularFile(m_path, &reason);
    if (!read && reason.isEmpty())
        return; // no file yet
    const QByteArray bytes = read.value_or(QByteArray());
    QJsonDocument doc;
    // A reason already set by the read skips parsing, so read and parse failures share the branch
    // below. An empty file parses to a null document and is set aside too.
    if (reason.isEmpty()) {
        QJsonParseError err{};
        doc = QJsonDocument::fromJson(bytes, &err);
        if (doc.isNull())
            reason = QStringLiteral("%1 at offset %2").arg(err.errorString()).arg(err.offset);
        else if (!doc.isObject())
            reason = QStringLiteral("not a JSON object");
    }
    if (!reason.isEmpty()) {
        setAside(reason);
        return;
    }
    const QJsonObject root = doc.object();
    const QHash<QString, QByteArray> written = memberTexts(bytes);
    for (auto it = root.begin(); it != root.end(); ++it) {
        const bool typedForm = isTypedForm(it.value());
        // A handwritten 135 ends up in both maps, as an integer to read and as text to write back.
        // A well-formed typed entry goes into m_values alone, and one that does not decode into
        // m_kept alone.
        const QVariant v = typedForm ? decodeTyped(it.value().toObject()) : decodePlain(it.value());
        if (v.isValid())
            m_values.insert(it.key(), v);
        else
            qCWarning(lcGeneral, "Preferences: kept a value it does not understand for key %s", qPrintable(it.key()));
        // Written by hand, by a newer version, or not understood: written back as it is, to the byte,
        // until set or removed (a number beyond a double's precision would change if written anew).
        if (!v.isValid() || !typedForm) {
            const QByteArray text = written.value(it.key());
            // The scanned text is used only if it parses back to the value Qt read; otherwise the
            // value is formatted anew.
            m_kept.insert(it.key(), !text.isEmpty() && valueOf(text) == it.value() ? text : jsonText(it.value()));
        }
    }
}

void JsonPreferences::setAside(const QString &reason)
{
    // The new name stays in the same directory, because a rename cannot cross file systems. The
    // time has whole seconds, so two files set aside within one second would share a base name.
    const QString base = m_path + QStringLiteral(".unreadable-")
        + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddTHHmmss"));
    const QByteArray from = QFile::encodeName(m_path);
    // Never over another file: a name already taken gets a number.
    int error = 0;
    // Tries the base name, then -2 up to -100. RENAME_NOREPLACE makes the existence test and the
    // move one step. Only EEXIST leads to another try; a different error would recur with each
    // name.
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
    // Reached after another error or when all 100 names are taken.
    m_frozen = true;
    qCCritical(lcGeneral,
               "Preferences file could not be read (%s) and could not be moved aside (%s); it is left untouched "
               "and changes are not saved",
               qPrintable(reason), std::strerror(error));
}

QString JsonPreferences::unreadableNotice() const
{
    if (!m_quarantined.isEmpty())
        return QStringLiteral("The settings file could not be read, so it was set aside as %1 and Quorvane started "
                              "with the default settings.")
            .arg(m_quarantined);
    if (m_frozen)
        return QStringLiteral("The settings file %1 could not be read, so Quorvane started with the default settings. "
                              "It was left as it is, and settings changed now are not saved.")
            .arg(m_path);
    return {};
}

bool JsonPreferences::save()
{
    if (m_frozen)
        return false;
    // Starting from the kept texts lets them win: a handwritten 1.50 stays 1.50, where encode()
    // would turn it into a typed double.
    QMap<QString, QByteArray> members = m_kept;
    for (auto it = m_values.begin(); it != m_values.end(); ++it) {
        if (!members.contains(it.key()))
            members.insert(it.key(), jsonText(encode(it.value())));
    }
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    if (const std::optional<QString> failure =
            replaceFile(m_path, objectText(members), QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        qCCritical(lcGeneral, "Preferences could not be written to %s: %s", qPrintable(m_path), qPrintable(*failure));
        return false;
    }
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
    // Without this, save() would prefer the old text and the new value would be lost at the next
    // start.
    m_kept.remove(key);
    save();
    // Sent after the maps are updated, so a receiver that calls value() sees the new value. It is
    // sent even if saving failed, since the value holds in memory and the next successful save
    // writes it.
    Q_EMIT valueChanged(key);
}

void JsonPreferences::remove(const QString &key)
{
    const bool understood = m_values.remove(key) > 0;
    const bool kept = m_kept.remove(key) > 0;
    if (understood || kept)
        save();
    // An entry held only as kept text already read as absent, so removing it changes the file but
    // nothing a reader could see.
    if (understood)
        Q_EMIT valueChanged(key);
}
