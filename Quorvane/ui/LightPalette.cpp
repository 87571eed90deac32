/*
 * Builds a fixed light palette and installs it on the application, so that controls taking their
 * colours from the palette do not follow the desktop theme.
 */
#include "LightPalette.h"

#include <QGuiApplication>

QPalette LightPalette::palette()
{
    // Every role set, so the platform theme's palette (now or after a theme change) resolves none.
    QPalette light(Qt::black, QColor(239, 239, 239), Qt::white, QColor(160, 160, 160), QColor(184, 184, 184), Qt::black,
                   Qt::white);
    // Without a colour group, setColor writes the active, inactive and disabled groups alike.
    light.setColor(QPalette::Button, QColor(239, 239, 239));
    light.setColor(QPalette::ButtonText, Qt::black);
    light.setColor(QPalette::Midlight, QColor(202, 202, 202));
    light.setColor(QPalette::Shadow, QColor(118, 118, 118));
    light.setColor(QPalette::BrightText, Qt::white);
    light.setColor(QPalette::AlternateBase, QColor(247, 247, 247));
    light.setColor(QPalette::ToolTipBase, QColor(255, 255, 220));
    light.setColor(QPalette::ToolTipText, Qt::black);
    light.setColor(QPalette::Highlight, QColor(48, 140, 198));
    light.setColor(QPalette::HighlightedText, Qt::white);
    light.setColor(QPalette::Link, QColor(0, 0, 255));
    light.setColor(QPalette::LinkVisited, QColor(255, 0, 255));
    // Black at alpha 128 of 255, so about half of the background shows through.
    light.setColor(QPalette::PlaceholderText, QColor(0, 0, 0, 128));
    // The disabled colours must come after the calls without a group, which would overwrite them:
    // ButtonText was set to black for all groups above.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        light.setColor(QPalette::Disabled, role, QColor(190, 190, 190));
    light.setColor(QPalette::Disabled, QPalette::Base, QColor(239, 239, 239));
    light.setColor(QPalette::Disabled, QPalette::Highlight, QColor(145, 145, 145));
    return light;
}

void LightPalette::force()
{
    QGuiApplication::setPalette(palette());
}
