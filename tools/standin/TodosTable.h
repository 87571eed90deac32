#pragma once

#include "Backend.h"

namespace standin {

// The table "todos" (idempotent).
bool createTodosTable(sqlite3 *db);
// Registers /rest/v1/todos: GET, POST, PATCH and DELETE as PostgREST answers them, every verb
// confined to the rows whose user_id is the token's subject.
void installTodosTable(Server &server, std::shared_ptr<BackendContext> context);

} // namespace standin
