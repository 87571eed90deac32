/*
 * Fails every run with "Prompt not found", as there are no prompts to run.
 */
#include "NoCustomShortcutService.h"

namespace {
class NotFound : public LocalizedError {
public:
    QString errorDescription() const override { return QStringLiteral("Prompt not found"); }
};
} // namespace

QCoro::Task<QString> NoCustomShortcutService::executeShortcut(CustomShortcut, QString, std::optional<QString>,
                                                              CancelToken::Ptr)
{
    throw NotFound();
    // Never reached; co_return makes this a coroutine, so the error reaches whoever awaits the
    // task.
    co_return QString();
}
