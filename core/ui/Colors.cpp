/*
 * Converts stored colours to QColor and back, with red in the lowest byte.
 */
#include "core/ui/Colors.h"

namespace dh::ui {

QColor FromTColor(TColor c, const QPalette& palette) {
    if (IsNoColor(c)) return QColor();
    // These two are tested before the negative check, which would otherwise turn them into an
    // invalid colour.
    if (c == clWindowText) return palette.color(QPalette::WindowText);
    if (c == clWindow) return palette.color(QPalette::Base);
    if (c < 0) return QColor();  // another system colour: the view's default serves
    const auto u = static_cast<unsigned>(c);
    // 0x00FF8000 gives red 0, green 128, blue 255.
    return QColor(static_cast<int>(u & 0xFF), static_cast<int>((u >> 8) & 0xFF), static_cast<int>((u >> 16) & 0xFF));
}

TColor ToTColor(const QColor& c) {
    if (!c.isValid()) return clNone;
    return RGBToTColor(c.red(), c.green(), c.blue());
}

} // namespace dh::ui
