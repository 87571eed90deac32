#pragma once

#include "CustomShortcut.h"
#include "platform/CancelToken.h"

#include <QList>
#include <QObject>
#include <QCoro/QCoroTask>
#include <functional>
#include <optional>

// What the app model needs of the custom-prompt service.
class CustomShortcutServiceProtocol {
public:
    virtual ~CustomShortcutServiceProtocol() = default;
    // In the order the service holds them; empty until the first successful fetch.
    virtual QList<CustomShortcut> shortcuts() const = 0;
    // Never throws: a failed fetch leaves the list as it was.
    virtual QCoro::Task<void> fetchShortcuts() = 0;
    // Runs the prompt on the text; returns the result text. Throws LocalizedError.
    virtual QCoro::Task<QString> executeShortcut(CustomShortcut shortcut, QString text,
                                                 std::optional<QString> languagePhrase,
                                                 CancelToken::Ptr cancel = {}) = 0;
    // Forgets the held list when the session ends (observers hear it as a fetch of nothing); a fetch
    // still under way is dropped.
    virtual void clear() {}
    // Calls fn, while context lives, each time a fetch has replaced the held list. (Creates,
    // updates and deletes post "customShortcutsDidChange" instead.)
    virtual void observeFetches(QObject *context, std::function<void()> fn)
    {
        Q_UNUSED(context);
        Q_UNUSED(fn);
    }
};
