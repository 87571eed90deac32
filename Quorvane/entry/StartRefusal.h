#pragma once

#include "platform/AlertPresenter.h"

// A start that gives up says why on standard error and in a window as well: started from the
// desktop's menu there is no terminal to read it on. The start still fails once the window closes.
namespace StartRefusal {
// The window for a reason: what happened and what to do, as sentences.
Alert alert(const QString &reason);
// Shows the window; resumes once it is closed (its button, Return, Escape or its title bar).
QCoro::Task<void> show(AlertPresenter &alerts, QString reason);
} // namespace StartRefusal
