#pragma once

#include <QString>
#include <QUuid>
#include <optional>

// A user's own AI prompt, as the app model runs it from a hot key or the menu.
struct CustomShortcut {
    QUuid id;
    QString name;
    QString icon; // a symbol name
    std::optional<quint32> keyCode;
    std::optional<quint32> keyModifiers;
};
