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

LanguageCardsModel::LanguageCardsModel(AppViewModel *app, QObject *parent) : QObject(parent), m_app(app)
{
    connect(app, &AppViewModel::selectedLanguagesChanged, this, &LanguageCardsModel::writingChanged);
    connect(app, &AppViewModel::translationTargetLanguageChanged, this, &LanguageCardsModel::translationChanged);
}

QVariantList LanguageCardsModel::writingChips() const
{
    const QList<Language> selected = m_app->selectedLanguages();
    QVariantList chips;
    for (const Language &language : availableLanguages())
        chips.append(chip(language, selected.contains(language)));
    return chips;
}

int LanguageCardsModel::selectedCount() const
{
    return int(m_app->selectedLanguages().size());
}

QVariantList LanguageCardsModel::translationChips() const
{
    const QString target = m_app->translationTargetLanguage().id;
    QVariantList chips;
    for (const Language &language : availableLanguages())
        chips.append(chip(language, language.id == target));
    return chips;
}

void LanguageCardsModel::toggleLanguage(int index)
{
    if (index >= 0 && index < availableLanguages().size())
        m_app->toggleLanguage(availableLanguages().at(index));
}

void LanguageCardsModel::selectTranslationTarget(int index)
{
    if (index >= 0 && index < availableLanguages().size())
        m_app->setTranslationTargetLanguage(availableLanguages().at(index));
}
