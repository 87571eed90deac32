// Reordering on the Tasks page with a real pointer (XTest through xdotool) in the desktop session,
// among to-dos with and without a due date, against the stand-in's todos table. Every wait is for an
// event, with a generous bound.
#include "QuickViewTest.h"
#include "StandinClient.h"
#include "Tools.h"
#include "Waits.h"
#include "net/QtHttpTransport.h"
#include "todos/ToDoContentModel.h"

#include <QJSValue>
#include <QCursor>
#include <QNetworkAccessManager>
#include <QScopeGuard>
#include <QPointer>
#include <QQuickItem>
#include <QtTest>

namespace {
constexpr int kTimeout = 30000;

void xdotool(const QStringList &args)
{
    RUN_VERIFY(QStringLiteral("xdotool"), args, kTimeout);
}

void movePointer(QPoint to)
{
    xdotool({"mousemove", "--sync", QString::number(to.x()), QString::number(to.y())});
}
} // namespace

class TstToDosDesktop : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void dragReordersAndStores_data();
    void dragReordersAndStores();

private:
    // The row drawing this to-do, once the list shows it.
    QQuickItem *rowOf(const QString &text);
    QPoint globalCentre(QQuickItem *item) const;
    // The pending to-dos' texts as the table orders them by position.
    QString storedOrder();

    std::unique_ptr<standin::Server> m_server;
    QNetworkAccessManager m_nam;
    std::unique_ptr<QtHttpTransport> m_transport;
    std::unique_ptr<Client> m_app;    // what the page shows and changes
    std::unique_ptr<Client> m_reader; // a second look at the table
    std::unique_ptr<ToDoContentModel> m_page;
    std::unique_ptr<QQuickView> m_view;
};

