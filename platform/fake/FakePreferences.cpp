/*
 * Holds settings in a value map beside a set of unreadable keys, moving a key out of one when it
 * enters the other. Marking a key unreadable emits no valueChanged.
 */
#include "FakePreferences.h"

void FakePreferences::setValue(const QString &key, const QVariant &value)
{
    // An unsupported type leaves the key's previous entry in place.
    const QVariant v = normalized(value);
    if (!v.isValid()) {
        qWarning("FakePreferences: unsupported type for key %s", qPrintable(key));
        return;
    }
    m_values.insert(key, v);
    m_unreadable.remove(key);
    ++writeCount;
    Q_EMIT valueChanged(key);
}

void FakePreferences::setUnreadable(const QString &key)
{
    m_values.remove(key);
    m_unreadable.insert(key);
}

void FakePreferences::remove(const QString &key)
{
    m_unreadable.remove(key);
    if (m_values.remove(key))
        Q_EMIT valueChanged(key);
}
