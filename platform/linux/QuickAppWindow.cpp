/*
 * Wraps a QQuickView as an application window. The constructor loads the QML, eventFilter() turns
 * the view's close event into closed(), and the destructor deletes the view and gives its memory
 * back. With fitContent, changes of the root's implicit size run through fitToContent() into
 * setGeometry(), which moves the size limits of a fixed-size window along.
 */
#include "QuickAppWindow.h"

#include "platform/Log.h"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>
#include <QTimer>

#include <malloc.h>
#include <QtMath>

QuickAppWindow::QuickAppWindow(QQmlEngine *engine, const QUrl &view, const QVariantMap &properties,
                               const AppWindowOptions &options)
    : m_view(new QQuickView(engine, nullptr))
{
    m_view->setTitle(options.title);
    m_view->setResizeMode(QQuickView::SizeRootObjectToView);
    m_view->setMinimumSize(options.minimumSize);
    m_view->resize(options.contentSize);
    if (options.floating)
        m_view->setFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint
                         | Qt::WindowStaysOnTopHint);
    m_fixedSize = options.fixedSize;
    if (m_fixedSize) {
        // Equal limits keep the user from resizing; they replace the minimum set above.
        m_view->setMinimumSize(options.contentSize);
        m_view->setMaximumSize(options.contentSize);
    }
    // Has to come before setSource(), which creates the root object with these values.
    m_view->setInitialProperties(properties);
    m_view->setSource(view);
    // A failed load is only logged: the window still exists, but rootObject() is null.
    if (m_view->status() != QQuickView::Ready) {
        for (const auto &e : m_view->errors())
            qCWarning(lcGeneral, "Window view failed: %s", Log::publicText(e.toString()).constData());
    }
    if (auto *root = qobject_cast<QQuickItem *>(m_view->rootObject()); root && options.fitContent) {
        // Wrapped text learns its height only once it has its width: follow every change.
        connect(root, &QQuickItem::implicitWidthChanged, this, &QuickAppWindow::fitToContent);
        connect(root, &QQuickItem::implicitHeightChanged, this, &QuickAppWindow::fitToContent);
        fitToContent();
    }
    m_view->installEventFilter(this);
}

void QuickAppWindow::fitToContent()
{
    auto *root = qobject_cast<QQuickItem *>(m_view->rootObject());
    if (!root || root->implicitWidth() <= 0 || root->implicitHeight() <= 0)
        return;
    // Rounded up so that nothing is cut off: 320.2 x 99.5 becomes 321 x 100.
    const QSize size(qCeil(root->implicitWidth()), qCeil(root->implicitHeight()));
    // Resizing the window resizes the root, which can change its implicit height and call this
    // again; an unchanged size ends that cycle.
    if (size == m_view->size())
        return;
    // Not a plain resize(): the limits of a fixed-size window would still hold the old size.
    setGeometry(QRect(m_view->position(), size));
}

bool QuickAppWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_view && event->type() == QEvent::Close)
        Q_EMIT closed();
    return false;
}

QuickAppWindow::~QuickAppWindow()
{
    // Owners release us on a later turn than the view's close handling, so the view can go now.
    QQmlEngine *engine = m_view->engine();
    // The engine had to be read first, through the view. Its caches are trimmed after this, when
    // the view's objects no longer use them.
    delete m_view;
    releaseMemory(engine);
}

void QuickAppWindow::releaseMemory(QQmlEngine *engine)
{
    // A closed window is seldom opened again soon: its scene, compiled views and script objects go
    // now, not at the next window, and the freed heap goes back to the system (glibc keeps it
    // otherwise, as the window's large buffers raised its mmap threshold).
    if (engine) {
        engine->collectGarbage();
        engine->trimComponentCache();
    }
    // Runs once control is back in the event loop, after the current call has freed its own
    // objects.
    QTimer::singleShot(0, qApp, [] { malloc_trim(0); });
}

void QuickAppWindow::center()
{
    // Prefers the screen under the pointer; with no screen at all the window stays where it is.
    QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect frame(QPoint(), m_view->size());
    frame.moveCenter(screen->availableGeometry().center());
    m_view->setPosition(frame.topLeft());
}

void QuickAppWindow::showAndActivate()
{
    if (m_view->windowState() & Qt::WindowMinimized)
        m_view->showNormal();
    else
        m_view->show();
    m_view->raise();
    m_view->requestActivate();
}

bool QuickAppWindow::isVisible() const
{
    return m_view->isVisible();
}

QSize QuickAppWindow::size() const
{
    return m_view->size();
}

QObject *QuickAppWindow::rootObject() const
{
    return m_view->rootObject();
}

void QuickAppWindow::setGeometry(const QRect &rect)
{
    // The old limits must go before the new size can apply. A window fixed at 400x300 that grows
    // to 400x360 is freed, resized, then fixed at 400x360.
    if (m_fixedSize) {
        m_view->setMinimumSize(QSize());
        m_view->setMaximumSize(QSize((1 << 24) - 1, (1 << 24) - 1)); // Qt's "no maximum"
    }
    m_view->setGeometry(rect);
    if (m_fixedSize) {
        m_view->setMinimumSize(rect.size());
        m_view->setMaximumSize(rect.size());
    }
}

QRect QuickAppWindow::geometry() const
{
    return m_view->geometry();
}

void QuickAppWindow::hide()
{
    m_view->hide();
}

std::unique_ptr<AppWindow> QuickAppWindowFactory::create(const QUrl &view, const QVariantMap &properties,
                                                         const AppWindowOptions &options)
{
    return std::make_unique<QuickAppWindow>(m_engine, view, properties, options);
}
