#pragma once

#include "ai/Language.h"

#include <QObject>
#include <QVariantList>

class AppViewModel;

// The two language cards, over the app model's language state (which stores every change).
class LanguageCardsModel : public QObject {
    Q_OBJECT
    // One map per catalogue language, in catalogue order: id, name, flag, isSelected.
    Q_PROPERTY(QVariantList writingChips READ writingChips NOTIFY writingChanged)
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY writingChanged)
    Q_PROPERTY(QVariantList translationChips READ translationChips NOTIFY translationChanged)
    // The translation target itself: id, name, flag.
    Q_PROPERTY(QVariantMap translationTarget READ translationTarget NOTIFY translationChanged)
public:
    // The chips follow `order` (the whole catalogue unless given); indexes are positions in it.
    explicit LanguageCardsModel(AppViewModel *app, QObject *parent = nullptr, QList<Language> order = availableLanguages());

    // A writing language is marked only when id, name and flag all match; the translation
    // target by its id alone.
    QVariantList writingChips() const;
    int selectedCount() const;
    QVariantList translationChips() const;
    QVariantMap translationTarget() const;

    Q_INVOKABLE void toggleLanguage(int index);
    Q_INVOKABLE void selectTranslationTarget(int index);

Q_SIGNALS:
    void writingChanged();
    void translationChanged();

private:
    AppViewModel *m_app;
    QList<Language> m_order;
};
