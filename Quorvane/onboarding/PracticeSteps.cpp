/*
 * Plays two practice demos, a grammar fix and a translation, entirely from text built into the
 * code. In both models a run sets the processing flag, emits changed and starts a coroutine that
 * waits on the clock, then writes the result and clears the flag. The marking helpers turn the
 * grammar sample into styled text, and the greeting table supplies the translations. Each model
 * owns a cancel token that its destructor cancels, and the coroutine consults that token before it
 * touches the model again.
 */
#include "PracticeSteps.h"

#include "app/AppViewModel.h"
#include "ui/Theme.h"

#include <QPointer>

namespace {
// One greeting and the language ids that select it, so variants such as "pt" and "pt-br" can share
// a text.
struct Greeting {
    QStringList ids;
    QString text;
};

// Built on the first call and shared afterwards. Lookup takes the first row that contains the id,
// so an id should stand in one row only.
const QList<Greeting> &greetings()
{
    static const QList<Greeting> table{
        {{QStringLiteral("es")}, QStringLiteral("¡Hola! Bienvenido a Quorvane. Esta aplicación te ayuda a escribir mejor.")},
        {{QStringLiteral("fr")}, QStringLiteral("Bonjour ! Bienvenue sur Quorvane. Cette application vous aide à mieux écrire.")},
        {{QStringLiteral("de")}, QStringLiteral("Hallo! Willkommen bei Quorvane. Diese App hilft dir, besser zu schreiben.")},
        {{QStringLiteral("it")}, QStringLiteral("Ciao! Benvenuto su Quorvane. Questa app ti aiuta a scrivere meglio.")},
        {{QStringLiteral("pt"), QStringLiteral("pt-br")}, QStringLiteral("Olá! Bem-vindo ao Quorvane. Este aplicativo ajuda você a escrever melhor.")},
        {{QStringLiteral("en"), QStringLiteral("en-us")}, QStringLiteral("Hello! Welcome to Quorvane. This app helps you write better.")},
        {{QStringLiteral("zh")}, QStringLiteral("你好！欢迎使用 Quorvane。这个应用帮助你写得更好。")},
        {{QStringLiteral("ja")}, QStringLiteral("こんにちは！Quorvaneへようこそ。このアプリはより良い文章を書く手助けをします。")},
        {{QStringLiteral("ko")}, QStringLiteral("안녕하세요! Quorvane에 오신 것을 환영합니다. 이 앱은 더 나은 글쓰기를 도와줍니다.")},
        {{QStringLiteral("ru")}, QStringLiteral("Привет! Добро пожаловать в Quorvane. Это приложение помогает вам писать лучше.")},
        {{QStringLiteral("ar")}, QStringLiteral("مرحباً! مرحباً بك في Quorvane. هذا التطبيق يساعدك على الكتابة بشكل أفضل.")},
        {{QStringLiteral("nl")}, QStringLiteral("Hallo! Welkom bij Quorvane. Deze app helpt je beter te schrijven.")},
        {{QStringLiteral("pl")}, QStringLiteral("Cześć! Witamy w Quorvane. Ta aplikacja pomaga Ci lepiej pisać.")},
        {{QStringLiteral("tr")}, QStringLiteral("Merhaba! Quorvane'a hoş geldiniz. Bu uygulama daha iyi yazmanıza yardımcı olur.")},
        {{QStringLiteral("sv")}, QStringLiteral("Hej! Välkommen till Quorvane. Den här appen hjälper dig att skriva bättre.")},
    };
    return table;
}

// Waits out the practice pause; a cut-short wait ends it early, as if it had run out.
QCoro::Task<void> practicePause(Clock *clock, Clock::Duration delay, CancelToken::Ptr cancel)
{
    // The exception stops here, so the caller resumes normally in either case and has to ask its
    // token whether the wait was cancelled.
    try {
        QCoro::Task<void> sleep = clock->sleep(delay, std::move(cancel));
        co_await std::move(sleep);
    } catch (const std::exception &) {
    }
}
} // namespace

const QString TryItStepModel::originalText =
    QStringLiteral("I dont recieve emails very often, but when I do I always responds quickly.");
const QString TryItStepModel::correctedText =
    QStringLiteral("I don't receive emails very often, but when I do I always respond quickly.");
// Each word has to occur in originalText with the same spelling and case, because errorMarks
// searches for it literally and silently skips a word it can't find.
const QStringList TryItStepModel::errorWords{QStringLiteral("dont"), QStringLiteral("recieve"),
                                             QStringLiteral("responds")};

TryItStepModel::TryItStepModel(Clock *clock, QStringList hintKeys, QObject *parent)
    : QObject(parent), m_clock(clock), m_hintKeys(std::move(hintKeys))
{
}

// A pause still running ends now, so its frame completes and is freed.
TryItStepModel::~TryItStepModel()
{
    m_pauseCancel->cancel();
}

// Compares the whole text with the sample first, so an edited or corrected text gets no marks. For
// the untouched sample the result is {2, 4} for "dont", {7, 7} for "recieve" and {57, 8} for
// "responds".
QList<TryItStepModel::Mark> TryItStepModel::errorMarks(const QString &practiceText, bool hasCompleted)
{
    QList<Mark> marks;
    if (hasCompleted || practiceText != originalText)
        return marks;
    for (const QString &word : errorWords) {
        const qsizetype at = practiceText.indexOf(word, 0, Qt::CaseSensitive);
        if (at >= 0)
            marks.append({at, word.size()});
    }
    return marks;
}

