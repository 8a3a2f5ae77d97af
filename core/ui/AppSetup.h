#pragma once
// Application-wide look: style, a font that has Cyrillic glyphs, Qt's texts in Russian.
class QApplication;

namespace dh::ui {

// Picks DejaVu Sans (or another installed family with Cyrillic) as the application
// font; without one Qt would draw the Russian captions as empty boxes. Loads Qt's Russian
// translations (qtbase_ru) for the standard dialogs. Called once.
void SetupApplication(QApplication& app);

} // namespace dh::ui
