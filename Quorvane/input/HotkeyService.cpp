/*
 * Binds slots to system-wide key combinations and runs a slot's callback when its keys are
 * pressed. A slot's combination, callback, live grab, refusal and suspended state sit in separate
 * containers, so it can lose its grab and still know what to grab again. registerHotkey() is the
 * way in for single and grouped changes: it installs the event handler on first need, looks for a
 * clash among our own slots, asks HotKeys for the grab and then drops the old one. A press comes
 * back as an id, which handleHotkeyEvent() maps to a slot and serves on a later turn.
 */
#include "HotkeyService.h"

#include "platform/Log.h"
#include "platform/Platform.h"

#include <algorithm>

HotkeyService::HotkeyService(HotKeys *hotKeys, Preferences *defaults, QObject *parent)
    : QObject(parent), m_hotKeys(hotKeys)
{
    // Only loads the saved combinations; nothing is grabbed until registerHotkey() has a callback
    // for the slot.
    for (HotkeyType slot : Hotkey::builtInTypes())
        m_shortcuts[slot] = KeyboardShortcut::load(slot, defaults);
    connect(m_hotKeys, &HotKeys::hotKeyPressed, this, [this](HotKeys::Id id) { handleHotkeyEvent(id.id); });
    connect(m_hotKeys, &HotKeys::registrationsLost, this, &HotkeyService::registrationsLost);
}

HotkeyService::~HotkeyService()
{
    unregisterAll();
}

HotkeyService &HotkeyService::shared()
{
    static HotkeyService *instance =
        new HotkeyService(Platform::current().hotKeys, Platform::current().preferences);
    return *instance;
}

void HotkeyService::installEventHandler()
{
    if (m_handlerInstalled)
        return;
    const qint32 status = m_hotKeys->installHandler();
    // The installed flag stays false on failure, so the next registration tries again.
    if (status != 0) {
        qCCritical(lcHotkey, "Failed to install event handler: %d", int(status));
        throw HotkeyError(HotkeyError::handlerInstallFailed, status);
    }
    m_handlerInstalled = true;
}

void HotkeyService::release(HotkeyType slot)
{
    // Gives up the grab alone: the combination and callback stay, which lets updateShortcuts()
    // release a slot and register it again with an empty callback.
    const auto it = m_hotkeyRefs.find(slot);
    if (it == m_hotkeyRefs.end())
        return;
    m_hotKeys->unregisterHotKey(it->second);
    m_hotkeyRefs.erase(it);
    qCInfo(lcHotkey, "Hotkey unregistered: %s", Hotkey::name(slot));
}

void HotkeyService::fail(HotkeyType slot, qint32 status)
{
    qCCritical(lcHotkey, "Failed to register %s hotkey: %d", Hotkey::name(slot), int(status));
    throw HotkeyError(HotkeyError::registrationFailed, status);
}

void HotkeyService::setRefused(HotkeyType slot, std::optional<KeyboardShortcut> shortcut)
{
    const auto it = m_refused.find(slot);
    const std::optional<KeyboardShortcut> before =
        it == m_refused.end() ? std::nullopt : std::optional<KeyboardShortcut>(it->second);
    if (before == shortcut)
        return;
    if (shortcut)
        m_refused[slot] = *shortcut;
    else
        m_refused.erase(slot);
    Q_EMIT refusalsChanged();
}

std::optional<KeyboardShortcut> HotkeyService::refusedShortcut(HotkeyType slot) const
{
    const auto it = m_refused.find(slot);
    return it == m_refused.end() ? std::nullopt : std::optional<KeyboardShortcut>(it->second);
}

