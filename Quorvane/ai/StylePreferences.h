#pragma once

#include "ai/WritingStyle.h"

#include <QByteArray>
#include <optional>

// One writing style per kind of application.
struct StylePreferences {
    WritingStyle personal = WritingStyle::veryCasual;
    WritingStyle work = WritingStyle::formal;
    WritingStyle email = WritingStyle::formal;
    WritingStyle other = WritingStyle::casual;

    WritingStyle styleFor(AppContext context) const;
    void setStyle(WritingStyle style, AppContext context);

    // {"personal","work","email","other"}, each a style's raw value.
    QByteArray toJson() const;
    // All four keys with valid raw values, or none; other keys are ignored.
    static std::optional<StylePreferences> fromJson(const QByteArray &json);

    friend bool operator==(const StylePreferences &, const StylePreferences &) = default;
};
