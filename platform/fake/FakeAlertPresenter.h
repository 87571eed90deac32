#pragma once

#include "platform/AlertPresenter.h"

#include <QList>
#include <QObject>
#include <QCoro/QCoroSignal>

// Records each alert; answers with `answer`, or, while `hold` is set, when answer(index) is called.
class FakeAlertPresenter : public QObject, public AlertPresenter {
    Q_OBJECT
public:
    QCoro::Task<int> present(Alert alert) override
    {
        shown << alert;
        if (!hold)
            co_return answer;
        ++open;
        const std::optional<int> chosen = co_await qCoro(this, &FakeAlertPresenter::answered, std::chrono::milliseconds(-1));
        --open;
        co_return chosen.value_or(-1);
    }
    void choose(int index) { Q_EMIT answered(index); }

    QList<Alert> shown;
    int answer = 1;
    bool hold = false;
    int open = 0;

Q_SIGNALS:
    void answered(int index);
};
