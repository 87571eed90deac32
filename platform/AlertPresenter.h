#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

struct Alert {
    enum class Style { informational, warning, critical };
    Style style = Style::warning;
    QString message;
    QString informativeText;
    QStringList buttons; // the first is the default
};

// A small dialog of ours in front of everything, awaited as a coroutine: the caller is suspended
// until the user answers; no event loop of its own runs meanwhile.
class AlertPresenter {
public:
    virtual ~AlertPresenter() = default;
    // The index of the chosen button; -1 when the dialog was closed without one.
    virtual QCoro::Task<int> present(Alert alert) = 0;
};
