#include "AccessibilityService.h"
#include "AccessibilityError.h"
#include "AppConventions.h"

#include "platform/AccessibilityTrust.h"
#include "platform/ActiveWindow.h"
#include "platform/KeyEvents.h"
#include "platform/LocalizedError.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "platform/TextCount.h"
#include "platform/WindowPing.h"

#include <QRegularExpression>
#include <QScopeGuard>
#include <QTextBoundaryFinder>

using namespace std::chrono_literals;

namespace {

constexpr auto kRestoreDelay = 500ms;
constexpr auto kTrustRetryPause = 100ms;
// Bounded wait for the user to let go of the hot key's modifiers before we press ours.
constexpr auto kModifierPoll = 20ms;
constexpr qint64 kModifierWaitMs = 500;
// Fetching a big image from a slow owner must not hold up the capture for long.
constexpr qint64 kSaveBudgetMs = 1000;
// Room for a screenshot copied before the action; only a program sending without end reaches it.
constexpr qsizetype kSaveMaxBytes = 32 * 1024 * 1024;
// Taking the clipboard from an application that owned it: some (LibreOffice) only learn that they
// lost it once they asked us what we offer, and until then paste their own copy on Ctrl+V.
constexpr auto kOwnerChangePoll = 10ms;
constexpr qint64 kOwnerChangeWaitMs = 250;
// A paste that fetched nothing from us by then did not happen.
constexpr auto kFetchPoll = 10ms;
constexpr qint64 kPasteFetchWaitMs = 1000;
// A copy key's copy arrives within this even from a busy application on a loaded machine (a word
// processor's first copy after its start took 1.2 s). An application that says nothing meanwhile
// may still be about to copy.
constexpr qint64 kCopyWaitMs = 2000;
// Once the application has answered twice (read the key, then got through a turn of its loop) a
// copy made elsewhere, such as in a browser's page process, still takes a moment: this, or as long
// again as the answers took, whichever is longer.
constexpr qint64 kCopyAfterAnswersMs = 150;
// Changes of the clipboard's owner with no text on offer, after which the copy is given up.
constexpr int kBareChanges = 3;
// Takes of what a paste comes from, while the application we took it from takes it back.
constexpr int kPasteSourceTakes = 3;

// Key codes of the keys in the C, A and V positions: borrowed for the letter when the active
// layout cannot type it, and pressed as they are when even that fails.
quint32 fallbackCode(char c)
{
    switch (c) {
    case 'a': return 38;
    case 'v': return 55;
    case '/': return 61;
    default: return 54; // 'c'
    }
}

constexpr quint32 kDelete = 0xffff; // XK_Delete
constexpr quint32 kLeft = 0xff51;   // XK_Left
constexpr quint32 kRight = 0xff53;  // XK_Right

const char *boolText(bool b)
{
    return b ? "true" : "false";
}

const QRegularExpression &tagPattern()
{
    static const QRegularExpression re(QStringLiteral("<[a-zA-Z][^>]*>"));
    return re;
}

bool endsWithLineBreak(const QString &text)
{
    return text.endsWith(u'\n') || text.endsWith(u'\r');
}

QString withoutTrailingLineBreaks(QString text)
{
    while (endsWithLineBreak(text))
        text.chop(1);
    return text;
}

QString unixLineEnds(QString text)
{
    return text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
}

// One line and its line end: what some editors copy when nothing is selected.
bool isOneLine(const QString &text)
{
    QString body = text;
    if (body.endsWith(QLatin1String("\r\n")))
        body.chop(2);
    else if (endsWithLineBreak(body))
        body.chop(1);
    else
        return false;
    return !body.contains(u'\n') && !body.contains(u'\r');
}

// Where the first and the last character (as the cursor moves over them) of text begin and end.
qsizetype firstCharacterEnd(const QString &text)
{
    QTextBoundaryFinder f(QTextBoundaryFinder::Grapheme, text);
    return text.isEmpty() ? 0 : f.toNextBoundary();
}

qsizetype lastCharacterStart(const QString &text)
{
    QTextBoundaryFinder f(QTextBoundaryFinder::Grapheme, text);
    f.toEnd();
    return text.isEmpty() ? 0 : f.toPreviousBoundary();
}

bool isOneCharacter(const QString &text)
{
    return !text.isEmpty() && firstCharacterEnd(text) == text.size();
}

// Formats that say something about a copy but carry none of it.
bool offersContent(const QStringList &types)
{
    static const QStringList meta{QStringLiteral("TARGETS"), QStringLiteral("TIMESTAMP"), QStringLiteral("MULTIPLE"),
                                  QStringLiteral("SAVE_TARGETS"), QStringLiteral("DELETE"),
                                  QStringLiteral("INSERT_SELECTION"), QStringLiteral("INSERT_PROPERTY")};
    return std::any_of(types.begin(), types.end(), [](const QString &t) { return !meta.contains(t); });
}

} // namespace

struct AccessibilityService::Exchange {
    CancelToken::Ptr token;
    const AppConventions *conventions = &AppConventions::standard();
    quint64 window = 0;
    SavedCopy saved;
    bool remapped = false;
    // The time spent reading what the application copied.
    qint64 readMs = 0;
};

class AccessibilityService::TurnAwaitable {
public:
    TurnAwaitable(AccessibilityService *service, CancelToken::Ptr token)
        : m_service(service)
        , m_token(std::move(token))
    {
    }

    bool await_ready()
    {
        if (m_token && m_token->isCancelled()) {
            m_cancelled = true;
            return true;
        }
        if (!m_service->m_busy) {
            m_service->m_busy = true;
            return true;
        }
        return false;
    }

