/*
 * Keeps four usage counters in memory and writes them through to the preferences. Each record
 * method follows one order: raise the members, store them, emit statsChanged, then log.
 * Improvements, enhancements and translations feed one shared word total, while Ask AI requests
 * are counted without words.
 */
#include "UsageStatsService.h"

#include "platform/Log.h"
#include "platform/Platform.h"
#include "platform/Preferences.h"

#include <limits>

namespace {
// These keys name the saved counters; with a changed key, the total stored under the old one is no
// longer read.
const QString kWords = QStringLiteral("usageStats.wordsImproved");
const QString kImprovements = QStringLiteral("usageStats.improvementsCount");
const QString kTranslations = QStringLiteral("usageStats.translationsCount");
const QString kAskAI = QStringLiteral("usageStats.askAICount");

// The counters stop at the largest value rather than wrap around.
qint64 addCapped(qint64 counter, qint64 amount)
{
    qint64 sum = 0;
    // A sum can overflow only when both numbers have the same sign, so the sign of amount tells
    // which limit was passed: the largest value plus 1 stays the largest value.
    if (__builtin_add_overflow(counter, amount, &sum))
        return amount > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return sum;
}
} // namespace

UsageStatsService::UsageStatsService(Preferences *defaults, QObject *parent)
    : QObject(parent), m_defaults(defaults)
{
    // Reads through defaults at once, so it must not be null. No one can be connected yet to hear
    // the signal this emits.
    loadStats();
}

UsageStatsService &UsageStatsService::shared()
{
    static UsageStatsService instance(Platform::current().preferences);
    return instance;
}

void UsageStatsService::loadStats()
{
    // Overwrites the members with what is stored, passing 0 as the fallback for each counter.
    m_wordsImproved = m_defaults->intValue(kWords, 0);
    m_improvementsCount = m_defaults->intValue(kImprovements, 0);
    m_translationsCount = m_defaults->intValue(kTranslations, 0);
    m_askAICount = m_defaults->intValue(kAskAI, 0);
    Q_EMIT statsChanged();
}

void UsageStatsService::recordImprovement(qint64 words)
{
    m_wordsImproved = addCapped(m_wordsImproved, words);
    m_improvementsCount = addCapped(m_improvementsCount, 1);
    // Stored before the signal, so a listener finds the members and the preferences in agreement.
    m_defaults->setInt(kWords, m_wordsImproved);
    m_defaults->setInt(kImprovements, m_improvementsCount);
    Q_EMIT statsChanged();
    qCInfo(lcGeneral, "Recorded improvement: +%lld words, total: %lld, count: %lld", words, m_wordsImproved,
           m_improvementsCount);
}

void UsageStatsService::recordEnhancement(qint64 words)
{
    // Enhancements count as improvements: the same two counters and keys are used, and only the
    // log line differs.
    m_wordsImproved = addCapped(m_wordsImproved, words);
    m_improvementsCount = addCapped(m_improvementsCount, 1);
    m_defaults->setInt(kWords, m_wordsImproved);
    m_defaults->setInt(kImprovements, m_improvementsCount);
    Q_EMIT statsChanged();
    qCInfo(lcGeneral, "Recorded enhancement: +%lld words, total: %lld, count: %lld", words, m_wordsImproved,
           m_improvementsCount);
}

void UsageStatsService::recordTranslation(qint64 words)
{
    m_wordsImproved = addCapped(m_wordsImproved, words);
    // Translations have their own count, but their words go into the same total as improvements.
    m_translationsCount = addCapped(m_translationsCount, 1);
    m_defaults->setInt(kWords, m_wordsImproved);
    m_defaults->setInt(kTranslations, m_translationsCount);
    Q_EMIT statsChanged();
    qCInfo(lcGeneral, "Recorded translation: +%lld words, total: %lld, count: %lld", words, m_wordsImproved,
           m_translationsCount);
}

void UsageStatsService::recordAskAI()
{
    m_askAICount = addCapped(m_askAICount, 1);
    m_defaults->setInt(kAskAI, m_askAICount);
    Q_EMIT statsChanged();
    qCInfo(lcGeneral, "Recorded Ask AI request, total: %lld", m_askAICount);
}
