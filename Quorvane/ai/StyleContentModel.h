#pragma once

#include "ai/StylePreferences.h"

#include <QObject>
#include <QStringList>
#include <QVariantList>

class StyleService;

// The Style page: the context being edited and the styles of all four, loaded once when the page
// is built. Every tap on a card stores the whole record at once.
class StyleContentModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(int selectedContext READ selectedContextIndex WRITE selectContext NOTIFY selectedContextChanged)
    Q_PROPERTY(QStringList contextLabels READ contextLabels CONSTANT)
    Q_PROPERTY(QString contextDescription READ contextDescription NOTIFY selectedContextChanged)
    Q_PROPERTY(QStringList contextSymbols READ contextSymbols NOTIFY selectedContextChanged)
    // One map per style, in the order of all styles: style, title, subtitle, isSelected, exampleText.
    Q_PROPERTY(QVariantList cards READ cards NOTIFY cardsChanged)
public:
    explicit StyleContentModel(StyleService *service, QObject *parent = nullptr);

    AppContext selectedContext() const { return m_selectedContext; }
    int selectedContextIndex() const { return int(m_selectedContext); }
    const StylePreferences &preferences() const { return m_preferences; }

    Q_INVOKABLE void selectContext(int context);
    Q_INVOKABLE void selectStyle(int style);

    static QStringList contextLabels();
    static QString description(AppContext context);
    static QStringList symbols(AppContext context);
    static QString cardTitle(WritingStyle style);
    static QString cardSubtitle(WritingStyle style);

    QString contextDescription() const { return description(m_selectedContext); }
    QStringList contextSymbols() const { return symbols(m_selectedContext); }
    QVariantList cards() const;

Q_SIGNALS:
    void selectedContextChanged();
    void cardsChanged();

private:
    StyleService *m_service;
    AppContext m_selectedContext = AppContext::personal;
    StylePreferences m_preferences;
};