    void await_suspend(std::coroutine_handle<> h)
    {
        m_handle = h;
        m_service->m_waiting.push_back(this);
        if (m_token) {
            m_onCancel = QObject::connect(m_token.get(), &CancelToken::cancelled, m_service, [this] {
                QObject::disconnect(m_onCancel);
                m_service->m_waiting.remove(this);
                m_cancelled = true;
                m_handle.resume();
            });
        }
    }

    void await_resume() const
    {
        if (m_cancelled)
            throw CancelledError();
    }

    // The previous exchange ended: this one runs now (the service stays busy).
    void grant()
    {
        QObject::disconnect(m_onCancel);
        m_handle.resume();
    }

private:
    AccessibilityService *m_service;
    CancelToken::Ptr m_token;
    std::coroutine_handle<> m_handle;
    QMetaObject::Connection m_onCancel;
    bool m_cancelled = false;
};

// Suspends until upTo has passed on the clock, or less: until the clipboard changes or the
// application answers a ping. Woken by those, it resumes on a turn of its own, never inside the
// clipboard's or the ping's handling of the event. Throws CancelledError, at once, when the
// exchange's token fires.
class AccessibilityService::NapAwaitable {
public:
    NapAwaitable(AccessibilityService *service, Clock::Duration upTo, CancelToken::Ptr token)
        : m_service(service)
        , m_upTo(upTo)
        , m_token(std::move(token))
    {
    }

    bool await_ready()
    {
        m_cancelled = m_token && m_token->isCancelled();
        return m_cancelled;
    }

    void await_suspend(std::coroutine_handle<> h)
    {
        m_handle = h;
        m_timer = m_service->m_clock.schedule(m_upTo, nullptr, [this] { wake(); });
        const auto soon = [this] { wakeSoon(); };
        m_connections << QObject::connect(&m_service->m_pasteboard, &Pasteboard::changed, m_service, soon);
        if (m_service->m_windowPing)
            m_connections << QObject::connect(m_service->m_windowPing, &WindowPing::answered, m_service, soon);
        if (m_token) {
            m_connections << QObject::connect(m_token.get(), &CancelToken::cancelled, m_service, [this] {
                m_cancelled = true;
                m_service->m_clock.cancel(m_timer);
                wake();
            });
        }
    }

    void await_resume() const
    {
        if (m_cancelled)
            throw CancelledError();
    }

private:
    void wakeSoon()
    {
        if (m_soon)
            return;
        m_soon = true;
        m_service->m_clock.cancel(m_timer);
        m_timer = m_service->m_clock.schedule(Clock::Duration(0), nullptr, [this] { wake(); });
    }

    void wake()
    {
        for (const QMetaObject::Connection &c : std::as_const(m_connections))
            QObject::disconnect(c);
        m_handle.resume();
    }

    AccessibilityService *m_service;
    Clock::Duration m_upTo;
    CancelToken::Ptr m_token;
    std::coroutine_handle<> m_handle;
    Clock::TimerId m_timer = 0;
    QList<QMetaObject::Connection> m_connections;
    bool m_soon = false;
    bool m_cancelled = false;
};

namespace {
// Ends the exchange however its coroutine leaves: gives back remapped keys, then the next turn.
template<typename F>
struct ScopeExit {
    F f;
    ~ScopeExit() { f(); }
};
template<typename F>
ScopeExit(F) -> ScopeExit<F>;
} // namespace

AccessibilityService::AccessibilityService(Pasteboard &pasteboard, KeyEvents &keys, AccessibilityTrust &trust,
                                           Clock &clock, ActiveWindow *activeWindow, WindowPing *windowPing,
                                           QObject *parent)
    : QObject(parent)
    , m_pasteboard(pasteboard)
    , m_keys(keys)
    , m_trust(trust)
    , m_clock(clock)
    , m_activeWindow(activeWindow)
    , m_windowPing(windowPing)
{
}

AccessibilityService::~AccessibilityService()
{
    for (const PendingRestore &p : m_pendingRestores)
        m_clock.cancel(p.timer);
}

AccessibilityService &AccessibilityService::shared()
{
    static AccessibilityService *instance = [] {
        const Platform &p = Platform::current();
        if (!p.pasteboard || !p.keyEvents || !p.accessibilityTrust || !p.clock)
            qFatal("AccessibilityService::shared() needs a pasteboard, key events, trust and a clock");
        return new AccessibilityService(*p.pasteboard, *p.keyEvents, *p.accessibilityTrust, *p.clock, p.activeWindow,
                                        p.windowPing);
    }();
    return *instance;
}

const QStringList &AccessibilityService::savedTypes()
{
    static const QStringList types{Pasteboard::plainType,
                                   Pasteboard::htmlType,
                                   QStringLiteral("text/uri-list"),
                                   QStringLiteral("x-special/gnome-copied-files"),
                                   QStringLiteral("image/png")};
    return types;
}

bool AccessibilityService::containsTag(const QString &text)
{
    return tagPattern().match(text).hasMatch();
}

QString AccessibilityService::plainTextFromHtml(const QString &html)
{
    static const QRegularExpression anyTag(QStringLiteral("<[^>]+>"));
    QString s = html;
    s.remove(anyTag);
    s.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "));
    s.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    s.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    s.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    // Last, so an escaped entity ("&amp;lt;") stays the text it shows ("&lt;").
    s.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return s;
}

bool AccessibilityService::isTerminal(const QString &applicationId)
{
    return AppConventions::forApplication(applicationId).terminal;
}

