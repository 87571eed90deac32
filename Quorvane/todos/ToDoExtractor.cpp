#include "ToDoExtractor.h"

QCoro::Task<QList<ExtractedTodoItem>> FreshClientToDoExtractor::extractTodos(QString text, CancelToken::Ptr cancel)
{
    // The client lives until its call has ended.
    const std::unique_ptr<AIClient> client = AIClient::makeExtractionClient(m_tokenStore, m_session);
    QList<ExtractedTodoItem> items = co_await client->extractTodos(text, cancel);
    co_return items;
}
