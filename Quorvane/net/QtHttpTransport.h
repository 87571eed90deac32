#pragma once

#include "net/Http.h"

#include <QNetworkAccessManager>
#include <QPointer>

// The real transport: QNetworkAccessManager replies awaited with QCoro on the main thread.
// The whole-exchange limit is a timer started at send; the size cap is checked against
// Content-Length and against every chunk read. Each send borrows the session; the session must
// outlive the sends on it (the shared one lives as long as the application).
class QtHttpTransport final : public HttpTransport {
public:
    explicit QtHttpTransport(QNetworkAccessManager *session) : m_session(session) {}

    // The app's one transport over the one network session, created on first use.
    static QtHttpTransport *shared();
    // The session behind shared().
    static QNetworkAccessManager *sharedSession();

    QNetworkAccessManager *session() const { return m_session; }

protected:
    QCoro::Task<HttpResponse> perform(HttpRequest request, CancelToken::Ptr cancel) override;

private:
    QPointer<QNetworkAccessManager> m_session;
};
