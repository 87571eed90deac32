#include "FakePreferences.h"

void FakePreferences::setValue(const QString &key, const QVariant &value)
{
    const QVariant v = normalized(value);
    if (!v.isValid()) {
        qWarning("FakePreferences: unsupported type for key %s", qPrintable(key));
        return;
    }
    m_values.insert(key, v);
    ++writeCount;
    Q_EMIT valueChanged(key);
}

void FakePreferences::remove(const QString &key)
{
    if (m_values.remove(key))
        Q_EMIT valueChanged(key);
}
