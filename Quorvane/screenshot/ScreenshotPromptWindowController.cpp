/*
 * Runs one screenshot chat at a time. show() resets the state and opens the window; a question is
 * added to the messages, turns loading on and leaves through the submit or follow-up handler. The
 * answer or failure returns through showResponse or showError with a conversation number, and is
 * dropped when that number is no longer current. close() lets go of the window, image and handlers
 * but keeps the messages; retake and cancel also run the caller's handler.
 */
#include "ScreenshotPromptWindowController.h"

#include "input/AccessibilityService.h"
#include "platform/ActiveWindow.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "ui/ToastWindowController.h"

#include <QPointer>
#include <QScreen>
#include <algorithm>

ScreenshotPromptWindowController::ScreenshotPromptWindowController(Environment env, QObject *parent)
    : QObject(parent), m_env(std::move(env))
{
}

ScreenshotPromptWindowController::~ScreenshotPromptWindowController() = default;

ScreenshotPromptWindowController &ScreenshotPromptWindowController::shared()
{
    // Built on the first call and never deleted. keepClear is left unset here, so until
    // setKeepClear is called the window opens in the plain corner.
    static ScreenshotPromptWindowController *instance = [] {
        const Platform &p = Platform::current();
        Environment env;
        env.windows = p.windows;
        env.toasts = &ToastWindowController::shared();
        env.clipboard = &AccessibilityService::shared();
        env.clock = p.clock;
        ActiveWindow *active = p.activeWindow;
        // Looked up again at every call, so opening and growing each use the working screen of
        // that moment.
        env.availableArea = [active]() -> std::optional<QRect> {
            QScreen *screen = active ? active->workingScreen() : nullptr;
            if (!screen)
                return std::nullopt;
            return screen->availableGeometry();
        };
        return new ScreenshotPromptWindowController(env);
    }();
    return *instance;
}

QRect ScreenshotPromptWindowController::initialFrame(const QRect &area, const std::optional<QRect> &keepClear)
{
    // In a 1920x1080 area at 0,0 this is x = 1920 - 420 - 20 = 1480, y = 20.
    const QRect topRight(area.x() + area.width() - initialSize.width() - edgeMargin, area.y() + edgeMargin,
                         initialSize.width(), initialSize.height());
    if (!keepClear)
        return topRight;
    // Judged at the grown height: an answer must not push the window over what it keeps clear of.
    const auto usable = [&](const QRect &frame) {
        const QRect grown(frame.topLeft(), QSize(frame.width(), std::max(frame.height(), grownHeight)));
        return area.contains(grown) && !grown.intersects(*keepClear);
    };
    const int w = initialSize.width();
    // Tried in order: the corner, left of the kept-clear frame, right of it, below it. QRect's
    // right() and bottom() are the last pixel inside, hence the + 1. With a frame at x 1500, the
    // left place starts at 1500 - 20 - 420 = 1060.
    const QList<QRect> places{
        topRight,
        QRect(QPoint(keepClear->left() - edgeMargin - w, topRight.top()), initialSize),
        QRect(QPoint(keepClear->right() + 1 + edgeMargin, topRight.top()), initialSize),
        QRect(QPoint(std::min(topRight.left(), keepClear->right() + 1 - w), keepClear->bottom() + 1 + edgeMargin),
              initialSize),
    };
    for (const QRect &place : places) {
        if (usable(place))
            return place;
    }
    return topRight; // no room anywhere: the usual corner
}

QRect ScreenshotPromptWindowController::grownFrame(const QRect &frame, const std::optional<QRect> &area)
{
    QRect grown(frame.topLeft(), QSize(frame.width(), std::max(frame.height(), grownHeight)));
    // In an area 1080 high starting at 0, a window at y 700 would end past the bottom at height
    // 480, so it moves up to 1080 - 480 = 600. If the area is shorter than the window, the top
    // edge wins and the bottom sticks out.
    if (area && grown.bottom() > area->bottom())
        grown.moveTop(std::max(area->top(), area->bottom() + 1 - grown.height()));
    return grown;
}

void ScreenshotPromptWindowController::show(const QImage &image, QuestionHandler onSubmit,
                                            QuestionHandler onFollowUp, Handler onRetake, Handler onCancel)
{
    // Must come before the new image and handlers are stored, because close() clears those
    // members. The previous chat's handlers are dropped without being called.
    close();
    ++m_conversation;
    m_currentImage = image;
    m_onSubmitHandler = std::move(onSubmit);
    m_onFollowUpHandler = std::move(onFollowUp);
    m_onRetakeHandler = std::move(onRetake);
    m_onCancelHandler = std::move(onCancel);
    Q_EMIT imageChanged();
    setState(ScreenshotPanelState::prompt);
    m_responseText.clear();
    Q_EMIT responseTextChanged();
    // The previous chat may have been closed with a question still unanswered, which would leave
    // the new one unable to send.
    setLoading(false);
    m_messages.clear();

    if (!m_env.windows)
        return;
    AppWindowOptions options;
    options.title = QStringLiteral("Screenshot AI");
    options.contentSize = initialSize;
    options.minimumSize = initialSize;
    options.floating = true;
    options.fixedSize = true;
    m_window = m_env.windows->create(viewUrl, {{QStringLiteral("controller"), QVariant::fromValue<QObject *>(this)}},
                                     options);
    if (const std::optional<QRect> area = m_env.availableArea ? m_env.availableArea() : std::nullopt)
        m_window->setGeometry(initialFrame(*area, m_env.keepClear ? m_env.keepClear() : std::nullopt));
    // The title bar's close button ends the chat as Cancel does.
    AppWindow *window = m_window.get();
    // The captured pointer is compared with the current window, so a late signal from a window
    // already replaced cannot cancel the new chat.
    connect(window, &AppWindow::closed, this, [this, window] {
        if (m_window.get() == window)
            cancel();
    });
    m_window->showAndActivate();
}

