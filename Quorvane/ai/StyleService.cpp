/*
 * Loads and saves the style record as JSON bytes under one preferences key.
 */
#include "StyleService.h"

#include "platform/Platform.h"
#include "platform/Preferences.h"

StyleService::StyleService(Preferences *defaults) : m_defaults(defaults) {}

StyleService &StyleService::shared()
{
    // Created on first use and bound to the preferences the platform holds then, so the platform
    // must be ready.
    static StyleService instance(Platform::current().preferences);
    return instance;
}

StylePreferences StyleService::loadPreferences() const
{
    const auto data = m_defaults->dataValue(preferencesKey);
    if (!data)
        return {};
    return StylePreferences::fromJson(*data).value_or(StylePreferences{});
}

void StyleService::savePreferences(const StylePreferences &preferences)
{
    m_defaults->setData(preferencesKey, preferences.toJson());
}
