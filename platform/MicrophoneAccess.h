#pragma once

#include <QObject>

// Whether the application can record: on Linux there is no permission to ask, so access means
// an audio input device exists.
class MicrophoneAccess : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual bool isGranted() = 0;

Q_SIGNALS:
    void changed();
};
