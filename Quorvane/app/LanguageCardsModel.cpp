/*
 * Turns the app model's language choices into chip maps for a view and passes clicks back as list
 * positions. It holds no selection of its own: each getter reads the app model afresh, and the two
 * change signals are relayed from it. A click therefore shows up only once the app model announces
 * the change.
 */
#include "LanguageCardsModel.h"

#include "AppViewModel.h"

#include <QVariantMap>

namespace {
QVariantMap chip(const Language &language, bool selected)
{
    return {{QStringLiteral("id"), language.id},
            {QStringLiteral("name"), language.name},
            {QStringLiteral("flag"), language.flag},
            {QStringLiteral("isSelected"), selected}};
}
} // namespace

LanguageCardsModel::LanguageCardsModel(AppViewModel *app, QObject *parent, QList<Language> order)
    : QObject(parent), m_app(app), m_order(std::move(order))
{
    // Signal to signal, so views bound here re-read the chips and the count however the selection
    // was changed.
    connect(app, &AppViewModel::selectedLanguagesChanged, this, &LanguageCardsModel::writingChanged);
    connect(app, &AppViewModel::translationTargetLanguageChanged, this, &LanguageCardsModel::translationChanged);
}

QVariantList LanguageCardsModel::writingChips() const
{
    const QList<Language> selected = m_app->selectedLanguages();
    QVariantList chips;
    for (const Language &language : m_order)
        chips.append(chip(language, selected.contains(language)));
    return chips;
}

int LanguageCardsModel::selectedCount() const
{
    // Counts the app model's selection, not the marked chips: with three languages selected and
    // one missing from m_order, this gives 3 while two chips are marked.
    return int(m_app->selectedLanguages().size());
}

QVariantList LanguageCardsModel::translationChips() const
{
    const QString target = m_app->translationTargetLanguage().id;
    QVariantList chips;
    for (const Language &language : m_order)
        chips.append(chip(language, language.id == target));
    return chips;
}

QVariantMap LanguageCardsModel::translationTarget() const
{
    const Language target = m_app->translationTargetLanguage();
    return {{QStringLiteral("id"), target.id}, {QStringLiteral("name"), target.name}, {QStringLiteral("flag"), target.flag}};
}

void LanguageCardsModel::toggleLanguage(int index)
{
    // QList::at needs a valid position, so -1, or 5 in a list of five, is ignored.
    if (index >= 0 && index < m_order.size())
        m_app->toggleLanguage(m_order.at(index));
}

void LanguageCardsModel::selectTranslationTarget(int index)
{
    if (index >= 0 && index < m_order.size())
        m_app->setTranslationTargetLanguage(m_order.at(index));
}
