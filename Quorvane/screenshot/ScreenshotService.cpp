/*
 * Runs a region capture as a chain of asynchronous steps: showSelectionOverlay() opens a session,
 * run() awaits a still of the screen and shows it in an overlay, selectionCompleted() crops and
 * encodes the chosen part, and deliver() ends the session. Image, error and cancel all leave
 * through deliver(), where the session's done flag lets the first ending win. After their
 * co_await, run() and selectionCompleted() check that the service still exists and the session is
 * not done before going on.
 */
#include "ScreenshotService.h"

#include "platform/ActiveWindow.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "platform/RegionOverlay.h"
#include "platform/ScreenCapturePermission.h"
#include "platform/ScreenGrabber.h"
#include "screenshot/CaptureGeometry.h"
#include "screenshot/ScreenshotOverlayWindow.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QtConcurrent/QtConcurrentRun>
#include <QCoro/QCoroFuture>

// State of one request. The running coroutine holds it by shared pointer, so it outlives m_session
// being replaced or reset; signal handlers hold it weakly.
struct ScreenshotService::Session {
    Completion completion;
    std::unique_ptr<ScreenshotOverlayWindow> overlay;
    // Fires when the session ends before its capture does: stops the grab's wait.
    CancelToken::Ptr token = CancelToken::create();
    QMetaObject::Connection onCancel;
    bool done = false;
};

ScreenshotService::ScreenshotService(Environment env, QObject *parent) : QObject(parent), m_env(std::move(env)) {}

ScreenshotService::~ScreenshotService()
{
    // A request still open is answered as cancelled, so its completion runs inside this
    // destructor.
    if (m_session)
        deliver(m_session, ScreenshotError(ScreenshotError::cancelled));
}

ScreenshotService &ScreenshotService::shared()
{
    // Built on the first call from the platform objects of that moment. It is allocated with new
    // and not deleted, so the destructor does not run for it at program exit.
    static ScreenshotService *instance = [] {
        const Platform &p = Platform::current();
        Environment env;
        env.grabber = p.screenGrabber;
        env.overlays = p.overlays;
        env.permission = p.screenCapture;
        ActiveWindow *active = p.activeWindow;
        env.mainScreen = [active]() -> QScreen * {
            if (active)
                return active->workingScreen();
            return QGuiApplication::primaryScreen();
        };
        return new ScreenshotService(env);
    }();
    return *instance;
}

ScreenshotOverlayWindow *ScreenshotService::overlayWindow() const
{
    // Null also while a session is still waiting for its grab, since the overlay is created after
    // that.
    return m_session ? m_session->overlay.get() : nullptr;
}

void ScreenshotService::showSelectionOverlay(CancelToken::Ptr cancel)
{
    auto session = std::make_shared<Session>();
    // Taking the completion leaves the member empty, so a later request does not call it again by
    // accident.
    session->completion = std::exchange(captureCompletion, {});
    // A selection still up would otherwise stay on screen with nobody waiting for it.
    if (SessionPtr previous = std::exchange(m_session, session))
        deliver(previous, ScreenshotError(ScreenshotError::cancelled));

    if (cancel) {
        // A token cancelled beforehand ends the request here, before any grab is started.
        if (cancel->isCancelled()) {
            deliver(session, ScreenshotError(ScreenshotError::cancelled));
            return;
        }
        std::weak_ptr<Session> weak = session;
        session->onCancel = connect(cancel.get(), &CancelToken::cancelled, this, [this, weak] {
            if (SessionPtr s = weak.lock())
                deliver(s, ScreenshotError(ScreenshotError::cancelled));
        });
    }
    QScreen *screen = m_env.mainScreen ? m_env.mainScreen() : nullptr;
    if (!screen || !m_env.grabber || !m_env.overlays) {
        deliver(session, ScreenshotError(ScreenshotError::noScreen));
        return;
    }
    // The returned task is dropped on purpose: a QCoro task starts at once and keeps running
    // without its handle.
    run(session, screen);
}

void ScreenshotService::cancelSelection()
{
    if (m_session)
        deliver(m_session, ScreenshotError(ScreenshotError::cancelled));
}

void ScreenshotService::openScreenRecordingSettings()
{
    if (m_env.permission)
        m_env.permission->openSettings();
}

