#pragma once

#include "ToDoItem.h"
#include "ai/AIClient.h"

#include <QCoro/QCoroTask>

// What the extract-to-dos action needs of the to-do list.
class ToDoServiceProtocol {
public:
    virtual ~ToDoServiceProtocol() = default;
    // Stores the items as to-dos of one extraction, with their source text (cut to 500
    // characters); the created to-dos in the reply's order. Throws ToDoError, NetworkError or
    // ToDoDecodingError.
    virtual QCoro::Task<QList<ToDoItem>> createTodos(QList<ExtractedTodoItem> items,
                                                     std::optional<QString> sourceText) = 0;
};
