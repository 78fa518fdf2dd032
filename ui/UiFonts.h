// Fonts of the windows. Their texts are laid out for SimSun (宋体); where it is not installed a
// free CJK serif font takes its place so that every Chinese text renders.
#pragma once

class QWidget;

namespace UiFonts {

// Registers the free fonts that stand in for SimSun. Safe to call more than once.
void InstallSubstitutes();

// Designer files store whole point sizes only. Widgets that carry a "pointSizeF" property get that
// exact size (10.5, 14.25, 27.75 pt); parents are handled before their children so that a child
// without a font of its own inherits the exact size.
void ApplyPointSizes(QWidget *root);

} // namespace UiFonts