void HotkeyService::registrationsLost(const QList<HotKeys::Ref> &refs, qint32 status)
{
    // These grabs are reported as lost, so their refs are dropped without unregistering. Slots are
    // gathered first and reported after the loop, because a receiver of refusalsChanged that
    // registers or releases a slot would change the map being walked.
    QList<HotkeyType> lost;
    for (auto it = m_hotkeyRefs.begin(); it != m_hotkeyRefs.end();) {
        if (refs.contains(it->second)) {
            qCCritical(lcHotkey, "Failed to register %s hotkey: %d", Hotkey::name(it->first), int(status));
            lost << it->first;
            it = m_hotkeyRefs.erase(it);
        } else {
            ++it;
        }
    }
    for (HotkeyType slot : std::as_const(lost))
        setRefused(slot, shortcut(slot));
    if (!lost.isEmpty() && m_lostHandler)
        m_lostHandler(lost, HotkeyError(HotkeyError::registrationFailed, status));
}

std::optional<HotkeyType> HotkeyService::heldBy(const KeyboardShortcut &shortcut, HotkeyType except) const
{
    // Only registered slots count; a combination merely remembered for a slot without a
    // registration blocks nobody.
    for (HotkeyType other : Hotkey::allTypes()) {
        if (other == except || !isRegistered(other))
            continue;
        const auto it = m_shortcuts.find(other);
        if (it != m_shortcuts.end() && it->second == shortcut)
            return other;
    }
    return std::nullopt;
}

void HotkeyService::registerHotkey(HotkeyType slot, const KeyboardShortcut &shortcut, Callback callback)
{
    // An empty callback means keep the bound one; this is how the update methods change only the
    // key.
    if (callback)
        m_callbacks[slot] = std::move(callback);
    if (!m_callbacks.count(slot)) {
        // No press could be served: keep the combination for when an action is bound, grab nothing.
        m_shortcuts[slot] = shortcut;
        return;
    }
    const bool live = m_hotkeyRefs.count(slot) > 0;
    const bool waiting = m_suspended.count(slot) > 0;
    if (!(live && m_shortcuts[slot] == shortcut)) {
        installEventHandler();
        // Checked before anything is released: a refusal leaves the slot with the key it had.
        // (The system would accept the same combination twice and drop both on one release.)
        if (const std::optional<HotkeyType> owner = heldBy(shortcut, slot)) {
            qCCritical(lcHotkey, "Failed to register %s hotkey: %d", Hotkey::name(slot),
                       int(HotKeys::statusAlreadyRegistered));
            setRefused(slot, shortcut);
            throw HotkeyError(HotkeyError::registrationFailed, HotKeys::statusAlreadyRegistered, owner);
        }
        // The new key is grabbed while the old one is still held, so a failure does not cost a
        // live slot its key; release(slot) lets the old one go once the new ref is in hand.
        const HotKeys::Result result =
            m_hotKeys->registerHotKey(shortcut.keyCode, shortcut.modifiers, {Hotkey::signature, Hotkey::rawValue(slot)});
        if (result.status != 0 || result.ref == 0) {
            if (result.ref != 0)
                m_hotKeys->unregisterHotKey(result.ref);
            // A slot without a key of its own remembers what was asked for, so a later update retries it.
            if (!live && !waiting)
                m_shortcuts[slot] = shortcut;
            setRefused(slot, shortcut);
            // fail() always throws, so the lines below run only for a grab that succeeded.
            fail(slot, result.status);
        }
        // A registration made while suspended is a real one: it is no longer waiting for the resume.
        m_suspended.erase(slot);
        release(slot);
        m_hotkeyRefs[slot] = result.ref;
    }
    m_shortcuts[slot] = shortcut;
    setRefused(slot, std::nullopt);
    qCInfo(lcHotkey, "Global hotkey registered successfully: %s (%s)", Hotkey::name(slot),
           logText(shortcut.displayString()).constData());
}

QList<QPair<HotkeyType, HotkeyError>> HotkeyServiceProtocol::updateShortcuts(const QList<QPair<HotkeyType, KeyboardShortcut>> &changes)
{
    // Applies the changes one by one, in list order, and goes on past refusals; slots that swap
    // keys need HotkeyService's own version, which releases them first.
    QList<QPair<HotkeyType, HotkeyError>> refused;
    for (const auto &[slot, shortcut] : changes) {
        try {
            updateShortcut(slot, shortcut);
        } catch (const HotkeyError &e) {
            refused << qMakePair(slot, e);
        }
    }
    return refused;
}