void AccessibilityService::lookUpApplication(Exchange &ex) const
{
    if (!m_activeWindow)
        return;
    if (const auto info = m_activeWindow->current()) {
        ex.conventions = &AppConventions::forWindow(*info);
        ex.window = info->window;
    }
}

// ---- the turn queue ----

AccessibilityService::TurnAwaitable AccessibilityService::nextTurn(const CancelToken::Ptr &token)
{
    return TurnAwaitable(this, token);
}

void AccessibilityService::releaseTurn()
{
    if (m_waiting.empty()) {
        m_busy = false;
        return;
    }
    TurnAwaitable *next = m_waiting.front();
    m_waiting.pop_front();
    next->grant();
}

void AccessibilityService::finishExchange(Exchange &ex)
{
    if (ex.remapped)
        m_keys.restoreRemappedKeys();
    releaseTurn();
}

// ---- the clipboard ----

QCoro::Task<AccessibilityService::SavedCopy> AccessibilityService::saveClipboard()
{
    // Still holding what our previous exchange left there: that exchange's saved copy is the
    // user's, so carry it over instead of saving our own leftovers.
    const qint64 count = m_pasteboard.changeCount();
    for (auto it = m_pendingRestores.begin(); it != m_pendingRestores.end(); ++it) {
        if (it->changeCount == count) {
            SavedCopy saved = std::move(it->saved);
            m_clock.cancel(it->timer);
            m_pendingRestores.erase(it);
            co_return saved;
        }
    }

    SavedCopy saved;
    const qint64 start = m_clock.monotonicMs();
    const auto left = [&] {
        return Clock::Duration(std::max<qint64>(0, kSaveBudgetMs - (m_clock.monotonicMs() - start)));
    };
    const QStringList offered = co_await m_pasteboard.readTypes(left());
    for (const QString &type : savedTypes()) {
        if (!offered.contains(type))
            continue;
        if (left().count() <= 0) {
            qCInfo(lcAccessibility, "Clipboard save took too long, not keeping %s", qPrintable(type));
            continue;
        }
        // One that sends without end, or too much, is not kept either.
        const std::optional<QByteArray> data =
            co_await m_pasteboard.readData(type, left(), kSaveMaxBytes);
        if (!data) {
            qCInfo(lcAccessibility, "Not keeping %s of the clipboard: it did not come whole in time", qPrintable(type));
            continue;
        }
        saved.items.append({type, *data});
    }
    co_return saved;
}

QCoro::Task<std::optional<QString>> AccessibilityService::readHTMLFromPasteboard(Clock::Duration wait)
{
    const std::optional<QString> html = co_await m_pasteboard.readText(Pasteboard::htmlType, wait);
    if (!html || !containsTag(*html))
        co_return std::nullopt;
    co_return html;
}

void AccessibilityService::restoreClipboard(const SavedCopy &saved)
{
    if (saved.items.isEmpty())
        m_pasteboard.clearContents();
    else
        m_pasteboard.setItems(saved.items);
}

void AccessibilityService::scheduleRestore(const SavedCopy &saved)
{
    const qint64 count = m_pasteboard.changeCount();
    auto it = m_pendingRestores.insert(m_pendingRestores.end(), PendingRestore{0, count, saved});
    it->timer = m_clock.schedule(kRestoreDelay, this, [this, it] {
        const PendingRestore pending = std::move(*it);
        m_pendingRestores.erase(it);
        if (m_pasteboard.changeCount() == pending.changeCount)
            restoreClipboard(pending.saved);
    });
}

// ---- key presses ----

quint32 AccessibilityService::keyCodeWithFallback(Exchange &ex, const QString &character, quint32 fallback)
{
    if (const auto code = m_keys.keyCodeForCharacter(character)) {
        qCDebug(lcAccessibility, "Found key code %hu for character '%s'", ushort(*code), logText(character).constData());
        return *code;
    }
    qCDebug(lcAccessibility, "Could not find key code for character '%s'", logText(character).constData());
    // A layout without the Latin letter: make a key type it for the rest of this exchange.
    quint32 code = fallback;
    if (const auto borrowed = m_keys.borrowKeyFor(character, fallback)) {
        ex.remapped = true;
        code = *borrowed;
    }
    qCDebug(lcAccessibility, "Using fallback key code %hu for '%s'", ushort(code), logText(character).constData());
    return code;
}

QCoro::Task<void> AccessibilityService::waitForUserModifiers(const CancelToken::Ptr &token)
{
    const qint64 deadline = m_clock.monotonicMs() + kModifierWaitMs;
    while (m_keys.userModifiersHeld()) {
        if (m_clock.monotonicMs() >= deadline) {
            qCInfo(lcAccessibility, "Modifier keys still held, releasing them before the key press");
            m_keys.releaseUserModifiers();
            break;
        }
        co_await m_clock.sleep(kModifierPoll, token);
    }
}

QCoro::Task<void> AccessibilityService::press(Exchange &ex, AppConventions::Key key, Clock::Duration waitAfter)
{
    CancelToken::throwIfCancelled(ex.token);
    co_await waitForUserModifiers(ex.token);
    CancelToken::throwIfCancelled(ex.token);

    std::optional<quint32> code;
    if (key.keysym < 0x80) {
        const char c = char(key.keysym);
        code = keyCodeWithFallback(ex, QString(QLatin1Char(c)), fallbackCode(c));
    } else {
        code = m_keys.keyCodeForKeysym(key.keysym);
    }
    if (!code || !m_keys.postKeyPress(*code, key.modifiers)) {
        qCCritical(lcAccessibility, "Failed to send a synthetic key press - the X server may not allow them");
        throw AccessibilityError(AccessibilityError::keySimulationFailed);
    }
    if (waitAfter.count() > 0)
        co_await m_clock.sleep(waitAfter, ex.token);
}