void ScreenshotPromptWindowController::close()
{
    if (m_window) {
        m_window->hide();
        // It may be the window whose close button brought us here: it goes on a later turn.
        m_window.release()->deleteLater();
    }
    // Read before the image is reset, so that imageChanged is emitted only when there was an image
    // to lose.
    const bool hadImage = !m_currentImage.isNull();
    m_currentImage = QImage();
    m_onSubmitHandler = {};
    m_onFollowUpHandler = {};
    m_onRetakeHandler = {};
    m_onCancelHandler = {};
    if (hadImage)
        Q_EMIT imageChanged();
}

void ScreenshotPromptWindowController::submitPrompt(const QString &text)
{
    sendMessage(text, m_onSubmitHandler);
}

void ScreenshotPromptWindowController::submitFollowUp(const QString &text)
{
    sendMessage(text, m_onFollowUpHandler);
}

void ScreenshotPromptWindowController::sendMessage(const QString &text, const QuestionHandler &handler)
{
    // The question is listed and loading is on before the handler runs. A handler that answers at
    // once therefore still puts its answer after the question, and loading ends up off.
    append(MessageRole::user, text);
    setLoading(true);
    if (handler)
        handler(text);
}

bool ScreenshotPromptWindowController::ask(const QString &text)
{
    if (!isSendable(text, m_isLoading))
        return false;
    submitPrompt(text.trimmed());
    return true;
}

bool ScreenshotPromptWindowController::send(const QString &text)
{
    if (!isSendable(text, m_isLoading))
        return false;
    submitFollowUp(text.trimmed());
    return true;
}

void ScreenshotPromptWindowController::retake()
{
    // Answers still out belong to the chat being left.
    ++m_conversation;
    closeWithHandler(m_onRetakeHandler);
}

// Keeps the conversation number, unlike retake: an answer arriving afterwards is still listed and
// copied, until show() or retake() moves the number on.
void ScreenshotPromptWindowController::cancel()
{
    closeWithHandler(m_onCancelHandler);
}

// The handler is taken by value because close() empties the member it came from. It runs last, so
// it may call show() again without its new window being closed here.
void ScreenshotPromptWindowController::closeWithHandler(Handler handler)
{
    close();
    if (handler)
        handler();
}

void ScreenshotPromptWindowController::showResponse(const QString &text, quint64 conversation)
{
    // A question asked in conversation 3 brings back 3; after a retake the current number is 4, so
    // the answer is dropped without touching the loading flag or the messages.
    if (conversation != m_conversation) {
        qCInfo(lcGeneral, "Answer for an earlier screenshot chat dropped");
        return;
    }
    setLoading(false);
    m_responseText = text;
    Q_EMIT responseTextChanged();
    append(MessageRole::assistant, text);
    setState(ScreenshotPanelState::response);
    // Not awaited: the window grows without waiting for the clipboard.
    copyAnswer(text);
    grow();
}

void ScreenshotPromptWindowController::showError(const QString &message, quint64 conversation)
{
    if (conversation != m_conversation) {
        qCInfo(lcGeneral, "Failure for an earlier screenshot chat dropped");
        return;
    }
    setLoading(false);
    // The failure is listed as an assistant message with this prefix, but unlike an answer it is
    // not copied.
    m_responseText = QStringLiteral("Error: ") + message;
    Q_EMIT responseTextChanged();
    append(MessageRole::assistant, m_responseText);
    setState(ScreenshotPanelState::response);
    grow();
}

QCoro::Task<void> ScreenshotPromptWindowController::copyAnswer(QString text)
{
    // The controller may be destroyed while the copy is suspended, so members are read afterwards
    // only if this pointer is still set. The text is a by-value parameter so that it lives as long
    // as the coroutine.
    QPointer<ScreenshotPromptWindowController> self(this);
    if (m_env.clipboard) {
        try {
            co_await m_env.clipboard->copyTextToClipboard(text);
        } catch (const std::exception &e) {
            qCWarning(lcGeneral, "Answer not copied: %s", e.what());
            co_return;
        }
    }
    if (self && m_env.toasts)
        m_env.toasts->show(QStringLiteral("Response copied to clipboard!"), ToastType::success);
}

void ScreenshotPromptWindowController::grow()
{
    if (!m_window)
        return;
    const std::optional<QRect> area = m_env.availableArea ? m_env.availableArea() : std::nullopt;
    const QRect frame = m_window->geometry();
    const QRect grown = grownFrame(frame, area);
    // From the second answer on the window is usually tall enough already, and its geometry is
    // left alone unless it reaches below the area.
    if (grown != frame)
        m_window->setGeometry(grown);
}

void ScreenshotPromptWindowController::setLoading(bool loading)
{
    if (m_isLoading == loading)
        return;
    m_isLoading = loading;
    Q_EMIT isLoadingChanged();
}

void ScreenshotPromptWindowController::setState(ScreenshotPanelState state)
{
    if (m_currentState == state)
        return;
    m_currentState = state;
    Q_EMIT currentStateChanged();
}

void ScreenshotPromptWindowController::append(MessageRole role, const QString &text)
{
    const QDateTime now = m_env.clock ? m_env.clock->now() : QDateTime::currentDateTimeUtc();
    m_messages.append(ChatMessage::make(role, text, now));
}
