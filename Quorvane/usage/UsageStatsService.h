/*
 * Declares the service that offers the usage counters to views as read-only properties. The record
 * methods change them from C++, loadStats reads them again from the preferences, and both report
 * through one signal.
 */
#pragma once

#include <QObject>

class Preferences;

// Four local usage counters in the user defaults, published for views. They only grow.
class UsageStatsService : public QObject {
    Q_OBJECT
    Q_PROPERTY(qint64 wordsImproved READ wordsImproved NOTIFY statsChanged)
    Q_PROPERTY(qint64 improvementsCount READ improvementsCount NOTIFY statsChanged)
    Q_PROPERTY(qint64 translationsCount READ translationsCount NOTIFY statsChanged)
    Q_PROPERTY(qint64 askAICount READ askAICount NOTIFY statsChanged)
public:
    explicit UsageStatsService(Preferences *defaults, QObject *parent = nullptr);
    static UsageStatsService &shared();

    qint64 wordsImproved() const { return m_wordsImproved; }
    qint64 improvementsCount() const { return m_improvementsCount; }
    qint64 translationsCount() const { return m_translationsCount; }
    qint64 askAICount() const { return m_askAICount; }

    // Can be called from QML to pick up values stored by other means; the constructor runs it too.
    Q_INVOKABLE void loadStats();
    void recordImprovement(qint64 words);
    void recordEnhancement(qint64 words);
    void recordTranslation(qint64 words);
    void recordAskAI();

Q_SIGNALS:
    // Serves all four properties, so one recorded event makes bindings read every counter again.
    void statsChanged();

private:
    // Not owned; it must outlive this object, since every record method writes to it.
    Preferences *m_defaults;
    qint64 m_wordsImproved = 0;
    qint64 m_improvementsCount = 0;
    qint64 m_translationsCount = 0;
    qint64 m_askAICount = 0;
};
