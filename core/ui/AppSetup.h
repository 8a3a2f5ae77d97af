#pragma once
// Application-wide look: style and a font that has Cyrillic glyphs.
class QApplication;

namespace dh::ui {

// Picks DejaVu Sans (or another installed family with Cyrillic) as the application
// font; without one Qt would draw the Russian captions as empty boxes.
void SetupApplication(QApplication& app);

} // namespace dh::ui