QCoro::Task<void> AccessibilityService::nap(Exchange &ex, Clock::Duration upTo)
{
    NapAwaitable awaitable(this, upTo, ex.token); // named: a temporary awaiter is destroyed twice by GCC 12
    co_await awaitable;
}

// After a copy key: until the clipboard changes from the count since (our clear), or the application
// has shown that it handled the key without copying. It shows that by answering two pings, the first once it has read
// the key, the second after a turn of its loop, in which it handled the key.
QCoro::Task<AccessibilityService::Copy> AccessibilityService::waitForCopy(Exchange &ex, qint64 since)
{
    if (since < 0)
        co_return Copy::nothing; // whatever comes is not known to be the copy
    const qint64 start = m_clock.monotonicMs();
    int answers = 0;
    const bool asking = m_windowPing && ex.window && m_windowPing->ping(ex.window);
    QMetaObject::Connection onAnswer;
    if (asking)
        onAnswer = connect(m_windowPing, &WindowPing::answered, this, [&answers] { ++answers; });
    const auto stopAsking = qScopeGuard([&] {
        if (asking) {
            disconnect(onAnswer);
            m_windowPing->forget();
        }
    });

    int asked = asking ? 1 : 0;
    qint64 handledAt = -1;
    while (m_pasteboard.changeCount() == since) {
        const qint64 now = m_clock.monotonicMs();
        if (answers == 1 && asked == 1) {
            asked = 2;
            if (!m_windowPing->ping(ex.window))
                handledAt = now; // gone meanwhile: no later answer to wait for
        }
        if (answers >= 2 && handledAt < 0)
            handledAt = now;
        const qint64 until =
            handledAt >= 0 ? handledAt + std::max(kCopyAfterAnswersMs, handledAt - start) : start + kCopyWaitMs;
        if (now >= until) {
            if (handledAt < 0 && asking) {
                qCInfo(lcAccessibility, "The application has not answered within %lld ms", kCopyWaitMs);
                co_return Copy::noSign;
            }
            qCDebug(lcAccessibility, "Nothing copied after %lld ms (%d answers)", now - start, answers);
            co_return Copy::nothing;
        }
        co_await nap(ex, Clock::Duration(until - now));
    }
    qCDebug(lcAccessibility, "Copied after %lld ms (%d answers)", m_clock.monotonicMs() - start, answers);
    co_return Copy::copied;
}

// ---- operations ----

QCoro::Task<QString> AccessibilityService::getTextViaClipboard(CancelToken::Ptr token)
{
    co_return co_await capture(true, std::move(token));
}

QCoro::Task<QString> AccessibilityService::getPlainTextViaClipboard(CancelToken::Ptr token)
{
    co_return co_await capture(false, std::move(token));
}

QCoro::Task<QString> AccessibilityService::capture(bool withHtml, CancelToken::Ptr token)
{
    TurnAwaitable turn = nextTurn(token); // named: a temporary awaiter is destroyed twice by GCC 12
    co_await turn;
    Exchange ex{token};
    ScopeExit done{[this, &ex] { finishExchange(ex); }};
    lookUpApplication(ex);
    const AppConventions &app = *ex.conventions;

    if (withHtml)
        qCInfo(lcAccessibility, "Getting text via clipboard (with HTML support)");
    else
        qCInfo(lcAccessibility, "Getting plain text via clipboard (no HTML)");
    if (app.readPrimary || !app.copy.exists())
        co_return co_await readOwnSelection(ex);
    ex.saved = co_await saveClipboard();

    std::optional<QString> text;
    bool viaSelection = true;
    try {
        qint64 clearedAt = clearForCopy();
        Copy copy = Copy::nothing;
        std::optional<QString> plain;
        text = co_await copyAndRead(ex, withHtml, CopyOf::selection, clearedAt, &copy, &plain);
        if (text && plain && isOneLine(*plain) && !app.selectionAlwaysOnPrimary) {
            switch (co_await askAboutLine(ex, *plain)) {
            case Line::selected:
                qCInfo(lcAccessibility, "The copied line is the selection");
                break;
            case Line::current:
                qCInfo(lcAccessibility, "The copy is not the selection (nothing is selected)");
                text.reset();
                break;
            case Line::undecided:
                qCWarning(lcAccessibility, "Cannot tell whether the copied line is the selection: leaving the text as it was");
                throw AccessibilityError(AccessibilityError::cannotReadValue);
            }
        }
        if (!text && copy == Copy::notText) {
            // Something was selected, only not as text (a picture): selecting all would lose it.
            qCWarning(lcAccessibility, "The application copied no text: leaving the text as it was");
        } else if (!text && copy == Copy::noSign) {
            // It may yet copy a selection, which selecting all would lose.
            qCInfo(lcAccessibility, "No sign that the application handled the copy key: not selecting all");
        } else if (!text && !app.selectAll.exists()) {
            // Terminals: Ctrl+Shift+A means nothing useful, and Ctrl+A may reach the program.
            qCInfo(lcAccessibility, "No selection found, and nothing here selects all");
        } else if (!text && clearedAt >= 0) {
            if (withHtml)
                qCInfo(lcAccessibility, "No selection found, using select-all");
            else
                qCInfo(lcAccessibility, "No selection found, using select-all (plain text only)");
            // Still our clear: a clear anew would hide a copy of the first key that comes late (the
            // server drops an owner older than the clipboard's).
            if (m_pasteboard.changeCount() != clearedAt)
                clearedAt = clearForCopy();
            const qint64 beforeSelectAll = m_pasteboard.changeCount();
            co_await press(ex, app.selectAll, withHtml ? 50ms : 300ms);
            bool copied = m_pasteboard.changeCount() != beforeSelectAll;
            if (copied) {
                const qint64 readFrom = m_clock.monotonicMs();
                copied = !(co_await m_pasteboard.readTypes(readTimeLeft(ex))).isEmpty();
                ex.readMs += m_clock.monotonicMs() - readFrom;
            }
            if (copied) {
                // The first copy after all: there was a selection, and select-all has replaced it.
                qCWarning(lcAccessibility, "The application copied after select-all: leaving the text as it was");
            } else {
                viaSelection = false;
                text = co_await copyAndRead(ex, withHtml, CopyOf::all, clearedAt, &copy);
            }
        }
    } catch (...) {
        restoreClipboard(ex.saved);
        throw;
    }

    if (!text) {
        restoreClipboard(ex.saved);
        throw AccessibilityError(AccessibilityError::cannotReadValue);
    }
    m_lastReadWasSelection = viaSelection;
    m_lastReadEndedInLineBreak = endsWithLineBreak(*text);
    m_copyChangeCount = m_pasteboard.changeCount();
    scheduleRestore(ex.saved);
    co_return *text;
}

