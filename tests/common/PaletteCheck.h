// Renders a view with the application's light palette forced, once from a light start and once
// from a dark platform palette (a dark GTK or KDE colour scheme), so tests can compare the pixels.
#pragma once

#include "ui/LightPalette.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPalette>
#include <functional>

namespace PaletteCheck {

// What a dark colour scheme hands the application: light text on dark surfaces.
inline QPalette darkPalette()
{
    QPalette dark(QColor(230, 230, 230), QColor(40, 40, 44), QColor(70, 70, 74), QColor(20, 20, 22),
                  QColor(50, 50, 54), QColor(235, 235, 235), QColor(28, 28, 30));
    dark.setColor(QPalette::Button, QColor(55, 55, 60));
    dark.setColor(QPalette::ButtonText, QColor(235, 235, 235));
    dark.setColor(QPalette::Highlight, QColor(200, 120, 40));
    dark.setColor(QPalette::HighlightedText, Qt::black);
    dark.setColor(QPalette::PlaceholderText, QColor(150, 150, 150));
    dark.setColor(QPalette::ToolTipBase, QColor(20, 20, 20));
    dark.setColor(QPalette::ToolTipText, Qt::white);
    dark.setColor(QPalette::AlternateBase, QColor(45, 45, 48));
    dark.setColor(QPalette::Link, QColor(120, 170, 255));
    return dark;
}

struct Shots {
    QImage light;      // forced, from a light start
    QImage darkForced; // forced, from the dark platform palette
    QImage darkPlain;  // the dark platform palette left alone (what used to be drawn)
};

// grab renders the view as it is now (after the palette change has been handled).
inline Shots shoot(const std::function<QImage()> &grab)
{
    const QPalette before = QGuiApplication::palette();
    const auto settle = [] {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    };
    Shots shots;
    LightPalette::force();
    settle();
    shots.light = grab();
    QGuiApplication::setPalette(darkPalette());
    settle();
    shots.darkPlain = grab();
    LightPalette::force();
    settle();
    shots.darkForced = grab();
    QGuiApplication::setPalette(before);
    settle();
    return shots;
}

} // namespace PaletteCheck