QCoro::Task<void> ScreenshotService::run(SessionPtr session, QScreen *screen)
{
    // The service and the screen can both be destroyed while the grab is awaited, for example when
    // a monitor is unplugged; these pointers then turn null.
    QPointer<ScreenshotService> self(this);
    QPointer<QScreen> target(screen);
    // Frozen as the overlay opens: the picture the user selects from is the one captured.
    QImage frozen;
    QString failure;
    try {
        const CancelToken::Ptr token = session->token;
        frozen = co_await m_env.grabber->grabScreen(screen, token);
    } catch (const CancelledError &) {
        // deliver() cancels this token after marking the session done, so there is no result left
        // to report.
        co_return;
    } catch (const std::exception &e) {
        // The message is only kept here, because deliver() may not be called until the check below
        // has shown that the service still exists.
        failure = QString::fromUtf8(e.what());
    }
    if (!self || session->done)
        co_return;
    if (!target) {
        deliver(session, ScreenshotError(ScreenshotError::noScreen));
        co_return;
    }
    if (failure.isEmpty() && frozen.isNull())
        failure = QStringLiteral("the display server gave no picture of the screen");
    if (!failure.isEmpty()) {
        deliver(session, ScreenshotError::failed(failure));
        co_return;
    }

    session->overlay = std::make_unique<ScreenshotOverlayWindow>(m_env.overlays, target, frozen);
    ScreenshotOverlayWindow *overlay = session->overlay.get();
    // The overlay belongs to the session, so a shared pointer stored in its connections would form
    // a cycle and keep both alive.
    std::weak_ptr<Session> weak = session;
    connect(overlay, &ScreenshotOverlayWindow::selectionCompleted, this, [this, weak](QRectF rect) {
        if (SessionPtr s = weak.lock())
            selectionCompleted(s, rect);
    });
    connect(overlay, &ScreenshotOverlayWindow::cancelSelection, this, [this, weak] {
        if (SessionPtr s = weak.lock())
            deliver(s, ScreenshotError(ScreenshotError::cancelled));
    });
    connect(overlay, &ScreenshotOverlayWindow::failed, this, [this, weak](const QString &reason) {
        if (SessionPtr s = weak.lock())
            deliver(s, ScreenshotError::failed(reason));
    });
    overlay->show();
}

QCoro::Task<void> ScreenshotService::selectionCompleted(SessionPtr session, QRectF rect)
{
    if (session->done || !session->overlay)
        co_return;
    QPointer<ScreenshotService> self(this);
    // The overlay is gone before the capture is made.
    session->overlay->close();
    // Copied out of the overlay before the co_await below, during which a cancel can make
    // deliver() give the overlay up.
    const QRect screen = session->overlay->targetScreen();
    const QImage frozen = session->overlay->frozen();
    // Picture pixels per logical pixel, measured from the still itself: 3840 pixels across a
    // screen 1920 wide give 2.0. A screen of zero width falls back to 1.0 instead of dividing by
    // zero.
    const qreal dpr = screen.width() > 0 ? qreal(frozen.width()) / screen.width() : 1.0;
    const QRect crop = CaptureGeometry::deviceCrop(rect, QRectF(screen), dpr);
    if (crop.isEmpty()) {
        deliver(session, ScreenshotError::failed(QStringLiteral("the selection lies outside the screen")));
        co_return;
    }
    QImage image = CaptureGeometry::limitedImage(frozen.copy(crop));
    // QImage::copy() keeps the source's pixel ratio; with 1.0 the image's logical size equals its
    // size in pixels.
    image.setDevicePixelRatio(1.0);
    const QByteArray png = co_await encodePng(image);
    if (!self || session->done)
        co_return;
    if (png.isEmpty()) {
        deliver(session, ScreenshotError::failed(QStringLiteral("the image could not be encoded")));
        co_return;
    }
    // Exactly 10485760 bytes still pass; one byte more is refused.
    if (png.size() > maximumImageBytes) {
        qCWarning(lcGeneral, "Screenshot too large: %lld bytes of PNG", qint64(png.size()));
        deliver(session, ScreenshotError(ScreenshotError::imageTooLarge));
        co_return;
    }
    deliver(session, ScreenshotCapture{image, png});
}

// By value: the caller may pass m_session itself, which this resets.
void ScreenshotService::deliver(SessionPtr session, ScreenshotResult result)
{
    if (session->done)
        return;
    // Set before anything else, so a nested call caused by the cancel, the close or the completion
    // returns at the check above.
    session->done = true;
    session->token->cancel();
    // Without a caller's token this is a default connection, and disconnecting that does nothing.
    disconnect(session->onCancel);
    if (session->overlay) {
        session->overlay->close();
        // This may run inside one of the overlay's own event handlers: it goes on a later turn.
        session->overlay.release()->deleteLater();
    }
    // A session that has already been replaced must not clear its successor.
    if (m_session == session)
        m_session.reset();
    // Called last, with m_session already cleared and no member used afterwards, so the completion
    // may start a new selection straight away.
    if (Completion completion = std::exchange(session->completion, {}))
        completion(std::move(result));
}

QCoro::Task<QByteArray> ScreenshotService::encodePng(QImage image)
{
    // The lambda holds its own QImage, whose pixels are implicitly shared, so the worker needs
    // neither the service nor the caller's image to stay alive.
    QFuture<QByteArray> future = QtConcurrent::run([image] {
        QByteArray data;
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        if (!image.save(&buffer, "PNG"))
            return QByteArray();
        return data;
    });
    const QByteArray data = co_await future;
    co_return data;
}
