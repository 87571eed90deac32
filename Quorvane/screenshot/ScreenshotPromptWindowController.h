#pragma once

#include "platform/AppWindow.h"
#include "screenshot/ChatMessage.h"
#include "screenshot/ChatMessageModel.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QCoro/QCoroTask>
#include <QRect>
#include <functional>
#include <memory>
#include <optional>

class AccessibilityService;
class Clock;
class ToastWindowController;

// The "Screenshot AI" chat window and its conversation: the captured image, the questions asked
// about it and the answers. Questions leave through the handlers the caller gave to show();
// answers come back through showResponse / showError, each copied answer also to the clipboard.
class ScreenshotPromptWindowController : public QObject {
    Q_OBJECT
    Q_PROPERTY(ScreenshotPanelState currentState READ currentState NOTIFY currentStateChanged)
    Q_PROPERTY(QString responseText READ responseText NOTIFY responseTextChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(ChatMessageModel *messages READ messageModel CONSTANT)
    Q_PROPERTY(QImage image READ currentImage NOTIFY imageChanged)
public:
    enum class ScreenshotPanelState { prompt, response };
    Q_ENUM(ScreenshotPanelState)

    using QuestionHandler = std::function<void(const QString &)>;
    using Handler = std::function<void()>;

    struct Environment {
        AppWindowFactory *windows = nullptr;
        ToastWindowController *toasts = nullptr;
        AccessibilityService *clipboard = nullptr;
        Clock *clock = nullptr;
        // The usable area of the screen the user works on; none without a screen.
        std::function<std::optional<QRect>()> availableArea;
        // A frame on screen the chat must not cover (the read-aloud player while it shows); none
        // when nothing is there.
        std::function<std::optional<QRect>()> keepClear;
    };

    static constexpr QSize initialSize{420, 340};
    static constexpr int grownHeight = 480;
    static constexpr int edgeMargin = 20;
    static inline const QUrl viewUrl{QStringLiteral("qrc:/Quorvane/ScreenshotPromptContainerView.qml")};

    explicit ScreenshotPromptWindowController(Environment env, QObject *parent = nullptr);
    ~ScreenshotPromptWindowController() override;
    static ScreenshotPromptWindowController &shared();
    // What the chat keeps clear of from now on (Environment::keepClear).
    void setKeepClear(std::function<std::optional<QRect>()> keepClear) { m_env.keepClear = std::move(keepClear); }

    // Closes a chat still open and opens a new one about `image`, on the question page.
    void show(const QImage &image, QuestionHandler onSubmit, QuestionHandler onFollowUp, Handler onRetake,
              Handler onCancel);
    // Closes the window and forgets the image and the handlers; the conversation stays until show.
    void close();

    void submitPrompt(const QString &text);
    void submitFollowUp(const QString &text);
    void sendMessage(const QString &text, const QuestionHandler &handler);
    // The answer or failure to a question of `conversation` (conversation() when it was asked);
    // one of an earlier conversation is dropped.
    void showResponse(const QString &text, quint64 conversation);
    void showError(const QString &message, quint64 conversation);

    // For the views: the Ask and Send actions (trimmed; nothing while loading or when empty),
    // true when the question went out.
    Q_INVOKABLE bool ask(const QString &text);
    Q_INVOKABLE bool send(const QString &text);
    Q_INVOKABLE bool canSend(const QString &text) const { return isSendable(text, m_isLoading); }
    static bool isSendable(const QString &text, bool loading) { return !loading && !text.trimmed().isEmpty(); }
    // Retake and Cancel: close the window, then run the handler show() was given.
    Q_INVOKABLE void retake();
    Q_INVOKABLE void cancel();

    ScreenshotPanelState currentState() const { return m_currentState; }
    QString responseText() const { return m_responseText; }
    bool isLoading() const { return m_isLoading; }
    QList<ChatMessage> messages() const { return m_messages.messages(); }
    ChatMessageModel *messageModel() { return &m_messages; }
    QImage currentImage() const { return m_currentImage; }
    quint64 conversation() const { return m_conversation; }
    AppWindow *window() const { return m_window.get(); }

    // Where the window opens: its top-right corner edgeMargin inside the area's; when that would
    // cover keepClear, edgeMargin beside it (left, then right) or below it, wherever the grown
    // window fits whole inside the area.
    static QRect initialFrame(const QRect &area, const std::optional<QRect> &keepClear = std::nullopt);
    // The window grown to grownHeight with its top edge kept, moved up as far as the area needs.
    static QRect grownFrame(const QRect &frame, const std::optional<QRect> &area);

Q_SIGNALS:
    void currentStateChanged();
    void responseTextChanged();
    void isLoadingChanged();
    void imageChanged();

private:
    void closeWithHandler(Handler handler);
    void setLoading(bool loading);
    void setState(ScreenshotPanelState state);
    void append(MessageRole role, const QString &text);
    void grow();
    QCoro::Task<void> copyAnswer(QString text);

    Environment m_env;
    std::unique_ptr<AppWindow> m_window;
    ScreenshotPanelState m_currentState = ScreenshotPanelState::prompt;
    QString m_responseText;
    bool m_isLoading = false;
    ChatMessageModel m_messages;
    QImage m_currentImage;
    QuestionHandler m_onSubmitHandler;
    QuestionHandler m_onFollowUpHandler;
    Handler m_onRetakeHandler;
    Handler m_onCancelHandler;
    quint64 m_conversation = 0;
};
