#pragma once

#include "net/Http.h"

#include <deque>
#include <functional>
#include <variant>
#include <vector>

// A transport for unit tests: records every request that passed the URL policy and answers from a
// script (in order), then from the handler, then with 404. Answers arrive without a real network;
// a held answer waits until release() (or the call's CancelToken, which throws cancelled).
class FakeHttpTransport final : public HttpTransport {
public:
    using Answer = std::variant<HttpResponse, NetworkError>;
    using Handler = std::function<Answer(const HttpRequest &)>;

    // Queues answers for the next requests, whatever their URL.
    void respond(HttpResponse response) { m_script.push_back({std::move(response), false}); }
    void respondJson(int status, const QJsonObject &object) { respond(HttpResponse::withJson(status, object)); }
    void respondJson(int status, const QJsonArray &array) { respond(HttpResponse::withJson(status, array)); }
    void fail(NetworkError::Kind kind) { m_script.push_back({NetworkError(kind), false}); }
    // The next request waits until release(), then gets this answer.
    void hold(Answer answer) { m_script.push_back({std::move(answer), true}); }
    void release();
    int heldCount() const { return m_held; }

    // Answers requests the script does not cover.
    Handler handler;

    std::vector<HttpRequest> requests;
    const HttpRequest &lastRequest() const { return requests.back(); }

protected:
    QCoro::Task<HttpResponse> perform(HttpRequest request, CancelToken::Ptr cancel) override;

private:
    struct Step {
        Answer answer;
        bool held;
    };
    std::deque<Step> m_script;
    int m_held = 0;
    CancelToken::Ptr m_release = CancelToken::create();
};
