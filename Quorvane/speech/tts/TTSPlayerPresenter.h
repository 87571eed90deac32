#pragma once

#include "TTSState.h"
#include "TTSTypes.h"

#include <QColor>
#include <QObject>
#include <QStringList>
#include <functional>

class TTSCoordinator;

// What the floating player shows and what its buttons do, worked out from the coordinator on every
// change it announces. The view (TTSPlayerView.qml) only draws these values.
class TTSPlayerPresenter : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString header READ header NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(bool statusBusy READ statusBusy NOTIFY changed)
    Q_PROPERTY(QString statusSymbol READ statusSymbol NOTIFY changed)
    Q_PROPERTY(QColor statusSymbolColor READ statusSymbolColor NOTIFY changed)
    Q_PROPERTY(QString modeSymbol READ modeSymbol NOTIFY changed)
    Q_PROPERTY(QString modeLabel READ modeLabel NOTIFY changed)
    Q_PROPERTY(QString switchToolTip READ switchToolTip NOTIFY changed)
    Q_PROPERTY(QString badgeText READ badgeText NOTIFY changed)
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    Q_PROPERTY(QColor barColor READ barColor NOTIFY changed)
    Q_PROPERTY(QString elapsedText READ elapsedText NOTIFY changed)
    Q_PROPERTY(QString totalText READ totalText NOTIFY changed)
    Q_PROPERTY(bool restartEnabled READ restartEnabled NOTIFY changed)
    Q_PROPERTY(bool skipEnabled READ skipEnabled NOTIFY changed)
    Q_PROPERTY(bool playPauseEnabled READ playPauseEnabled NOTIFY changed)
    Q_PROPERTY(bool playPauseBusy READ playPauseBusy NOTIFY changed)
    Q_PROPERTY(QString playPauseSymbol READ playPauseSymbol NOTIFY changed)
    Q_PROPERTY(QStringList speedLabels READ speedLabels CONSTANT)
    Q_PROPERTY(int selectedSpeed READ selectedSpeed NOTIFY changed)
public:
    // The colours the player draws with besides white.
    static QColor accent();
    static QColor green();
    static QColor orange();
    static QColor red();

    // close: what the close button does after stopping the reading (hides the panel).
    TTSPlayerPresenter(TTSCoordinator *coordinator, std::function<void()> close, QObject *parent = nullptr);

    // "title" (the article's), "status" (spinner or symbol, and the status line) or "none".
    QString header() const;
    QString title() const;
    QString statusText() const;
    bool statusBusy() const { return isPreparing(); }
    QString statusSymbol() const;
    QColor statusSymbolColor() const;
    QString modeSymbol() const;
    QString modeLabel() const;
    QString switchToolTip() const;
    // "Italiano → English" for a translated text; empty when there is no badge.
    QString badgeText() const;
    double progress() const;
    QColor barColor() const;
    QString elapsedText() const;
    QString totalText() const;
    bool restartEnabled() const;
    bool skipEnabled() const;
    bool playPauseEnabled() const;
    bool playPauseBusy() const { return isPreparing(); }
    QString playPauseSymbol() const;
    // The speeds' labels in order, and the index of the coordinator's speed among them.
    static QStringList speedLabels();
    int selectedSpeed() const;

    static TTSMode switchTarget(TTSMode mode);
    // "%d:%02d" of whole seconds.
    static QString formatTime(qint64 seconds);
    // The language's own name, or the code in upper case when reading aloud does not offer it.
    static QString languageName(const QString &code);

    Q_INVOKABLE void restart();
    Q_INVOKABLE void skipBackward();
    Q_INVOKABLE void skipForward();
    Q_INVOKABLE void playPause();
    Q_INVOKABLE void switchMode();
    Q_INVOKABLE void selectSpeed(int index);
    Q_INVOKABLE void close();

Q_SIGNALS:
    void changed();

private:
    TTSState::Case stateCase() const;
    bool isPreparing() const;
    void skip(double seconds);

    TTSCoordinator *m_coordinator;
    std::function<void()> m_close;
};
