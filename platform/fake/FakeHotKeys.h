#pragma once

#include "platform/HotKeys.h"

#include <QMap>
#include <QSet>
#include <QStringList>

// Hot keys in memory. Tests refuse combinations, fail the handler, and press what is registered.
class FakeHotKeys : public HotKeys {
    Q_OBJECT
public:
    struct Registration {
        quint32 keyCode;
        quint32 modifiers;
        Id id;
    };

    qint32 installHandler() override;
    void removeHandler() override { handlerInstalled = false; }
    Result registerHotKey(quint32 keyCode, quint32 modifiers, Id id) override;
    void unregisterHotKey(Ref ref) override;
    QString keyLabel(quint32 keyCode) const override { return labels.value(keyCode); }
    std::optional<quint32> keyCodeForNativeKey(quint32 nativeScanCode) const override
    {
        if (const auto it = nativeKeys.constFind(nativeScanCode); it != nativeKeys.constEnd())
            return *it;
        return std::nullopt;
    }

    // Presses and lets go of a combination: delivered only when it is registered. Returns whether it was.
    bool press(quint32 keyCode, quint32 modifiers);
    // Delivers an id as the system would, registered or not.
    void deliver(Id id) { Q_EMIT hotKeyPressed(id); }
    bool isRegistered(quint32 keyCode, quint32 modifiers) const;
    // Takes registrations away as a keyboard change the system could not follow would.
    void lose(const QList<QPair<quint32, quint32>> &combinations, qint32 status);

    qint32 installStatus = 0;           // non-zero: installHandler fails with it
    QMap<QPair<quint32, quint32>, qint32> refused; // (keyCode, modifiers) -> status
    QMap<quint32, QString> labels;
    QMap<quint32, quint32> nativeKeys; // native scan code -> stored key code
    bool handlerInstalled = false;
    QMap<Ref, Registration> live;
    QStringList calls; // "register:5/4096", "unregister:5/4096"

private:
    Ref m_next = 1;
};
