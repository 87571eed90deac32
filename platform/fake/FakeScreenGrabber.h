#pragma once

#include "platform/LocalizedError.h"
#include "platform/ScreenGrabber.h"

#include <QImage>

// Hands out a set image; counts the grabs. A null image stands for a grab the server refused.
class FakeScreenGrabber : public ScreenGrabber {
public:
    QCoro::Task<QImage> grabScreen(QScreen *screen, CancelToken::Ptr cancel = {}) override
    {
        ++grabs;
        lastScreen = screen;
        if (cancel && cancel->isCancelled())
            throw CancelledError();
        co_return QImage(image); // a copy: GCC 12 would move the member out
    }

    QImage image;
    int grabs = 0;
    QScreen *lastScreen = nullptr;
};
