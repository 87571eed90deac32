#pragma once

#include "Backend.h"

namespace standin {

// The "custom_shortcuts" table (/rest/v1/custom_shortcuts) and the AI proxy's "/api/custom-shortcut".
bool createCustomShortcutTables(sqlite3 *db);
void installCustomShortcuts(Server &server, std::shared_ptr<BackendContext> context);

} // namespace standin
