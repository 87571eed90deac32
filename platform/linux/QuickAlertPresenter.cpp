/*
 * Shows an alert in a window of its own and suspends the caller until there is an answer.
 * present() hands the view an AlertAnswer, whose chosen signal resumes the coroutine, and
 * CloseWatcher sends -1 through the same object. A view that fails to load gives -1 without being
 * shown.
 */
#include "QuickAlertPresenter.h"

#include "platform/Log.h"

#include <QCoro/QCoroSignal>
#include <QEvent>
#include <QPointer>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>
#include <memory>

namespace {
// Closing the window is an answer too.
class CloseWatcher : public QObject {
public:
    CloseWatcher(AlertAnswer *answer, QObject *parent) : QObject(parent), m_answer(answer) {}
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Close)
            m_answer->choose(-1);
        // The event is only observed: false lets the window go on closing.
        return false;
    }

private:
    // Borrowed from present(), which queues the view, and this watcher with it, for deletion
    // before the answer.
    AlertAnswer *m_answer;
};
} // namespace

QCoro::Task<int> QuickAlertPresenter::present(Alert alert)
{
    auto answer = std::make_unique<AlertAnswer>();
    auto view = std::make_unique<QQuickView>(m_engine, nullptr);
    view->setTitle(alert.message);
    view->setFlags(Qt::Dialog | Qt::WindowStaysOnTopHint);
    view->setResizeMode(QQuickView::SizeViewToRootObject);
    view->setInitialProperties({{QStringLiteral("message"), alert.message},
                                {QStringLiteral("informativeText"), alert.informativeText},
                                {QStringLiteral("buttons"), alert.buttons},
                                {QStringLiteral("warning"), alert.style != Alert::Style::informational},
                                {QStringLiteral("answer"), QVariant::fromValue<QObject *>(answer.get())}});
    view->setSource(m_view);
    if (view->status() != QQuickView::Ready) {
        for (const auto &e : view->errors())
            qCWarning(lcGeneral, "Alert view failed: %s", Log::publicText(e.toString()).constData());
        co_return -1;
    }
    // Owned by the view: it may be the one answering when the coroutine resumes.
    view->installEventFilter(new CloseWatcher(answer.get(), view.get()));
    if (QScreen *screen = view->screen()) {
        // The size comes from the root object, so centring has to wait for setSource(). A 400x200
        // alert on a 1920x1080 area at the origin lands at (760, 440).
        QRect frame(QPoint(), view->size());
        frame.moveCenter(screen->availableGeometry().center());
        view->setPosition(frame.topLeft());
    }
    view->show();
    view->raise();
    view->requestActivate();
    AlertAnswer *source = answer.get();
    // The first answer decides: a later choose() finds nothing waiting.
    const int chosen = co_await qCoro(source, &AlertAnswer::chosen);
    // The answer may come from inside the view's own handlers: both go on a later turn.
    view->hide();
    view.release()->deleteLater();
    answer.release()->deleteLater();
    co_return chosen;
}