void TstToDosDesktop::initTestCase()
{
    QVERIFY2(qEnvironmentVariableIsSet("DISPLAY"), "needs the desktop session harness");
    standin::Server::Options options;
    options.secret = "todos-desktop-secret";
    m_server = std::make_unique<standin::Server>(options);
    QVERIFY2(m_server->start(), m_server->error().c_str());
    m_transport = std::make_unique<QtHttpTransport>(&m_nam);
    m_app = std::make_unique<Client>(m_transport.get(), *m_server, "drag@localhost");
    m_reader = std::make_unique<Client>(m_transport.get(), *m_server, "drag@localhost");

    // Newest first among equal positions: the undated ones read A, B, C.
    const QDate today = QDate::currentDate();
    for (const auto &[text, due] : std::initializer_list<std::pair<const char *, std::optional<QDate>>>{
             {"C", std::nullopt}, {"B", std::nullopt}, {"A", std::nullopt}, {"D2", today.addDays(5)}, {"D1", today.addDays(3)}})
        QCoro::waitFor(m_app->service->createTodo(QString::fromLatin1(text), due));
    QCoro::waitFor(m_app->service->fetchTodos());

    ToDoContentModel::Environment env;
    env.service = m_app->service.get();
    env.clock = &m_app->clock;
    env.showError = [](const QString &text) { QFAIL(qPrintable(text)); };
    m_page = std::make_unique<ToDoContentModel>(env);
    m_page->setFilterMode(ToDoContentModel::FilterMode::pending);
    m_view = QuickViewTest::load(QStringLiteral("ToDoContentView"), {{QStringLiteral("page"), QVariant::fromValue(m_page.get())}});
    QVERIFY(m_view);
    xdotool({"windowactivate", "--sync", QString::number(m_view->winId())});
    QTRY_VERIFY_WITH_TIMEOUT(m_view->isActive(), kTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(m_page->contentState(), QStringLiteral("list"), kTimeout);
}

QQuickItem *TstToDosDesktop::rowOf(const QString &text)
{
    for (int i = 0; i < 10; ++i) {
        QQuickItem *row = QuickViewTest::findIn(m_view->rootObject(), QStringLiteral("todoRow%1").arg(i));
        if (!row)
            continue;
        QVariant data = row->property("row");
        if (data.metaType() == QMetaType::fromType<QJSValue>())
            data = data.value<QJSValue>().toVariant();
        if (data.toMap().value(QStringLiteral("text")).toString() == text)
            return row;
    }
    return nullptr;
}

QPoint TstToDosDesktop::globalCentre(QQuickItem *item) const
{
    return m_view->mapToGlobal(item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
}

QString TstToDosDesktop::storedOrder()
{
    QCoro::waitFor(m_reader->service->fetchTodos());
    QList<ToDoItem> items = m_reader->service->pendingTodos();
    std::stable_sort(items.begin(), items.end(), [](const ToDoItem &a, const ToDoItem &b) { return a.position < b.position; });
    QStringList texts;
    for (const ToDoItem &t : items)
        texts << t.text;
    return texts.join(u',');
}

void TstToDosDesktop::dragReordersAndStores_data()
{
    QTest::addColumn<QString>("dragged");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("shown");

    // Each row starts where the one before it left the list.
    QTest::newRow("undated up onto undated") << "C" << "A" << "D1,D2,C,A,B" << "D1,D2,C,A,B";
    QTest::newRow("dated down onto undated") << "D1" << "B" << "D2,C,A,B,D1" << "D1,D2,C,A,B";
    QTest::newRow("undated up onto dated") << "A" << "D2" << "D1,A,D2,C,B" << "D1,D2,A,C,B";
}

void TstToDosDesktop::dragReordersAndStores()
{
    QFETCH(QString, dragged);
    QFETCH(QString, target);
    QFETCH(QString, stored);
    QFETCH(QString, shown);
    QQuickItem *from = nullptr;
    QQuickItem *to = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((from = rowOf(dragged)) && (to = rowOf(target)), kTimeout);
    QQuickItem *handle = QuickViewTest::findIn(from, QStringLiteral("dragHandle"));
    QVERIFY(handle && handle->isVisible());
    m_view->grabWindow(); // laid out before aiming
    const QPoint start = globalCentre(handle);
    const QPoint end(start.x(), globalCentre(to).y());

    QQuickItem *area = nullptr;
    for (QQuickItem *child : handle->childItems()) {
        if (child->inherits("QQuickMouseArea"))
            area = child;
    }
    QVERIFY(area);
    const QPointer<QQuickItem> watchedArea(area);
    QObject *drag = area->property("drag").value<QObject *>();
    QVERIFY(drag);

    movePointer(start);
    xdotool({"mousedown", "1"});
    // The button goes up again whatever fails on the way.
    const auto release = qScopeGuard([] { tools::run(QStringLiteral("xdotool"), {QStringLiteral("mouseup"), QStringLiteral("1")}, kTimeout); });
    QTRY_VERIFY_WITH_TIMEOUT(area->property("pressed").toBool(), kTimeout);
    // Small steps past the drag threshold, then on to the target row, each one seen by the view.
    const int steps = 8;
    for (int i = 1; i <= steps; ++i) {
        const QPoint at(start.x(), start.y() + (end.y() - start.y()) * i / steps);
        movePointer(at);
        QTRY_COMPARE_WITH_TIMEOUT(m_view->mapFromGlobal(QCursor::pos()), m_view->mapFromGlobal(at), kTimeout);
        QCoreApplication::processEvents();
    }
    QTRY_VERIFY_WITH_TIMEOUT(drag->property("active").toBool(), kTimeout);
    // Where the preview drops (its hot spot) lands on the target row's middle.
    QQuickItem *preview = nullptr;
    for (QQuickItem *child : handle->childItems()) {
        if (child->property("todoId").isValid())
            preview = child;
    }
    QVERIFY(preview);
    const QPointF hotSpot = preview->mapToScene(QPointF(10, preview->height() / 2));
    const QPointF middle = to->mapToScene(QPointF(to->width() / 2, to->height() / 2));
    const QPoint last(end.x(), end.y() + int(middle.y() - hotSpot.y()));
    movePointer(last);
    QTRY_COMPARE_WITH_TIMEOUT(m_view->mapFromGlobal(QCursor::pos()), m_view->mapFromGlobal(last), kTimeout);
    QCoreApplication::processEvents();
    xdotool({"mouseup", "1"});
    // The rows are built anew once the order changed: the dragged one may be gone by now.
    QTRY_VERIFY_WITH_TIMEOUT(!watchedArea || !watchedArea->property("pressed").toBool(), kTimeout);
    QVERIFY(!m_page->showEditModal());

    WAIT_COMPARE(storedOrder(), stored, kTimeout);
    QStringList texts;
    for (const ToDoItem &t : m_page->filteredTodos())
        texts << t.text;
    QCOMPARE(texts.join(u','), shown);
    // The rows drawn follow, and the page still answers the pointer.
    QTRY_VERIFY_WITH_TIMEOUT(rowOf(texts.first()) == QuickViewTest::findIn(m_view->rootObject(), QStringLiteral("todoRow0")),
                             kTimeout);
}

QTEST_MAIN(TstToDosDesktop)
#include "tst_todos_desktop.moc"
