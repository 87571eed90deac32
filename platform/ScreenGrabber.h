#pragma once

#include "platform/CancelToken.h"

#include <QCoro/QCoroTask>
#include <QImage>

class QScreen;

// A still image of one screen as the user sees it without our own windows.
class ScreenGrabber {
public:
    virtual ~ScreenGrabber() = default;
    // The whole screen in device pixels (its logical size times its device pixel ratio); a null
    // image when the display server gives none. Our visible windows are left out of the picture.
    virtual QCoro::Task<QImage> grabScreen(QScreen *screen, CancelToken::Ptr cancel = {}) = 0;
};