QList<QPair<HotkeyType, HotkeyError>> HotkeyService::updateShortcuts(const QList<QPair<HotkeyType, KeyboardShortcut>> &changes)
{
    // Every moving slot lets go first, so a combination one of them gives up is free for another
    // whatever the order of the list.
    std::map<HotkeyType, KeyboardShortcut> before;
    for (const auto &[slot, shortcut] : changes) {
        // Swap, with slot A on K1 and B on K2: both are released here, then A gets K2 and B gets
        // K1. Without this, heldBy() would refuse A, as B still holds K2. The old keys are copied
        // because registerHotkey() overwrites the stored combination of a released slot when the
        // system refuses the new one.
        if (m_hotkeyRefs.count(slot) && m_shortcuts[slot] != shortcut) {
            before[slot] = m_shortcuts[slot];
            release(slot);
        }
    }
    QList<QPair<HotkeyType, HotkeyError>> refused;
    for (const auto &[slot, shortcut] : changes) {
        try {
            registerHotkey(slot, shortcut, {});
        } catch (const HotkeyError &e) {
            refused << qMakePair(slot, e);
        }
    }
    if (refused.isEmpty())
        return refused;
    // A refused slot takes its old key back; when another slot now holds it, nothing moves at all.
    bool restored = true;
    // Say A goes from K1 to K2 and B from K2 to K3, and K3 is refused. B asks for K2 back, but A
    // has it now, so restored turns false; both are then released and go back to K1 and K2.
    for (const auto &[slot, error] : std::as_const(refused)) {
        const auto old = before.find(slot);
        if (old == before.end())
            continue;
        try {
            registerHotkey(slot, old->second, {});
        } catch (const HotkeyError &) {
            restored = false;
        }
    }
    if (restored)
        return refused;
    for (const auto &[slot, shortcut] : before)
        release(slot);
    QList<QPair<HotkeyType, HotkeyError>> all;
    for (const auto &[slot, shortcut] : changes) {
        const auto old = before.find(slot);
        if (old != before.end()) {
            try {
                registerHotkey(slot, old->second, {});
            } catch (const HotkeyError &) {
                // the set held together a moment ago; the log says which slot the system refused now
            }
        }
        // Every slot in the list is reported; one without an error of its own gets the first
        // refusal's, so A above carries B's.
        const auto own = std::find_if(refused.cbegin(), refused.cend(), [&](const auto &r) { return r.first == slot; });
        all << qMakePair(slot, own != refused.cend() ? own->second : refused.first().second);
    }
    return all;
}

void HotkeyService::unregisterHotkey(HotkeyType slot)
{
    setRefused(slot, std::nullopt);
    if (!isRegistered(slot))
        return;
    m_suspended.erase(slot);
    release(slot);
    // The combination stays in m_shortcuts but the callback goes, so registering the slot again
    // takes a new callback.
    m_callbacks.erase(slot);
}

void HotkeyService::updateShortcut(HotkeyType slot, const KeyboardShortcut &shortcut)
{
    registerHotkey(slot, shortcut, {});
}

void HotkeyService::unregisterAll()
{
    for (HotkeyType slot : Hotkey::allTypes())
        unregisterHotkey(slot);
    // Removed last, once every slot has let its hot key go; the next registration installs it
    // again.
    if (m_handlerInstalled) {
        m_hotKeys->removeHandler();
        m_handlerInstalled = false;
    }
    qCInfo(lcHotkey, "All global hotkeys unregistered");
}

KeyboardShortcut HotkeyService::shortcut(HotkeyType slot) const
{
    const auto it = m_shortcuts.find(slot);
    return it == m_shortcuts.end() ? KeyboardShortcut{} : it->second;
}

QString HotkeyService::label(const KeyboardShortcut &shortcut) const
{
    return labelParts(shortcut).join(u'+');
}

