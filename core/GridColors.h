#pragma once
// Colours as the grids and screens store them: 0x00BBGGRR integers (blue in the high
// byte), plus the few symbolic values that stand for "no colour" or a system colour.
// Only core/ui turns them into screen colours.
#include <cstdint>

namespace dh {

using TColor = std::int32_t;

inline constexpr TColor clNone = 0x1FFFFFFF;        // nothing set: the view's default
inline constexpr TColor clDefault = 0x20000000;     // same meaning as clNone for the views
inline constexpr TColor clWindowText = static_cast<TColor>(0x80000008u);  // system text colour
inline constexpr TColor clWindow = static_cast<TColor>(0x80000005u);      // system background
inline constexpr TColor clBlack = 0x00000000;
inline constexpr TColor clWhite = 0x00FFFFFF;
inline constexpr TColor clRed = 0x000000FF;
inline constexpr TColor clLime = 0x0000FF00;
inline constexpr TColor clYellow = 0x0000FFFF;

// Background of the main window and the message dialog.
inline constexpr TColor clFormBack = 16056309;  // 0x00F4FFF5
// Whole rows added or edited since the last load or save.
inline constexpr TColor clChangedRow = 0x00D6E9D6;

inline constexpr TColor RGBToTColor(int r, int g, int b) {
    return static_cast<TColor>((b & 0xFF) << 16 | (g & 0xFF) << 8 | (r & 0xFF));
}
inline constexpr bool IsNoColor(TColor c) { return c == clNone || c == clDefault; }

} // namespace dh