// Clears the clipboard before a copy; returns the count it left. Only a clear that took counts (else
// -1): otherwise what we read next would be whatever was there before, not the copy.
qint64 AccessibilityService::clearForCopy()
{
    const qint64 before = m_pasteboard.changeCount();
    m_pasteboard.clearContents();
    if (m_pasteboard.changeCount() == before + 1)
        return m_pasteboard.changeCount();
    qCWarning(lcAccessibility, "Could not clear the clipboard, not reading it");
    return -1;
}

// Presses the copy key and reads what the application copies to the clipboard we cleared; *outcome
// says how the application took the key, *plain holds the copy's plain text.
QCoro::Task<std::optional<QString>> AccessibilityService::copyAndRead(Exchange &ex, bool withHtml, CopyOf of,
                                                                      qint64 clearedAt, Copy *outcome,
                                                                      std::optional<QString> *plain)
{
    const qint64 queriesAtClear = m_pasteboard.formatQueries();
    co_await press(ex, ex.conventions->copy, Clock::Duration(0));
    bool copiedAgain = false;
    bool tookBackBare = false;
    qint64 since = clearedAt;
    for (int bare = 0;;) {
        *outcome = co_await waitForCopy(ex, since);
        if (*outcome == Copy::copied) {
            bool notTheSelection = false;
            std::optional<QString> text = co_await readCopy(ex, withHtml, of, outcome, &notTheSelection, plain);
            if (text || notTheSelection || *outcome == Copy::notText || ++bare == kBareChanges)
                co_return text;
            // LibreOffice takes the clipboard back with nothing on it before it copies, or
            // instead, when it believed it still had it: the copy may come next.
            qCDebug(lcAccessibility, "The clipboard changed hands with nothing on it");
            tookBackBare = true;
            since = m_pasteboard.changeCount();
        } else if (*outcome == Copy::nothing && !copiedAgain && clearedAt >= 0
                   && (tookBackBare || m_pasteboard.formatQueries() > queriesAtClear)) {
            // The application took the clipboard back with nothing on it, or someone just learnt
            // that we took it (LibreOffice learns it that way, on a busy machine after the take):
            // a Ctrl+C before then went to the clipboard it still believed its own. Copy again.
            qCInfo(lcAccessibility, "No copy yet, copying once more");
            copiedAgain = true;
            co_await press(ex, ex.conventions->copy, Clock::Duration(0));
        } else {
            co_return std::nullopt;
        }
    }
}

// Tells a selected line from the cursor's line copied for want of a selection, by what the
// application does now: Shift+Right moves the moving end of a selection by one character, or
// selects the one character beside the cursor; a copy shows which, and Shift+Left takes the move
// back. Where Shift+Right moves nothing (the end of the text), Shift+Left asks the same. PRIMARY
// cannot tell: some programs keep keyboard selections off it, some put the copied line there, some
// keep a collapsed selection's text.
QCoro::Task<AccessibilityService::Line> AccessibilityService::askAboutLine(Exchange &ex, const QString &line)
{
    // An empty line: the one character beside the cursor may be its line end, the very copy we have,
    // and a copy could not even tell whether a key moved.
    if (isOneCharacter(unixLineEnds(line))) {
        qCInfo(lcAccessibility, "An empty line copied: it cannot be told from the cursor in it");
        co_return Line::undecided;
    }
    qCInfo(lcAccessibility, "One line copied: asking the application whether it is the selection");
    // The same copy again: the key moved nothing, and there is nothing to take back. Otherwise it
    // moved, most likely, even when no copy came. Where Shift+Right moved nothing, Shift+Right after
    // Shift+Left goes back to where it started, however far Shift+Left went.
    std::optional<QString> moved = co_await copyMoved(ex, kRight);
    if (!moved || unixLineEnds(*moved) != unixLineEnds(line)) {
        co_await press(ex, {kLeft, KeyEvents::Shift}, Clock::Duration(0));
    } else {
        moved = co_await copyMoved(ex, kLeft);
        co_await press(ex, {kRight, KeyEvents::Shift}, Clock::Duration(0));
    }
    co_return judgeLine(line, moved);
}