// Walks the marks from left to right, with "at" as the end of what has been written so far. Marks
// {2, 4} and {4, 3} overlap: after the first, "at" is 6, so the second is skipped, while one
// starting at 6 would still be drawn.
QString TryItStepModel::markedText(const QString &text, const QList<Mark> &marks)
{
    // Each piece is escaped on its own, so the sample is never read as markup.
    QList<Mark> sorted = marks;
    // The walk needs ascending starts, but errorMarks returns the marks in word-list order.
    std::sort(sorted.begin(), sorted.end(), [](const Mark &a, const Mark &b) { return a.start < b.start; });
    const QString red = Color::named(QStringLiteral("Error")).name();
    QString html;
    qsizetype at = 0;
    for (const Mark &mark : sorted) {
        if (mark.start < at)
            continue; // overlaps a mark already drawn
        html += text.mid(at, mark.start - at).toHtmlEscaped();
        // Both values go into one arg call, which fills the places in a single pass. With chained
        // calls, a "%1" or "%2" inside the text could be taken for a place to fill.
        html += QStringLiteral("<font color=\"%1\"><u>%2</u></font>")
                    .arg(red, text.mid(mark.start, mark.length).toHtmlEscaped());
        at = mark.start + mark.length;
    }
    html += text.mid(at).toHtmlEscaped();
    return html;
}

QString TryItStepModel::highlightedPracticeText() const
{
    return markedText(m_practiceText, errorMarks(m_practiceText, m_hasCompleted));
}

// Ignores a press while a pause is running, so at most one coroutine works on the model. The flag
// is set before the coroutine starts, which closes the gap for a second press.
void TryItStepModel::runCorrection()
{
    if (m_isProcessing)
        return;
    m_isProcessing = true;
    Q_EMIT changed();
    correctAfterPause();
}

QCoro::Task<void> TryItStepModel::correctAfterPause()
{
    // The coroutine can outlive the model, so after the wait members are reached only through this
    // pointer, once it has been checked.
    QPointer<TryItStepModel> self(this);
    // A copy of the shared token stays in the frame, so it can still be read after the model and
    // its member are gone.
    const CancelToken::Ptr cancel = m_pauseCancel;
    QCoro::Task<void> waiting = practicePause(m_clock, pause, cancel);
    co_await std::move(waiting);
    // Both checks are needed. If the cancel resumes this frame from within the destructor, the
    // QPointer is not yet null, because QObject's own destructor clears it later; the token
    // already reads cancelled.
    if (!self || cancel->isCancelled())
        co_return;
    self->m_practiceText = correctedText;
    self->m_hasCompleted = true;
    // Announces the corrected text while isProcessing is still true; the second signal then
    // reports the end of processing as a separate change.
    Q_EMIT self->changed();
    self->m_isProcessing = false;
    Q_EMIT self->changed();
}

// The same sentence as the table's English row, so with an "en" or "en-us" target the practice
// completes without a visible change of text.
const QString TranslateTryItStepModel::originalText =
    QStringLiteral("Hello! Welcome to Quorvane. This app helps you write better.");

// Matches the id exactly, with no fallback from a region to its language: "pt-br" is found because
// it is listed, while "es-mx" would get the placeholder sentence built from the target's name.
QString TranslateTryItStepModel::translatedGreeting(const Language &target)
{
    for (const Greeting &row : greetings()) {
        if (row.ids.contains(target.id, Qt::CaseSensitive))
            return row.text;
    }
    return target.name + QStringLiteral(" translation would appear here.");
}

TranslateTryItStepModel::TranslateTryItStepModel(AppViewModel *app, Clock *clock, QStringList hintKeys, QObject *parent)
    : QObject(parent), m_app(app), m_clock(clock), m_hintKeys(std::move(hintKeys))
{
    // Forwards the app model's signal so that bindings on the name and flag refresh. Text already
    // displayed stays as it is until the next run.
    connect(app, &AppViewModel::translationTargetLanguageChanged, this, &TranslateTryItStepModel::targetChanged);
}

// A pause still running ends now, so its frame completes and is freed.
TranslateTryItStepModel::~TranslateTryItStepModel()
{
    m_pauseCancel->cancel();
}

QString TranslateTryItStepModel::targetName() const
{
    return m_app->translationTargetLanguage().name;
}

QString TranslateTryItStepModel::targetFlag() const
{
    return m_app->translationTargetLanguage().flag;
}

QString TranslateTryItStepModel::translatedGreeting() const
{
    return translatedGreeting(m_app->translationTargetLanguage());
}

// Follows the same single-run rule as the grammar practice; after completion it can be run again,
// for instance with a different target.
void TranslateTryItStepModel::runTranslation()
{
    if (m_isProcessing)
        return;
    m_isProcessing = true;
    Q_EMIT changed();
    translateAfterPause();
}

QCoro::Task<void> TranslateTryItStepModel::translateAfterPause()
{
    QPointer<TranslateTryItStepModel> self(this);
    // Held by the frame for the check after the wait, when the model may no longer exist.
    const CancelToken::Ptr cancel = m_pauseCancel;
    QCoro::Task<void> waiting = practicePause(m_clock, pause, cancel);
    co_await std::move(waiting);
    if (!self || cancel->isCancelled())
        co_return;
    // The target of this moment, not of the press.
    self->m_displayedText = self->translatedGreeting();
    self->m_hasCompleted = true;
    Q_EMIT self->changed();
    self->m_isProcessing = false;
    Q_EMIT self->changed();
}
