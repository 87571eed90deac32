#pragma once

#include "CustomShortcutServiceProtocol.h"
#include "platform/LocalizedError.h"

// Stands in until prompts are stored in the account: holds no prompts, so no prompt hot keys exist.
class NoCustomShortcutService : public CustomShortcutServiceProtocol {
public:
    QList<CustomShortcut> shortcuts() const override { return {}; }
    QCoro::Task<void> fetchShortcuts() override { co_return; }
    QCoro::Task<QString> executeShortcut(CustomShortcut, QString, std::optional<QString>, CancelToken::Ptr) override;
};
