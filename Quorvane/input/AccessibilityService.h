#pragma once

#include "AppConventions.h"
#include "platform/CancelToken.h"
#include "platform/Clock.h"
#include "platform/Pasteboard.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <coroutine>
#include <functional>
#include <list>
#include <optional>

class ActiveWindow;
class AccessibilityTrust;
class KeyEvents;
class WindowPing;

// Reads the user's selection in another application and writes text back there, through the
// clipboard and synthetic Ctrl-key presses; also the trust check for posting those presses.
//
// One clipboard exchange runs at a time: a second one waits for the first (first come, first
// served). Every wait keeps the event loop running, because while we own the clipboard we are the
// ones serving it. A cancelled exchange presses no further key and puts the user's clipboard back.
class AccessibilityService : public QObject {
    Q_OBJECT
public:
    // windowPing tells when the focused application has handled a copy key without copying; without
    // it, only a long bound ends the wait for a copy.
    AccessibilityService(Pasteboard &pasteboard, KeyEvents &keys, AccessibilityTrust &trust, Clock &clock,
                         ActiveWindow *activeWindow = nullptr, WindowPing *windowPing = nullptr,
                         QObject *parent = nullptr);
    ~AccessibilityService() override;

    static AccessibilityService &shared();

    // The selection: HTML source when the copy carried HTML with a tag, else plain text.
    // Throws AccessibilityError or CancelledError.
    QCoro::Task<QString> getTextViaClipboard(CancelToken::Ptr token = {});
    QCoro::Task<QString> getPlainTextViaClipboard(CancelToken::Ptr token = {});
    // Pastes text over the selection (over the whole field when the last capture had to select
    // everything, or when forceSelectAll).
    QCoro::Task<void> setTextViaClipboard(QString text, bool forceSelectAll, bool keepOnClipboard,
                                          CancelToken::Ptr token = {});
    // Pastes text at the cursor; never selects anything.
    QCoro::Task<void> insertTextViaClipboard(QString text, bool keepOnClipboard, CancelToken::Ptr token = {});
    // Puts text on the clipboard as plain text and presses nothing. It waits for its turn: written
    // during another exchange, it would be read as that exchange's selection or pasted by it.
    QCoro::Task<void> copyTextToClipboard(QString text, CancelToken::Ptr token = {});
    // Never throws; a cancelled pause between attempts only shortens it.
    QCoro::Task<bool> checkAccessibilityWithRetry(int maxAttempts, CancelToken::Ptr token = {});
    // False when nothing could be opened.
    bool openAccessibilitySettings();

    bool lastReadWasSelection() const { return m_lastReadWasSelection; }
    // The last write-back pressed nothing: no key pastes over a selection in that application, so
    // the text was only put on the clipboard.
    bool lastWriteLeftOnClipboard() const { return m_lastWriteLeftOnClipboard; }

    // "<a ...>"-style tag anywhere in the text.
    static bool containsTag(const QString &text);
    // The plain copy written beside HTML.
    static QString plainTextFromHtml(const QString &html);
    // Window classes / application ids of terminal emulators, where Ctrl+C may interrupt.
    static bool isTerminal(const QString &applicationId);

    // Formats kept for the restore, in the order they are fetched.
    static const QStringList &savedTypes();

private:
    struct SavedCopy {
        Pasteboard::Items items;
    };
    struct PendingRestore {
        Clock::TimerId timer;
        qint64 changeCount;
        SavedCopy saved;
    };
    struct Exchange;
    class TurnAwaitable;
    friend class TurnAwaitable;
    class NapAwaitable;
    // How the application took a copy key: it copied; it copied, but nothing that reads as text (an
    // image, a value of another type, one that did not come whole in time); it handled the key and
    // copied nothing; or it gave no sign of having handled it within the bound.
    enum class Copy { copied, notText, nothing, noSign };
    // What is copied: the selection, everything after select-all, or the selection once moved by a key.
    enum class CopyOf { selection, all, probe };
    // A copied line is the user's selection, or the cursor's line copied for want of one, or it
    // cannot be told.
    enum class Line { selected, current, undecided };

    TurnAwaitable nextTurn(const CancelToken::Ptr &token);
    void releaseTurn();

    QCoro::Task<QString> capture(bool withHtml, CancelToken::Ptr token);
    QCoro::Task<void> paste(QString text, bool allowSelectAll, bool forceSelectAll, bool detectHtml,
                            bool keepOnClipboard, CancelToken::Ptr token);

    void lookUpApplication(Exchange &ex) const;
    QCoro::Task<QString> readOwnSelection(const Exchange &ex);
    QCoro::Task<void> press(Exchange &ex, AppConventions::Key key, Clock::Duration waitAfter);
    QCoro::Task<Copy> waitForCopy(Exchange &ex, qint64 since);
    QCoro::Task<void> nap(Exchange &ex, Clock::Duration upTo);
    qint64 clearForCopy();
    QCoro::Task<std::optional<QString>> copyAndRead(Exchange &ex, bool withHtml, CopyOf of, qint64 clearedAt,
                                                    Copy *outcome, std::optional<QString> *plain = nullptr);
    QCoro::Task<Line> askAboutLine(Exchange &ex, const QString &line);
    QCoro::Task<std::optional<QString>> copyMoved(Exchange &ex, quint32 arrow);
    static Line judgeLine(const QString &line, const std::optional<QString> &moved);
    Clock::Duration readTimeLeft(const Exchange &ex) const;
    QCoro::Task<std::optional<QString>> readCopy(Exchange &ex, bool withHtml, CopyOf of, Copy *outcome,
                                                 bool *notTheSelection, std::optional<QString> *plain);
    QCoro::Task<void> waitForUserModifiers(const CancelToken::Ptr &token);
    QCoro::Task<void> waitForOwnerChangeSeen(Exchange &ex);
    QCoro::Task<void> keepPasteSource(Exchange &ex, std::function<bool()> ours,
                                      std::function<void()> takeAgain);
    QCoro::Task<void> waitForTurnOfLoop(Exchange &ex);
    quint32 keyCodeWithFallback(Exchange &ex, const QString &character, quint32 fallback);

    QCoro::Task<SavedCopy> saveClipboard();
    QCoro::Task<std::optional<QString>> readHTMLFromPasteboard(Clock::Duration wait);
    void restoreClipboard(const SavedCopy &saved);
    void scheduleRestore(const SavedCopy &saved);
    void finishExchange(Exchange &ex);

    Pasteboard &m_pasteboard;
    KeyEvents &m_keys;
    AccessibilityTrust &m_trust;
    Clock &m_clock;
    ActiveWindow *m_activeWindow;
    WindowPing *m_windowPing;
    bool m_lastReadWasSelection = false;
    bool m_lastReadEndedInLineBreak = false;
    bool m_lastWriteLeftOnClipboard = false;
    // The change count when the last capture read the application's copy.
    qint64 m_copyChangeCount = -1;
    std::list<PendingRestore> m_pendingRestores;
    bool m_busy = false;
    std::list<TurnAwaitable *> m_waiting;
};
