#pragma once
// Exports of the register grids (tab-separated text, workbook, the receipts DBF layout)
// and of any report grid into a workbook that is then opened for the user.
//
// Every writer builds its file beside the target under a temporary name and renames it
// over the target only when complete, so a failed export never leaves a half file and
// never spoils an older file of the same name.
#include <array>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/DbfTable.h"
#include "core/TextGrid.h"

namespace dh {

class Progress;
class FileDialogs;
class Messenger;
class Desktop;

// A failure of the text export (a write error, a character windows-1251 lacks).
class ExportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One field of the receipts DBF layout and the caption of the grid column it comes from.
struct TDbfPrihField {
    const char *Name;
    TDbfFieldType Type;
    int Length;
    int Decimals;
    const char *Caption;
};
extern const std::array<TDbfPrihField, 10> ArrDbfPrih;

// Largest amount the four-digit amount field holds.
inline constexpr int kDbfAmountMax = 9999;

// File kinds of ExportRegister, in the order of the editor's save dialog.
enum TExportFileKind { efkText = 1, efkExcel = 2, efkDbf = 3 };

// The exports' own texts.
inline constexpr const char *kExportDialogTitle = "Сохранить файл";
inline constexpr const char *kExportSaved = "Таблица сохранена в файле ";
inline constexpr const char *kExportImpossible = "Экспорт в выбранный формат невозможен.";
// The sheet name of a report-grid export.
inline constexpr const char *kGridExportSheet = "Обороты за";

// The first column, from the first non-fixed one on, whose row-0 text equals `caption`; -1.
int FindGridColumnByCaption(const TextGrid &grid, std::string_view caption);

// Rows 0 .. last data row (the footer is left out), columns 2 .. last (hidden ones and
// the row key included), each cell preceded by a tab, one line per row ending in CR LF,
// in windows-1251. Raises ExportError when the file cannot be written or a text holds a
// character windows-1251 lacks; the target is then untouched.
bool ExportRegisterText(const std::string &fileName, const TextGrid &grid, Progress *bar);

// The same rows and columns into the first sheet of a new workbook saved as .xlsx: grid
// cell (c, r) goes to sheet row r + 1, column c, always as text. False on any failure.
bool ExportRegisterExcel(const std::string &fileName, const TextGrid &grid, Progress *bar);

// Receipts (kind fPrihod) only; any other kind writes nothing and gives true. One record
// per data row in the ArrDbfPrih layout; a field without its column stays blank. False,
// and no file, when a cell does not fit its field (no number or date, an amount outside
// 0..9999 or with decimals, a text longer than the field or outside windows-1251).
bool ExportRegisterDbf(int kind, const std::string &fileName, const TextGrid &grid, Progress *bar);

// Runs the writer of `fileKind` (TExportFileKind); false for another kind and for a failed
// write of any writer. The progress bar is set back to 0 afterwards.
bool ExportRegister(int kind, int fileKind, const std::string &fileName, const TextGrid &grid, Progress *bar);

// The editor's save-dialog filter for a tab kind: text and workbook, and DBF on receipts.
std::string RegisterExportFilter(int kind);
// The file kind a chosen name stands for, by its extension (.txt, .xls/.xlsx, .dbf); 0 else.
int ExportFileKindOfName(std::string_view fileName);
// The name a workbook export really writes: ".xls" becomes ".xlsx", since the writer
// writes the newer format; other names stay.
std::string WorkbookFileName(const std::string &fileName);

// The editor's export: the save dialog, then the writer the chosen name's extension
// calls for (a name without an extension gets ".txt"), then the outcome as a message.
// A cancelled dialog writes nothing and shows nothing; false then, and on a failure.
bool RunRegisterExport(int kind, const TextGrid &grid, FileDialogs &dialogs, Messenger &messenger,
                       Progress *bar);

// The report-grid export. Rows: every row but the footer (when the grid has one), grid
// row i to sheet row i + 1. Columns: the visible ones from column 1 on, one after the
// other. Header texts stay text; in the other rows a column whose grid index is below
// `firstNumeric` is text, one at or above it the number its text reads (an empty cell
// stays empty, a text that is no number stays as text). Sheet columns holding grid
// columns below firstNumeric - 1 get the text format, the others three decimals; thin
// borders, centred and top-aligned, sheet columns 3 and 5 left-aligned. The workbook is
// saved under `fileName` (".xls" written as ".xlsx") and opened through `desktop`.
// False when it could not be saved; no file is left then. `opened` tells whether the
// desktop took the saved file.
bool ExportGridToExcel(const std::string &fileName, const TextGrid &grid, int firstNumeric, Desktop &desktop,
                       std::string *savedAs = nullptr, bool *opened = nullptr);

// The report screens' "ЭКСПОРТ": the save dialog with the workbook filter, then
// ExportGridToExcel. A cancelled dialog writes nothing; a failed export is reported with
// kExportImpossible; a saved workbook the desktop could not open, with kExportSaved and
// its name, so that the user can find it.
bool RunGridExport(const TextGrid &grid, int firstNumeric, FileDialogs &dialogs, Desktop &desktop,
                   Messenger &messenger);
// ExportGridToExcel into a file already chosen, reported as RunGridExport reports it.
bool ExportGridAndReport(const std::string &fileName, const TextGrid &grid, int firstNumeric, Desktop &desktop,
                         Messenger &messenger);

} // namespace dh