QStringList HotkeyService::labelParts(const KeyboardShortcut &shortcut) const
{
    // Parts come in a fixed order, modifiers first: cmdKey and shiftKey with the key label C give
    // Ctrl, Shift, C, which label() joins to Ctrl+Shift+C.
    QStringList parts;
    if (shortcut.modifiers & KeyboardShortcut::controlKey)
        parts << QStringLiteral("Super");
    if (shortcut.modifiers & KeyboardShortcut::cmdKey)
        parts << QStringLiteral("Ctrl");
    if (shortcut.modifiers & KeyboardShortcut::optionKey)
        parts << QStringLiteral("Alt");
    if (shortcut.modifiers & KeyboardShortcut::shiftKey)
        parts << QStringLiteral("Shift");
    QString key = m_hotKeys->keyLabel(shortcut.keyCode);
    if (key.isEmpty()) {
        static const QHash<QString, QString> words = {
            {QStringLiteral("↩"), QStringLiteral("Return")}, {QStringLiteral("⇥"), QStringLiteral("Tab")},
            {QStringLiteral("⌫"), QStringLiteral("Backspace")}, {QStringLiteral("⎋"), QStringLiteral("Esc")},
            {QStringLiteral("←"), QStringLiteral("Left")},     {QStringLiteral("→"), QStringLiteral("Right")},
            {QStringLiteral("↑"), QStringLiteral("Up")},       {QStringLiteral("↓"), QStringLiteral("Down")},
        };
        const QString name = KeyboardShortcut::keyName(shortcut.keyCode).value_or(QString());
        // A name outside the table is shown as it is; an unknown key stays empty and adds no part.
        key = words.value(name, name);
    }
    if (!key.isEmpty())
        parts << key;
    return parts;
}

void HotkeyService::suspendGrabs()
{
    // Calls nest: only the first suspend releases the grabs, and only the matching last resume
    // takes them back.
    if (m_suspendDepth++ > 0)
        return;
    for (const auto &[slot, ref] : m_hotkeyRefs) {
        m_hotKeys->unregisterHotKey(ref);
        m_suspended.insert(slot);
    }
    m_hotkeyRefs.clear();
    qCInfo(lcHotkey, "Global hotkeys suspended");
}

void HotkeyService::resumeGrabs()
{
    if (m_suspendDepth == 0 || --m_suspendDepth > 0)
        return;
    // A slot refused below ends up neither waiting nor live, but keeps its combination and
    // callback, so a later update can register it.
    const std::set<HotkeyType> waiting = std::exchange(m_suspended, {});
    for (HotkeyType slot : waiting) {
        const KeyboardShortcut shortcut = m_shortcuts[slot];
        const HotKeys::Result result =
            m_hotKeys->registerHotKey(shortcut.keyCode, shortcut.modifiers, {Hotkey::signature, Hotkey::rawValue(slot)});
        if (result.status != 0 || result.ref == 0) {
            qCCritical(lcHotkey, "Failed to register %s hotkey: %d", Hotkey::name(slot), int(result.status));
            // No throw here: one refused slot must not keep the others from getting their keys
            // back.
            setRefused(slot, shortcut);
            continue;
        }
        m_hotkeyRefs[slot] = result.ref;
    }
    qCInfo(lcHotkey, "Global hotkeys resumed");
}

void HotkeyService::handleHotkeyEvent(quint32 id)
{
    // The id is the slot's raw value, as passed to registerHotKey().
    const auto slot = Hotkey::fromRawValue(id);
    if (!slot) {
        qCCritical(lcHotkey, "Unknown hotkey ID: %u", unsigned(id));
        return;
    }
    qCDebug(lcHotkey, "Hotkey triggered: %s", Hotkey::name(*slot));
    // Runs on a later turn, and only if the slot still has its hot key and a callback then.
    QMetaObject::invokeMethod(
        this,
        [this, slot = *slot] {
            if (!isRegistered(slot))
                return;
            const auto it = m_callbacks.find(slot);
            if (it == m_callbacks.end() || !it->second)
                return;
            const Callback callback = it->second; // it may re-register its own slot
            callback();
        },
        Qt::QueuedConnection);
}
