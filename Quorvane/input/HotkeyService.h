#pragma once

#include "HotkeyError.h"
#include "HotkeyType.h"
#include "KeyboardShortcut.h"
#include "platform/HotKeys.h"

#include <QList>
#include <QPair>
#include <QObject>
#include <QStringList>
#include <functional>
#include <map>
#include <set>

class Preferences;

// What the app model and the settings model need of the hot keys.
class HotkeyServiceProtocol {
public:
    using Callback = std::function<void()>;
    // Slots whose hot keys the system took away outside any call, and why.
    using LostHandler = std::function<void(const QList<HotkeyType> &lostSlots, const HotkeyError &error)>;
    virtual ~HotkeyServiceProtocol() = default;

    virtual void registerHotkey(HotkeyType slot, const KeyboardShortcut &shortcut, Callback callback) = 0;
    virtual void unregisterHotkey(HotkeyType slot) = 0;
    virtual void updateShortcut(HotkeyType slot, const KeyboardShortcut &shortcut) = 0;
    virtual bool isRegistered(HotkeyType slot) const = 0;
    virtual void setLostHandler(LostHandler) {}
    // Several updates as one: returns the refused slots and why (each keeps its old key).
    virtual QList<QPair<HotkeyType, HotkeyError>> updateShortcuts(const QList<QPair<HotkeyType, KeyboardShortcut>> &changes);
};

// System-wide hot keys, one per slot. Each press runs the slot's callback on a later turn of the
// event loop. A slot's callback is kept apart from its registration: a refused registration
// leaves the callback in place, so a later update registers again (or reports why it can't).
class HotkeyService : public QObject, public HotkeyServiceProtocol {
    Q_OBJECT
public:
    HotkeyService(HotKeys *hotKeys, Preferences *defaults, QObject *parent = nullptr);
    ~HotkeyService() override;
    static HotkeyService &shared();

    // Throws HotkeyError. Re-registering a live slot with the combination it already has keeps
    // the system registration and only takes the new callback. Without a callback (given now or
    // before) nothing is grabbed: the combination is only recorded. A refusal (another slot of
    // ours has the combination, or the system will not grab it) leaves the slot's old key working.
    void registerHotkey(HotkeyType slot, const KeyboardShortcut &shortcut, Callback callback) override;
    void unregisterHotkey(HotkeyType slot) override;
    // Registers the new combination for a slot that has a callback; throws HotkeyError. A slot
    // without one only records the combination: nothing is grabbed that no press could serve.
    void updateShortcut(HotkeyType slot, const KeyboardShortcut &shortcut) override;
    // Independent of the order of changes: every moving slot lets go of its key before any takes its
    // new one. A refused slot keeps its old key; when that key went to another slot of the list,
    // every slot of the list keeps its old key and all are reported refused.
    QList<QPair<HotkeyType, HotkeyError>> updateShortcuts(const QList<QPair<HotkeyType, KeyboardShortcut>> &changes) override;
    bool isRegistered(HotkeyType slot) const override
    {
        return m_hotkeyRefs.count(slot) > 0 || m_suspended.count(slot) > 0;
    }
    void unregisterAll();
    // A lost slot reports itself not registered and keeps its callback, so an update registers it again.
    void setLostHandler(LostHandler handler) override { m_lostHandler = std::move(handler); }

    // The slot's last recorded shortcut (built-in slots start from the stored ones).
    KeyboardShortcut shortcut(HotkeyType slot) const;
    // The label the desktop's own settings would show: "Super+G", "Super+Ctrl+A".
    QString label(const KeyboardShortcut &shortcut) const;
    // The same label's parts, one per key cap: "Super", "G".
    QStringList labelParts(const KeyboardShortcut &shortcut) const;
    HotKeys *hotKeys() const { return m_hotKeys; }
    Q_INVOKABLE QString label(quint32 keyCode, quint32 modifiers) const { return label(KeyboardShortcut{keyCode, modifiers}); }

    // The combination the slot was last refused (by the system, or because another slot of ours has
    // it, or taken away later), until the slot registers again or is unregistered.
    std::optional<KeyboardShortcut> refusedShortcut(HotkeyType slot) const;

    void handleHotkeyEvent(quint32 id);

    // While a shortcut recorder listens, our own grabs would take its key presses: suspending
    // gives up the system registrations (slots, shortcuts and callbacks stay), resuming takes
    // them again. Nested suspends resume on the last resume.
    void suspendGrabs();
    void resumeGrabs();
    bool grabsSuspended() const { return m_suspendDepth > 0; }

Q_SIGNALS:
    void refusalsChanged();

private:
    void setRefused(HotkeyType slot, std::optional<KeyboardShortcut> shortcut);
    void installEventHandler();
    void release(HotkeyType slot);
    // The other registered slot (live or suspended) that has this combination.
    std::optional<HotkeyType> heldBy(const KeyboardShortcut &shortcut, HotkeyType except) const;
    [[noreturn]] void fail(HotkeyType slot, qint32 status);
    void registrationsLost(const QList<HotKeys::Ref> &refs, qint32 status);

    HotKeys *m_hotKeys;
    bool m_handlerInstalled = false;
    std::map<HotkeyType, HotKeys::Ref> m_hotkeyRefs;
    std::map<HotkeyType, Callback> m_callbacks;
    std::map<HotkeyType, KeyboardShortcut> m_shortcuts;
    LostHandler m_lostHandler;
    int m_suspendDepth = 0;
    std::set<HotkeyType> m_suspended;
    std::map<HotkeyType, KeyboardShortcut> m_refused;
};
