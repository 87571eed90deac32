/*
 * Holds registrations in a map from ref to key code, modifiers and id. Registering adds an entry
 * under a fresh ref unless the combination is refused, and press() finds the combination and emits
 * its id. Only press() needs the handler installed.
 */
#include "FakeHotKeys.h"

namespace {
QString combo(quint32 keyCode, quint32 modifiers)
{
    return QStringLiteral("%1/%2").arg(keyCode).arg(modifiers);
}
} // namespace

qint32 FakeHotKeys::installHandler()
{
    if (installStatus == 0)
        handlerInstalled = true;
    return installStatus;
}

HotKeys::Result FakeHotKeys::registerHotKey(quint32 keyCode, quint32 modifiers, Id id)
{
    calls << QStringLiteral("register:") + combo(keyCode, modifiers);
    // A refused attempt has been logged by now; it returns its status with ref 0, while real refs
    // count up from 1.
    if (const auto it = refused.constFind({keyCode, modifiers}); it != refused.constEnd())
        return {*it, 0};
    const Ref ref = m_next++;
    live.insert(ref, {keyCode, modifiers, id});
    return {0, ref};
}

void FakeHotKeys::unregisterHotKey(Ref ref)
{
    const auto it = live.find(ref);
    // An unknown ref, such as one already taken by lose(), is ignored and not logged.
    if (it == live.end())
        return;
    calls << QStringLiteral("unregister:") + combo(it->keyCode, it->modifiers);
    live.erase(it);
}

bool FakeHotKeys::isRegistered(quint32 keyCode, quint32 modifiers) const
{
    for (const auto &r : live) {
        if (r.keyCode == keyCode && r.modifiers == modifiers)
            return true;
    }
    return false;
}

bool FakeHotKeys::press(quint32 keyCode, quint32 modifiers)
{
    if (!handlerInstalled)
        return false;
    for (const auto &r : std::as_const(live)) {
        if (r.keyCode == keyCode && r.modifiers == modifiers) {
            Q_EMIT hotKeyPressed(r.id);
            // Leaving at once means the loop never resumes over a map that a slot may have
            // changed.
            return true;
        }
    }
    return false;
}

void FakeHotKeys::lose(const QList<QPair<quint32, quint32>> &combinations, qint32 status)
{
    QList<Ref> lost;
    for (auto it = live.begin(); it != live.end();) {
        if (combinations.contains(qMakePair(it->keyCode, it->modifiers))) {
            lost << it.key();
            it = live.erase(it);
        } else {
            ++it;
        }
    }
    // Emitted once, after the erasing, so slots find the entries gone and can register anew.
    if (!lost.isEmpty())
        Q_EMIT registrationsLost(lost, status);
}
