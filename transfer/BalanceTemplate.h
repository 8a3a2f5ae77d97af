#pragma once
// The balance template: an empty workbook (sheet "остатки": KPP, EAN13, counted pieces)
// that the user fills with the stock counted at the end of the quarter, and the reader that
// takes a filled copy back into the automatic-expense grid (SG_Ost), listing the lines it
// cannot place in "error_ost.txt" beside the workbook.
#include <functional>
#include <string>
#include <vector>

#include "core/FileDialogs.h"
#include "core/TextGrid.h"

namespace dh {

inline constexpr const char* kShOstFileName = "shOst.xlsx";
inline constexpr const char* kShOstSheet = "остатки";
inline constexpr const char* kShOstErrorFile = "error_ost.txt";
inline constexpr const char* kShOstFolderTitle = "Выберите папку для сохранения шаблона остатков";
inline constexpr const char* kShOstSaved = "Файл шаблона остатков сохранен по адресу\n\r";
inline constexpr const char* kShOstSaveFailed = "Произошла ошибка при сохранении файла шаблона остатков";
inline constexpr const char* kShOstLoadFailed = "Ошибка загрузки остатков";
inline constexpr const char* kShOstLoadPartly = "Остатки загружены не все, смотрите файл error_ost.txt";
inline constexpr const char* kShOstLoadDone = "Остатки загружены успешно";
inline constexpr const char* kShOstOpenTitle = "Выберите файл справочника";
inline constexpr const char* kShOstOpenFilter = "Файл dBase (*.xls)|*.xls;*.xlsx";

// Writes the empty template to `path` (replacing a file of that name). Raises
// wb::WorkbookError on a failed write.
void WriteShOstTemplate(const std::string& path);
// Asks for a folder and writes the template there as "shOst.xlsx": true with its path.
// False with an empty name when the browser is cancelled or the file cannot be written.
bool SaveShOst(FileDialogs& dialogs, std::string& fileName);

// One line of a filled template.
struct TShOstLine {
    int SheetRow = 0;
    std::string Kpp;      // first 9 characters of column 1
    std::string Ean13;    // first 13 characters of column 2
    std::string Count;    // column 3 as the user sees it
    long double Pieces = 0;
    bool CountOk = true;  // a number of 0 or more ("," or "."; empty is 0)
    std::string Key() const { return Kpp + Ean13; }
};
// The lines of the first sheet from row 2 to the first line whose column 2 is empty.
// Raises wb::WorkbookError for a file that cannot be read.
std::vector<TShOstLine> ReadShOstLines(const std::string& path);

// The product's name for the error file ("Продукция не найдена" when unknown).
using TProductNameOf = std::function<std::string(const std::string& ean13)>;

// Loads a filled template into the grid. Each grid row's stock is kept (in the cell of
// column 12) before the first load, so that every load starts from it: a counted row gets
// the count as stock and the rest as current expense, a row not in the template loses its
// whole stock to the expense; a row whose template line has a bad count stays as it was.
// Lines matching no grid row, repeated lines (the same KPP and EAN13 again) and lines whose
// count is no number or negative are written to "error_ost.txt" in the workbook's folder
// (windows-1251), and `fileName` becomes that file's path; `errorCount` their number.
// False, the grid unchanged, when the workbook cannot be read or holds no line; `error`
// tells why.
bool LoadShOst(std::string& fileName, TextGrid& grid, int& errorCount, const TProductNameOf& productName,
               std::string* error = nullptr);

} // namespace dh
