#pragma once
// Pieces the report screens share: the quarter list and date pickers, the top buttons,
// the grid of a tab and the "Фильтр по текущему значению" filter.
#include <QString>
#include <functional>

#include "core/DateTime.h"
#include "core/ProgramState.h"

class QBoxLayout;
class QComboBox;
class QDate;
class QDateEdit;
class QPushButton;
class QTabWidget;
class QWidget;

namespace dh::ui {

class TGridView;

QString Q(const std::string& s);
QDate ToQDate(TDateTime d);
TDateTime FromQDate(const QDate& d);

// A date picker "dd.MM.yyyy" with a calendar.
QDateEdit* MakeDatePicker(QWidget* parent, const char* name);
QPushButton* MakeButton(QWidget* parent, const char* name, const char* caption, bool bold = false);
// A tab page named `name` holding `content`.
QWidget* AddTabPage(QTabWidget* tabs, const char* name, const char* caption, QWidget* content);
// Fills the quarter list with SLKvart and selects the working quarter, without signals.
void FillQuarterCombo(QComboBox* combo, const TProgramState& st);
// The quarter and year of a quarter caption ("2 квартал 2021 года"); false for another text.
bool QuarterOfCaption(const QString& caption, int& kvart, int& year);
// Filters the view's current column by the current cell's text; nothing without a data cell.
void FilterByCurrentValue(TGridView* view);
// Sorts the view's grid by a column when its header offers no filter: ascending first,
// then descending on the next click of the same column.
void SortOnHeaderClick(TGridView* view);

} // namespace dh::ui
