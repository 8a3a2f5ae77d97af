#pragma once
// The register editor's imports of DBF and workbook files into the tab shown, with the
// messages the user gets: the structure check, the import, its outcome.
#include <functional>
#include <string>

#include "core/FileDialogs.h"
#include "core/Messenger.h"
#include "core/ProgramState.h"
#include "core/Progress.h"
#include "core/TextGrid.h"
#include "transfer/ui/RegisterImport.h"

namespace dh::ui {

class TfmMove;

// What the two imports reach outside the editor.
struct TEditorImportPorts {
    TProgramState& st;
    Messenger& msg;
    Progress* bar = nullptr;
    // The exchange window's request grid, made when needed; may be empty.
    std::function<TextGrid*()> QueryGrid;
};

inline constexpr const char* kImportReadErrorDbf =
    "Ошибка чтения импортирумого файла движения продукции.\r\nВозможно файл DBF поврежден или имеет неправильный формат";
inline constexpr const char* kImportReadErrorXls =
    "Ошибка чтения импортирумого файла движения продукции.\r\nВозможно файл XLS поврежден или имеет неправильный формат";
inline constexpr const char* kXlsImportDone = "Импорт даннных из Excel окончен";
inline constexpr const char* kXlsImportFailed = "Ошибка импорта данных из файла Excel";

// A ".dbf" file into the tab shown (receipts, returns to supplier or sales). True when
// rows were added.
bool ImportDbfIntoEditor(TfmMove& fm, const std::string& file, TEditorImportPorts& ports);
// A workbook (.xlsx or .xls) into the receipts tab. True when rows were added.
bool ImportXlsIntoEditor(TfmMove& fm, const std::string& file, TEditorImportPorts& ports);

// The DBF and workbook hooks of the editor's import.
TRegisterImports DbfXlsImports(TProgramState& st, Messenger& msg, Progress* bar,
                               std::function<TextGrid*()> queryGrid);

} // namespace dh::ui
