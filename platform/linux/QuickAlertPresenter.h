#pragma once

#include "platform/AlertPresenter.h"

#include <QObject>
#include <QUrl>

class QQmlEngine;

// What the dialog's view calls when a button is chosen.
class AlertAnswer : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE void choose(int index) { Q_EMIT chosen(index); }
Q_SIGNALS:
    void chosen(int index);
};

// The alert as a small managed window on the application's QML engine, in front and focused;
// closing it by its title bar answers -1.
class QuickAlertPresenter : public AlertPresenter {
public:
    QuickAlertPresenter(QQmlEngine *engine, QUrl view) : m_engine(engine), m_view(std::move(view)) {}
    QCoro::Task<int> present(Alert alert) override;

private:
    QQmlEngine *m_engine;
    QUrl m_view;
};
