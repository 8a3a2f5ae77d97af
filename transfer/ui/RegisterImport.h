#pragma once
// The register editor's "Импорт": the file chosen, then the import its extension names.

#include <functional>
#include <string>

#include "core/FileDialogs.h"
#include "core/Messenger.h"
#include "core/ProgramState.h"
#include "platform/db/Database.h"

class QWidget;

namespace dh::ui {

class TfmMove;

// One import into the register grid shown. Each shows its own messages; it is given the
// editor and the chosen file. A kind without its import is not offered in the dialog.
struct TRegisterImports {
    std::function<void(TfmMove&, const std::string& file)> Dbf;
    std::function<void(TfmMove&, const std::string& file)> Xml;
    std::function<void(TfmMove&, const std::string& file)> Xls;
};

inline constexpr const char* kImportDialogTitle = "Выбор файла для импорта: ";

// The open dialog's filter of the kinds set, with "Импорт декларации" over all of them;
// empty when none is set.
std::string RegisterImportFilter(const TRegisterImports& imports);

// btn_ImportClick: the open dialog, the grid's filter off, hourglass, the import of the
// file's kind (an extension of no set kind does nothing), filter on, focus on the first
// column of the last data row.
void RunRegisterImport(TfmMove& fm, FileDialogs& dialogs, const TRegisterImports& imports);

// The XML import of the editor's tab shown: ImportXML with the division and supplier
// choosers, the XML error window (made on first use, kept by `owner`) and the editor's
// messages. `refDb` gives the reference database (null: the import is not run).
std::function<void(TfmMove&, const std::string& file)> XmlRegisterImport(TProgramState& st, Messenger& msg,
                                                                         std::function<db::Database*()> refDb,
                                                                         QWidget* owner);

} // namespace dh::ui
