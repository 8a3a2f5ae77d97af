#pragma once
// Imports of a declaration the organisation filed earlier (forms 11 and 12 of the older
// layout): its end balances as balance rows (ImportOstXML), or the whole declaration with
// its producers, suppliers, requisites, receipts, sales and optionally the opening
// balances (ImportDataXML).
//
// Each import is one unit: the reference database is attached to the declaration
// database's connection, the file is read completely and its reference rows and register
// rows are written in that one transaction, committed at once over both files. Any fault
// rolls it back, so nothing of the file is stored, and the error names what failed. The
// requisites of a whole declaration are written to the settings in one rewrite of the
// file just before the commit; a failed write rolls everything back. The rows in memory
// and CurOrg follow only after the commit.
#include <functional>
#include <string>

#include "core/FileDialogs.h"
#include "core/GlobalConst.h"
#include "core/Clock.h"
#include "core/Messenger.h"
#include "core/OrgSettingsStore.h"
#include "core/ProgramState.h"
#include "core/Progress.h"
#include "platform/db/Database.h"

namespace dh {

inline constexpr const char* kImportXmlFailed = "Ошибка импорта файла XML";
inline constexpr const char* kImportXmlDone = "Импорт данных из XML успешно завершен";
inline constexpr const char* kImportOstTitle = "Импорт остатков из XML";
inline constexpr const char* kImportDeclFilter = "Файл декларации (*.xml)|*.xml";
inline constexpr const char* kAskImportOst = "Загружать их XML остатки на начало периода?";
inline constexpr const char* kAskImportOrg = "Загружать их XML данные организации?";
inline constexpr const char* kOstDeclNum = "остаток";
inline constexpr const char* kSaleXmlDeclNum = "расход XML";
inline constexpr const char* kOpeningXmlDeclNum = "остаток н.п. XML";
inline constexpr const char* kOpeningSalerName = "Остаток на начало периода";
// A supplier of this name (compared in capitals) is the opening balances of the file's own
// register, written by this program: it is no supplier, and its deliveries are left out.
inline constexpr const char* kExcludedSalerName = "ОСТАТОК НА НАЧАЛО ПЕРИОДА";
inline constexpr const char* kDefaultOrgPhone = "(342)000-00-00";
inline constexpr const char* kDefaultOrgIndex = "614600";

// A producer entry of the file's reference part.
struct TProizvXML {
    std::string pId, pInn, pKpp, pName;
};
// A supplier entry of the file's reference part, with its licence.
struct TSalerXML {
    std::string sId, sInn, sKpp, sName;
    TSalLicense sLic;
};

// The licence text "series,number" (or "series number"): split at the first comma, else
// at the first blank; without either the series is empty and the whole text the number.
void SplitLicenceText(const std::string& text, std::string& ser, std::string& num);

struct TDeclImportResult {
    bool Ok = false;
    int Rows = 0;        // rows stored
    std::string Error;   // what failed, for the user
};

// Reads `file` and stores its balance rows (one per non-zero end balance, under the
// KPP of its ОбъемОборота block; a sole trader's under the main KPP).
TDeclImportResult ImportOstFile(TProgramState& st, db::Database& main, db::Database& ref, const std::string& file,
                                Progress* bar = nullptr);
// Reads `file` and stores its references, receipts, sales and, with `withOst`, the
// opening balances; with `withOrg` the requisites go to CurOrg and `settings`.
TDeclImportResult ImportDataFile(TProgramState& st, db::Database& main, db::Database& ref, const std::string& file,
                                 bool withOst, bool withOrg, OrgSettingsStore* settings, Progress* bar = nullptr);

// What the two commands talk to; every member may be left empty.
struct TDeclImportPorts {
    Messenger* Msg = nullptr;
    FileDialogs* Dialogs = nullptr;
    Progress* Bar = nullptr;
    std::function<void(bool)> EnableMainWindow;
    // The register editor's leave check, so that its unsaved changes are settled first;
    // false (its save failed) stops the import before anything is asked.
    std::function<bool()> LeaveCheck;
    // A restore point of the declaration database; false stops the import.
    std::function<bool()> MakeRestorePoint;
    // The clock of the quarter list, made again when the requisites were taken; may be null.
    const Clock* Today = nullptr;
    // Where withOrg writes; the organisation's ini file when null.
    OrgSettingsStore* Settings = nullptr;
};

// "Загрузить остатки из XML": the leave check, the file dialog (cancel: nothing happens),
// the restore point, then ImportOstFile with the progress window and the messages. A
// stored import recomputes the working quarter and tells TChange::References and
// TChange::RegisterRows (and TChange::OrgSettings when it took the requisites).
void ImportOstXML(TProgramState& st, TDeclImportPorts& ports);
// "Загрузить данные из XML" / "Загрузить XML", after the two questions.
void ImportDataXML(TProgramState& st, TDeclImportPorts& ports, bool withOst, bool withOrg);

} // namespace dh
