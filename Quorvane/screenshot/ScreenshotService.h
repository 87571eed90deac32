#pragma once

#include "platform/CancelToken.h"
#include "screenshot/ScreenshotError.h"

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QCoro/QCoroTask>
#include <functional>
#include <memory>
#include <variant>

class QScreen;
class RegionOverlayFactory;
class ScreenCapturePermission;
class ScreenGrabber;
class ScreenshotOverlayWindow;

// A captured region: the image (at most 2048 pixels on its longer side) and its PNG encoding,
// made once and sent with every question about it.
struct ScreenshotCapture {
    QImage image;
    QByteArray png;
};
using ScreenshotResult = std::variant<ScreenshotCapture, ScreenshotError>;

// Turns one screenshot request into one still image of a screen region: it freezes the working
// screen, puts the selection overlay over it, waits for a dragged rectangle or Escape, and hands
// the crop (or why there is none) to the completion stored for that request, exactly once.
class ScreenshotService : public QObject {
    Q_OBJECT
public:
    struct Environment {
        ScreenGrabber *grabber = nullptr;
        RegionOverlayFactory *overlays = nullptr;
        ScreenCapturePermission *permission = nullptr;
        // The screen the user works on; null when there is none.
        std::function<QScreen *()> mainScreen;
    };
    using Completion = std::function<void(ScreenshotResult)>;

    // Larger PNG data is refused by the AI proxy: such a capture is imageTooLarge.
    static constexpr qint64 maximumImageBytes = 10 * 1024 * 1024;

    explicit ScreenshotService(Environment env, QObject *parent = nullptr);
    ~ScreenshotService() override;
    static ScreenshotService &shared();

    // Set by the caller before each showSelectionOverlay; taken by that request.
    Completion captureCompletion;

    // Starts a selection on the main screen. A selection still in progress ends first, as
    // cancelled; so does this one when `cancel` fires.
    void showSelectionOverlay(CancelToken::Ptr cancel = {});
    // Ends the selection in progress without an image (Escape).
    void cancelSelection();
    void openScreenRecordingSettings();

    // The overlay of the selection in progress, or null.
    ScreenshotOverlayWindow *overlayWindow() const;

    // PNG data of an image, encoded on a worker thread; empty when it cannot be encoded.
    static QCoro::Task<QByteArray> encodePng(QImage image);

private:
    struct Session;
    using SessionPtr = std::shared_ptr<Session>;

    QCoro::Task<void> run(SessionPtr session, QScreen *screen);
    QCoro::Task<void> selectionCompleted(SessionPtr session, QRectF rect);
    void deliver(SessionPtr session, ScreenshotResult result);

    Environment m_env;
    SessionPtr m_session;
};
