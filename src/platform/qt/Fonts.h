#pragma once
// Fonts of the design mapped to fonts this system has. "MS Sans Serif" at 8
// points, the font of every window, becomes Liberation Sans (metric-compatible
// with the common Windows sans) or the desktop's default sans; "Impact", the
// About title's font, becomes a bold condensed sans.

#include <QFont>

namespace korvanta::qt {

// "MS Sans Serif", height -11 (8 points).
QFont DesignFont();

// "Impact" at the given character height in pixels, bold.
QFont ImpactFont(int pixelHeight);

}  // namespace korvanta::qt
