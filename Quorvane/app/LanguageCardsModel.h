#pragma once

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
public:
    explicit LanguageCardsModel(AppViewModel *app, QObject *parent = nullptr);

    // A writing language is marked only when id, name and flag all match; the translation
    // target by its id alone.
    QVariantList writingChips() const;
    int selectedCount() const;
    QVariantList translationChips() const;

    Q_INVOKABLE void toggleLanguage(int index);
    Q_INVOKABLE void selectTranslationTarget(int index);

Q_SIGNALS:
    void writingChanged();
    void translationChanged();

private:
    AppViewModel *m_app;
};
