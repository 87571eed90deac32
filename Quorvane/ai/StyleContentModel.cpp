/*
 * Drives the style page from a selected context and an in-memory copy of the preferences.
 * Selecting a context changes what the page shows and stores nothing; selecting a style updates
 * the copy and hands it to the service. Both take plain integers that index the lists of all
 * cases, and the cards are rebuilt from the copy on each read. The static functions supply fixed
 * texts and symbol names for a context or style.
 */
#include "StyleContentModel.h"

#include "ai/StyleService.h"

#include <QVariantMap>

// The service is used right here to load, so it must not be null, and it has to outlive the model
// because saving calls it again.
StyleContentModel::StyleContentModel(StyleService *service, QObject *parent)
    : QObject(parent), m_service(service), m_preferences(service->loadPreferences())
{
}

void StyleContentModel::selectContext(int context)
{
    const auto all = AppContexts::allCases();
    // An index outside the list is ignored, and so is the context already selected, which spares
    // the page a needless refresh.
    if (context < 0 || context >= all.size() || all[context] == m_selectedContext)
        return;
    m_selectedContext = all[context];
    Q_EMIT selectedContextChanged();
    // The cards depend on the context as well, through the chosen style and the example text, but
    // have their own notify signal.
    Q_EMIT cardsChanged();
}

void StyleContentModel::selectStyle(int style)
{
    const auto all = WritingStyles::allCases();
    if (style < 0 || style >= all.size())
        return;
    // Changes the selected context's style alone; the other three are saved back as this page last
    // held them.
    m_preferences.setStyle(all[style], m_selectedContext);
    // Stored also when unchanged: every tap saves.
    m_service->savePreferences(m_preferences);
    Q_EMIT cardsChanged();
}

QStringList StyleContentModel::contextLabels()
{
    // Positions must follow AppContexts::allCases, since selectContext takes an index into that
    // list: 1 is Work.
    return {QStringLiteral("Personal"), QStringLiteral("Work"), QStringLiteral("Email"), QStringLiteral("Other")};
}

QString StyleContentModel::description(AppContext context)
{
    switch (context) {
    case AppContext::personal:
        return QStringLiteral("This style applies in personal messengers");
    case AppContext::work:
        return QStringLiteral("This style applies in workplace messengers");
    case AppContext::email:
        return QStringLiteral("This style applies in all major email apps");
    // The last context leaves the switch for the return below, which also answers a value outside
    // the enum.
    case AppContext::other:
        break;
    }
    return QStringLiteral("This style applies in all other apps");
}

QStringList StyleContentModel::symbols(AppContext context)
{
    switch (context) {
    case AppContext::personal:
        return {QStringLiteral("message.fill"), QStringLiteral("bubble.left.fill"), QStringLiteral("paperplane.fill"),
                QStringLiteral("phone.fill")};
    case AppContext::work:
        return {QStringLiteral("number.square.fill"), QStringLiteral("person.2.fill"), QStringLiteral("video.fill"),
                QStringLiteral("headphones")};
    case AppContext::email:
        return {QStringLiteral("envelope.fill"), QStringLiteral("tray.fill"), QStringLiteral("paperclip"),
                QStringLiteral("at")};
    case AppContext::other:
        break;
    }
    return {QStringLiteral("note.text"), QStringLiteral("safari.fill"), QStringLiteral("doc.text.fill"),
            QStringLiteral("pencil")};
}

// Each title is written in the style it names: capital and full stop, capital alone, then neither.
QString StyleContentModel::cardTitle(WritingStyle style)
{
    switch (style) {
    case WritingStyle::formal:
        return QStringLiteral("Formal.");
    case WritingStyle::casual:
        return QStringLiteral("Casual");
    case WritingStyle::veryCasual:
        break;
    }
    return QStringLiteral("very casual");
}

QString StyleContentModel::cardSubtitle(WritingStyle style)
{
    switch (style) {
    case WritingStyle::formal:
        return QStringLiteral("Caps + Punctuation");
    case WritingStyle::casual:
        return QStringLiteral("Caps + Less punctuation");
    case WritingStyle::veryCasual:
        break;
    }
    return QStringLiteral("No Caps + Less punctuation");
}

// Exactly one card is selected as long as the stored style is one of those listed.
QVariantList StyleContentModel::cards() const
{
    QVariantList list;
    const WritingStyle chosen = m_preferences.styleFor(m_selectedContext);
    for (WritingStyle style : WritingStyles::allCases()) {
        list.append(QVariantMap{
            {QStringLiteral("style"), int(style)},
            {QStringLiteral("title"), cardTitle(style)},
            {QStringLiteral("subtitle"), cardSubtitle(style)},
            {QStringLiteral("isSelected"), style == chosen},
            {QStringLiteral("exampleText"), WritingStyles::exampleText(style, m_selectedContext)},
        });
    }
    return list;
}
