#pragma once
// Application-wide look: style, a font that has Cyrillic glyphs, Qt's texts in Russian.
class QApplication;
class QDateTimeEdit;
class QLineEdit;
class QWidget;

namespace dh::ui {

// Picks DejaVu Sans (or another installed family with Cyrillic) as the application
// font; without one Qt would draw the Russian captions as empty boxes. Sets the Russian
// locale as the default and loads Qt's Russian translations (qtbase_ru) for the standard
// dialogs, whatever the environment's locale. Every dialog is widened to show its whole
// title when it is shown. Called once.
void SetupApplication(QApplication& app);

// The width a window needs for its whole title beside the window's buttons.
int TitleWidth(const QWidget& window);
// Widens a window that is narrower than its title (never beyond its screen).
void FitTitle(QWidget& window);

// Moves a window that runs off its screen back onto it, made smaller when it is larger
// than the screen's free area (never below its minimum size).
void KeepOnScreen(QWidget& window);

// Makes a read-only field that shows a path at least as wide as its text, leaving
// `besides` pixels of its screen's width to the rest of its row.
void FitFieldToText(QLineEdit& field, int besides = 360);

// Lets a date field take a date typed with its separators ("15.03.2027", "1.3.2027"): Qt
// moves on to the next part when one is full, and the separator typed after it would skip
// a part. A separator typed at the start of a part is left out.
void TakeTypedDates(QDateTimeEdit& edit);

} // namespace dh::ui