// What the application copies once Shift and the arrow key moved its selection; nullopt when no text came.
QCoro::Task<std::optional<QString>> AccessibilityService::copyMoved(Exchange &ex, quint32 arrow)
{
    const qint64 clearedAt = clearForCopy();
    if (clearedAt < 0)
        throw AccessibilityError(AccessibilityError::cannotReadValue); // before the key: nothing to take back
    co_await press(ex, {arrow, KeyEvents::Shift}, Clock::Duration(0));
    Copy copy = Copy::nothing;
    co_return co_await copyAndRead(ex, false, CopyOf::probe, clearedAt, &copy);
}

// The copy of a line, and the copy once Shift and an arrow were pressed. A selection moved by one
// character at either end, either way (right-to-left text moves the other way): the line is
// selected. One character of the line, or its line end: nothing was selected. Anything else, or
// both, cannot tell.
AccessibilityService::Line AccessibilityService::judgeLine(const QString &copied, const std::optional<QString> &moved)
{
    if (!moved)
        return Line::undecided;
    const QString line = unixLineEnds(copied);
    const QString now = unixLineEnds(*moved);
    if (now == line)
        return Line::undecided;
    const qsizetype extra = now.size() - line.size();
    const bool grown = extra > 0
        && ((now.startsWith(line) && isOneCharacter(now.right(extra)))
            || (now.endsWith(line) && isOneCharacter(now.left(extra))));
    const bool shrunk = now == line.mid(firstCharacterEnd(line)) || now == line.left(lastCharacterStart(line));
    const bool selected = grown || shrunk;
    const bool current = isOneCharacter(now) && line.contains(now);
    if (selected == current)
        return Line::undecided;
    return selected ? Line::selected : Line::current;
}

// The application has selectionWait in all to hand over what it copied, however often it is read
// in one exchange.
Clock::Duration AccessibilityService::readTimeLeft(const Exchange &ex) const
{
    return Clock::Duration(std::max<qint64>(0, Pasteboard::selectionWait.count() - ex.readMs));
}

// The copied text, or nullopt when the copy delivered none: *outcome becomes notText when the copy
// offers something that is no text, or text that did not come; *notTheSelection is set when it was
// a line copied for want of a selection.
QCoro::Task<std::optional<QString>> AccessibilityService::readCopy(Exchange &ex, bool withHtml, CopyOf of,
                                                                   Copy *outcome, bool *notTheSelection,
                                                                   std::optional<QString> *plainOut)
{
    const char *where = of == CopyOf::all ? "via select-all" : "from selection";
    const qint64 readFrom = m_clock.monotonicMs();
    const auto spent = qScopeGuard([&] { ex.readMs += m_clock.monotonicMs() - readFrom; });
    const auto left = [&] {
        return std::max(Clock::Duration(0), readTimeLeft(ex) - Clock::Duration(m_clock.monotonicMs() - readFrom));
    };
    if (left().count() <= 0) {
        qCInfo(lcAccessibility, "No time left to read the copy");
        *outcome = Copy::notText;
        co_return std::nullopt;
    }
    const std::optional<QString> plain = co_await m_pasteboard.readText(Pasteboard::plainType, left());
    if (plainOut)
        *plainOut = plain;
    // Where the copy key copies nothing without a selection and every selection is on PRIMARY, a
    // line that is not there is a line of the user's earlier copy, not the selection.
    if (of == CopyOf::selection && plain && isOneLine(*plain) && ex.conventions->selectionAlwaysOnPrimary) {
        const std::optional<QString> selection = co_await m_pasteboard.readSelectionText(left());
        if (!selection || unixLineEnds(*selection) != unixLineEnds(*plain)) {
            qCInfo(lcAccessibility, "The copy is not the selection (nothing is selected)");
            *notTheSelection = true;
            co_return std::nullopt;
        }
    }
    const bool quiet = of == CopyOf::probe;
    if (withHtml && left().count() > 0) {
        const std::optional<QString> html = co_await readHTMLFromPasteboard(left());
        if (html && !html->isEmpty()) {
            qCInfo(lcAccessibility, "Got %ld characters as HTML %s", long(countCharacters(*html)), where);
            co_return html;
        }
    }
    if (plain && !plain->isEmpty()) {
        if (!quiet)
            qCInfo(lcAccessibility, "Got %ld characters as plain text %s", long(countCharacters(*plain)), where);
        co_return plain;
    }
    // No text: the application copied something else, or took the clipboard with nothing on it. An
    // owner that offers nothing answers at once; one whose answers did not come in time offers
    // something.
    if (!plain && left().count() > 0) {
        const QStringList types = co_await m_pasteboard.readTypes(left());
        if (left().count() <= 0 || offersContent(types)) {
            qCInfo(lcAccessibility, "The copy holds no text (%s)", qPrintable(types.join(u',')));
            *outcome = Copy::notText;
        }
    } else if (!plain) {
        *outcome = Copy::notText;
    }
    co_return std::nullopt;
}

QCoro::Task<QString> AccessibilityService::readOwnSelection(const Exchange &ex)
{
    // PRIMARY outlives the selection it came from: only the focused program's own is current.
    std::optional<QString> text;
    if (ex.window && m_pasteboard.selectionOwnedByClientOf(ex.window))
        text = co_await m_pasteboard.readSelectionText();
    if (!text || text->isEmpty()) {
        qCInfo(lcAccessibility, "No selection found, and no key copies safely here: pressing nothing");
        throw AccessibilityError(AccessibilityError::cannotReadValue);
    }
    qCInfo(lcAccessibility, "Got %ld characters as plain text from the selection (PRIMARY)", long(countCharacters(*text)));
    m_lastReadWasSelection = true;
    m_lastReadEndedInLineBreak = endsWithLineBreak(*text);
    m_copyChangeCount = -1;
    co_return *text;
}

