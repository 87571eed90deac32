#pragma once

#include <QPalette>

// Our views are drawn for a light palette: a dark colour scheme of the desktop's theme must not
// reach the controls, the menus or the window backgrounds.
namespace LightPalette {
// Every role set, so the platform theme's palette (now or after a theme change) resolves none.
QPalette palette();
// Makes it the application's palette; call once the application exists.
void force();
} // namespace LightPalette
