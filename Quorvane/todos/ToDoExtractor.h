#pragma once

#include "ai/AIClient.h"

class TokenStoreProtocol;
class TokenRefresher;

// Finds the to-dos in a text through the AI proxy.
class ToDoExtractor {
public:
    virtual ~ToDoExtractor() = default;
    // Throws AIClientError (or NetworkError, CancelledError) like the AI client.
    virtual QCoro::Task<QList<ExtractedTodoItem>> extractTodos(QString text, CancelToken::Ptr cancel) = 0;
};

// Each extraction on a client of its own, so its request is not paced behind the shared client's;
// the client borrows the session owner's token and asks it to renew after a 401.
class FreshClientToDoExtractor : public ToDoExtractor {
public:
    FreshClientToDoExtractor(TokenStoreProtocol *tokenStore, TokenRefresher *session)
        : m_tokenStore(tokenStore), m_session(session)
    {
    }
    QCoro::Task<QList<ExtractedTodoItem>> extractTodos(QString text, CancelToken::Ptr cancel) override;

private:
    TokenStoreProtocol *m_tokenStore;
    TokenRefresher *m_session;
};