QCoro::Task<void> AccessibilityService::setTextViaClipboard(QString text, bool forceSelectAll, bool keepOnClipboard,
                                                            CancelToken::Ptr token)
{
    co_await paste(std::move(text), true, forceSelectAll, true, keepOnClipboard, std::move(token));
}

QCoro::Task<void> AccessibilityService::insertTextViaClipboard(QString text, bool keepOnClipboard,
                                                               CancelToken::Ptr token)
{
    co_await paste(std::move(text), false, false, false, keepOnClipboard, std::move(token));
}

QCoro::Task<void> AccessibilityService::paste(QString text, bool allowSelectAll, bool forceSelectAll,
                                              bool detectHtml, bool keepOnClipboard, CancelToken::Ptr token)
{
    TurnAwaitable turn = nextTurn(token); // named: a temporary awaiter is destroyed twice by GCC 12
    co_await turn;
    Exchange ex{token};
    ScopeExit done{[this, &ex] { finishExchange(ex); }};
    lookUpApplication(ex);
    const AppConventions &app = *ex.conventions;
    m_lastWriteLeftOnClipboard = false;
    const bool selectAll = allowSelectAll && app.selectAll.exists() && (forceSelectAll || !m_lastReadWasSelection);

    // A line break at the end of a paste into a terminal is an Enter: it would run the line.
    if (app.terminal)
        text = withoutTrailingLineBreaks(text);
    if (selectAll && !forceSelectAll && m_lastReadEndedInLineBreak && app.selectAllKeepsFinalLineEnd)
        text = withoutTrailingLineBreaks(text);
    // A NUL ends the text early in most applications; every other character goes as received.
    text.remove(QChar(u'\0'));
    const bool isHtml = detectHtml && containsTag(text);
    // Whole paragraphs were selected, the last one's end included, and the answer ends in a line
    // end too: it is the one the paste drops, so the paragraph after the selection would join on.
    if (allowSelectAll && !selectAll && !isHtml && m_lastReadEndedInLineBreak && app.pasteDropsFinalLineEnd
        && endsWithLineBreak(text))
        text += text.endsWith(QLatin1String("\r\n")) ? QStringLiteral("\r\n") : QString(text.back());
    if (allowSelectAll)
        qCInfo(lcAccessibility, "Setting text via clipboard (selection: %s, HTML: %s, forceSelectAll: %s)",
               boolText(m_lastReadWasSelection), boolText(isHtml), boolText(forceSelectAll));
    else
        qCInfo(lcAccessibility, "Inserting text via clipboard (no select-all)");

    // A copy that will not be put back is not worth fetching.
    if (!keepOnClipboard)
        ex.saved = co_await saveClipboard();
    // The application we copied from still holds that copy (the answer came quickly).
    const bool takingFromCopier = m_pasteboard.changeCount() == m_copyChangeCount;
    m_pasteboard.clearContents();
    Pasteboard::Items items{{Pasteboard::plainType, text.toUtf8()}};
    if (isHtml) {
        // Plain text beside the HTML: a plain text field pastes nothing from HTML alone.
        QString plain = plainTextFromHtml(text);
        if (app.terminal)
            plain = withoutTrailingLineBreaks(plain);
        items = {{Pasteboard::htmlType, text.toUtf8()}, {Pasteboard::plainType, plain.toUtf8()}};
    }
    m_pasteboard.setItems(items);
    if (isHtml)
        qCInfo(lcAccessibility, "Set both HTML and plain text on clipboard");
    qint64 written = m_pasteboard.changeCount();

    if (!app.paste.exists()) {
        // Every key that pastes here would keep the selection or mean something else: the user
        // pastes it with the application's own command.
        qCInfo(lcAccessibility, "No key pastes over the selection here: the answer stays on the clipboard");
        m_lastWriteLeftOnClipboard = true;
        co_return;
    }
    // We read the selection from there (xterm's rules): it held the one we take, and may have taken
    // it back already (see keepPasteSource).
    const bool takingSelectionFromApp =
        app.pasteFromPrimary && ex.window && m_pasteboard.selectionOwnedByClientOf(ex.window);
    const QString selectionText = m_pasteboard.string().value_or(text);
    if (app.pasteFromPrimary && !m_pasteboard.setSelectionText(selectionText) && !takingSelectionFromApp) {
        qCCritical(lcAccessibility, "Could not take the selection to paste from");
        throw AccessibilityError(AccessibilityError::cannotWriteValue);
    }

    try {
        if (takingFromCopier) {
            co_await waitForOwnerChangeSeen(ex);
            co_await keepPasteSource(
                ex, [this] { return m_pasteboard.ownsClipboard(); }, [&] { m_pasteboard.setItems(items); });
            written = m_pasteboard.changeCount();
        }
        if (takingSelectionFromApp) {
            co_await keepPasteSource(
                ex, [this] { return m_pasteboard.ownsSelection(); },
                [&] { m_pasteboard.setSelectionText(selectionText); });
        }
        if (selectAll)
            co_await press(ex, app.selectAll, 50ms);
        if (allowSelectAll && !app.pasteReplacesSelection)
            co_await press(ex, {kDelete, 0}, 50ms);
        const qint64 fetchesBefore = m_pasteboard.dataFetches();
        const qint64 pressedAt = m_clock.monotonicMs();
        co_await press(ex, app.paste, 100ms);
        // Only a fetch of what we offer says the answer was pasted. Never fetched: the application
        // pasted something else (its own copy, taken back), or nothing.
        while (m_pasteboard.dataFetches() == fetchesBefore) {
            if (!app.pasteFromPrimary && m_pasteboard.changeCount() != written) {
                qCCritical(lcAccessibility, "The clipboard changed hands before the focused application took the pasted text");
                throw AccessibilityError(AccessibilityError::cannotWriteValue);
            }
            if (m_clock.monotonicMs() - pressedAt >= kPasteFetchWaitMs) {
                qCCritical(lcAccessibility, "The focused application did not take the pasted text");
                throw AccessibilityError(AccessibilityError::cannotWriteValue);
            }
            co_await m_clock.sleep(kFetchPoll, ex.token);
        }
    } catch (const CancelledError &) {
        if (!keepOnClipboard)
            restoreClipboard(ex.saved);
        throw;
    }

    if (!keepOnClipboard)
        scheduleRestore(ex.saved);
    if (allowSelectAll)
        qCInfo(lcAccessibility, "Set text via clipboard successfully (HTML: %s)", boolText(isHtml));
    else
        qCInfo(lcAccessibility, "Inserted text via clipboard successfully");
}

