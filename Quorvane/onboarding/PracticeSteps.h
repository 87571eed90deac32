#pragma once

#include "ai/Language.h"
#include "platform/CancelToken.h"
#include "platform/Clock.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QStringList>

class AppViewModel;

// The grammar practice: a built-in sample with its misspelt words marked, corrected after a short
// pause. Nothing leaves the step: no request, no clipboard, no setting.
class TryItStepModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString practiceText READ practiceText NOTIFY changed)
    Q_PROPERTY(bool hasCompleted READ hasCompleted NOTIFY changed)
    Q_PROPERTY(bool isProcessing READ isProcessing NOTIFY changed)
    // Styled text (Text.StyledText): the marked words in red, underlined.
    Q_PROPERTY(QString highlightedPracticeText READ highlightedPracticeText NOTIFY changed)
    Q_PROPERTY(QStringList hintKeys READ hintKeys CONSTANT)
public:
    static constexpr Clock::Duration pause{800};
    static const QString originalText;
    static const QString correctedText;
    static const QStringList errorWords;

    struct Mark {
        qsizetype start;
        qsizetype length;
        friend bool operator==(const Mark &a, const Mark &b) { return a.start == b.start && a.length == b.length; }
    };
    // The first occurrence of each error word, in list order; none unless the text is still the sample.
    static QList<Mark> errorMarks(const QString &practiceText, bool hasCompleted);
    // The text as rich text from escaped segments, each mark in red with an underline.
    static QString markedText(const QString &text, const QList<Mark> &marks);

    TryItStepModel(Clock *clock, QStringList hintKeys, QObject *parent = nullptr);
    ~TryItStepModel() override;

    QString practiceText() const { return m_practiceText; }
    bool hasCompleted() const { return m_hasCompleted; }
    bool isProcessing() const { return m_isProcessing; }
    QString highlightedPracticeText() const;
    QStringList hintKeys() const { return m_hintKeys; }

    Q_INVOKABLE void runCorrection();

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<void> correctAfterPause();

    Clock *m_clock;
    QStringList m_hintKeys;
    QString m_practiceText = originalText;
    bool m_hasCompleted = false;
    bool m_isProcessing = false;
    const CancelToken::Ptr m_pauseCancel = CancelToken::create();
};

// The translation practice: the English sample becomes a built-in greeting in the translation
// target after a short pause. Reads the app model's target; writes nothing.
class TranslateTryItStepModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString displayedText READ displayedText NOTIFY changed)
    Q_PROPERTY(bool hasCompleted READ hasCompleted NOTIFY changed)
    Q_PROPERTY(bool isProcessing READ isProcessing NOTIFY changed)
    Q_PROPERTY(QString targetName READ targetName NOTIFY targetChanged)
    Q_PROPERTY(QString targetFlag READ targetFlag NOTIFY targetChanged)
    Q_PROPERTY(QStringList hintKeys READ hintKeys CONSTANT)
public:
    static constexpr Clock::Duration pause{800};
    static const QString originalText;

    // The greeting for a target, by its exact id; other ids get "<name> translation would appear here.".
    static QString translatedGreeting(const Language &target);

    TranslateTryItStepModel(AppViewModel *app, Clock *clock, QStringList hintKeys, QObject *parent = nullptr);
    ~TranslateTryItStepModel() override;

    QString displayedText() const { return m_displayedText; }
    bool hasCompleted() const { return m_hasCompleted; }
    bool isProcessing() const { return m_isProcessing; }
    QString targetName() const;
    QString targetFlag() const;
    QStringList hintKeys() const { return m_hintKeys; }
    QString translatedGreeting() const;

    Q_INVOKABLE void runTranslation();

Q_SIGNALS:
    void changed();
    void targetChanged();

private:
    QCoro::Task<void> translateAfterPause();

    AppViewModel *m_app;
    Clock *m_clock;
    QStringList m_hintKeys;
    QString m_displayedText = originalText;
    bool m_hasCompleted = false;
    bool m_isProcessing = false;
    const CancelToken::Ptr m_pauseCancel = CancelToken::create();
};
