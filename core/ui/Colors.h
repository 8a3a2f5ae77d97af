#pragma once
// The one place where stored 0x00BBGGRR colours become screen colours.
#include <QColor>
#include <QPalette>

#include "core/GridColors.h"

namespace dh::ui {

// A stored colour as a QColor; system colours come from `palette`. No colour gives an
// invalid QColor, so callers can tell "leave the default" apart.
QColor FromTColor(TColor c, const QPalette& palette = QPalette());
TColor ToTColor(const QColor& c);

} // namespace dh::ui
