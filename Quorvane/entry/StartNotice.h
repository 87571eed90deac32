#pragma once

#include "platform/AlertPresenter.h"

// A start that could not read the settings file runs on the default settings. Signed out, the
// sign-in screen says so; signed in, nothing would, so this window does, once.
namespace StartNotice {
// The window for what the settings store says happened (where the unreadable file went).
Alert settingsUnreadable(const QString &notice);
} // namespace StartNotice
