#pragma once

#include <QObject>
#include <memory>

// The one cancellation contract: a flag plus a signal. Sleeps, network sends and synthetic
// key presses take one and stop when it fires. Once cancelled it stays cancelled.
class CancelToken : public QObject {
    Q_OBJECT
public:
    using Ptr = std::shared_ptr<CancelToken>;
    static Ptr create() { return std::make_shared<CancelToken>(); }

    bool isCancelled() const { return m_cancelled; }
    void cancel();
    // Throws CancelledError when the token is cancelled.
    void throwIfCancelled() const;
    static void throwIfCancelled(const Ptr &token);

Q_SIGNALS:
    void cancelled();

private:
    bool m_cancelled = false;
};