QCoro::Task<void> AccessibilityService::copyTextToClipboard(QString text, CancelToken::Ptr token)
{
    TurnAwaitable turn = nextTurn(token); // named: a temporary awaiter is destroyed twice by GCC 12
    co_await turn;
    Exchange ex{token};
    ScopeExit done{[this, &ex] { finishExchange(ex); }};
    m_pasteboard.clearContents();
    m_pasteboard.setItems({{Pasteboard::plainType, text.toUtf8()}});
    qCInfo(lcAccessibility, "Copied text to clipboard");
}

QCoro::Task<void> AccessibilityService::waitForOwnerChangeSeen(Exchange &ex)
{
    const qint64 queriesBefore = m_pasteboard.formatQueries();
    const qint64 deadline = m_clock.monotonicMs() + kOwnerChangeWaitMs;
    while (m_pasteboard.formatQueries() == queriesBefore && m_clock.monotonicMs() < deadline)
        co_await m_clock.sleep(kOwnerChangePoll, ex.token);
}

// The application we took the clipboard or its selection from, to paste there, learns that we
// took it as it handles the loss. Some take their copy back then (Terminology, when it loses it
// within 0.2 s of making it), stamped later than our take, and would paste their own. Once it
// has handled the loss, what it pastes from must be ours: taken again, a few times at most, else
// nothing is pasted.
QCoro::Task<void> AccessibilityService::keepPasteSource(Exchange &ex, std::function<bool()> ours,
                                                        std::function<void()> takeAgain)
{
    for (int takes = 1;; ++takes) {
        co_await waitForTurnOfLoop(ex);
        if (ours())
            co_return;
        if (takes == kPasteSourceTakes) {
            qCCritical(lcAccessibility, "The focused application keeps taking its copy back: not pasting");
            throw AccessibilityError(AccessibilityError::cannotWriteValue);
        }
        qCInfo(lcAccessibility, "The focused application took its copy back: taking it again");
        takeAgain();
    }
}

// Until the focused application has handled what reached it before now: it answered a ping, then
// another one asked after that answer (a program answers the first in the same turn of its loop as
// the events before it, and may act on them only at the end of that turn). At once without pings.
QCoro::Task<void> AccessibilityService::waitForTurnOfLoop(Exchange &ex)
{
    if (!m_windowPing || !ex.window)
        co_return;
    int answers = 0;
    const QMetaObject::Connection onAnswer =
        connect(m_windowPing, &WindowPing::answered, this, [&answers] { ++answers; });
    const auto stopAsking = qScopeGuard([&] {
        disconnect(onAnswer);
        m_windowPing->forget();
    });
    if (!m_windowPing->ping(ex.window))
        co_return;
    const qint64 deadline = m_clock.monotonicMs() + kCopyWaitMs;
    bool askedAgain = false;
    while (answers < 2) {
        if (answers == 1 && !askedAgain) {
            askedAgain = true;
            if (!m_windowPing->ping(ex.window))
                co_return;
        }
        const qint64 now = m_clock.monotonicMs();
        if (now >= deadline) {
            qCInfo(lcAccessibility, "The application has not answered within %lld ms", kCopyWaitMs);
            co_return;
        }
        co_await nap(ex, Clock::Duration(deadline - now));
    }
}

QCoro::Task<bool> AccessibilityService::checkAccessibilityWithRetry(int maxAttempts, CancelToken::Ptr token)
{
    maxAttempts = std::max(1, maxAttempts);
    for (int attempt = 1; attempt <= maxAttempts; ++attempt) {
        if (m_trust.isProcessTrusted()) {
            qCDebug(lcAccessibility, "Accessibility check passed on attempt %ld", long(attempt));
            co_return true;
        }
        if (attempt < maxAttempts) {
            qCDebug(lcAccessibility, "Accessibility check failed on attempt %ld, retrying...", long(attempt));
            try {
                co_await m_clock.sleep(kTrustRetryPause, token);
            } catch (const CancelledError &) {
                // A cut-short pause only means the next attempt comes sooner.
            }
        }
    }
    const bool trusted = m_trust.isProcessTrusted();
    qCInfo(lcAccessibility, "Accessibility check final result: %s after %ld attempts", boolText(trusted),
           long(maxAttempts));
    co_return trusted;
}

bool AccessibilityService::openAccessibilitySettings()
{
    if (m_trust.openSettings())
        return true;
    qCInfo(lcAccessibility, "No settings application could be opened");
    return false;
}
