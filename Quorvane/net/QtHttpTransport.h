#pragma once

#include "net/Http.h"

#include <QNetworkAccessManager>
#include <QPointer>

// The real transport: QNetworkAccessManager replies awaited with QCoro on the main thread.
// The whole-exchange limit is a timer started at send; the size cap is checked against
// Content-Length and against every chunk read. Each send borrows the session; the session must
// outlive the sends on it (the shared one lives as long as the application).
// With local listeners set, plain http (this machine only) does not use the session: the session
// keeps connections open and sends later requests down them, whoever holds their far end by then.
// Each such request goes over a connection of its own, vouched for before sending (net/LocalHttp.h),
// same-origin redirects each on a new connection checked again.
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
    QCoro::Task<HttpResponse> performOnSession(HttpRequest request, CancelToken::Ptr cancel);
    QCoro::Task<HttpResponse> performOnOwnConnections(HttpRequest request, CancelToken::Ptr cancel);

    QPointer<QNetworkAccessManager> m_session;
};
