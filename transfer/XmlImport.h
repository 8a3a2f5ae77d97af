#pragma once
// Import of a supplier's XML file into the register grid shown: the file's form, its
// organisation and supplier, the reader of its form, and either the fault lines (nothing
// is added) or every row read appended to the grid. The file is only read, never
// changed. The choices and windows the import needs reach the user through TXmlImportPorts.
#include <array>
#include <functional>
#include <string>

#include "core/DateTime.h"
#include "core/GlobalConst.h"
#include "core/ProgramState.h"
#include "platform/db/Database.h"

namespace dh {

namespace xml {
class Document;
class LeanDocument;
}

enum TXmlFormKind { xfForm11, xfForm12, xfForm6, xfSimple, xfOther };

// Result codes of ImportXML; the first three are the editor's classic messages.
enum TXmlImportResult {
    xrDone = 0,          // "Импорт из XML окончен"
    xrFailed = 1,        // "Ошибка импорта данных из файла XML"
    xrNoMovement = 2,    // "В файле XML нет движения подукции"
    xrOtherForm = 3,     // a file of another form: nothing imported
    xrOwnDeclaration = 4,  // the program's own declaration file: nothing imported
    xrNoOrganisation = 5,  // the organisation part cannot be read: nothing imported
    xrSalerCancelled = 6,  // the supplier was not chosen: nothing imported
    xrWrongTab = 7,        // a tab that takes no XML rows (only receipts and returns to supplier do)
};
inline constexpr int kXmlResultCount = 8;
// The import's messages by result code.
extern const std::array<const char*, kXmlResultCount> ArrMsgXML;

inline constexpr const char* kXmlHasReturns = "\n\rВ файле XML есть возврат";
inline constexpr const char* kXmlNoReturns = "\n\rВ файле XML нет возврата";
inline constexpr const char* kXmlReadError =
        "Ошибка чтения импортирумого файла движения продукции.\r\nВозможно файл XML поврежден или имеет неправильный формат";
inline constexpr const char* kXmlErrCaption = "Ошибки в XML файле";

// A supplier's file read as it is, in any encoding its declaration names. A file carrying
// a document type (and so possibly entities) is refused: XmlError.
xml::Document LoadXmlFile(const std::string& fileName);

// The form of a loaded document / of a file. A file that cannot be read raises XmlError.
TXmlFormKind DetectXmlForm(const xml::Document& doc);
TXmlFormKind DetectXmlForm(const xml::LeanDocument& doc);
TXmlFormKind DetectXmlForm(const std::string& fileName);
// The text of the form number (`НомФорм`), empty when the file has none.
std::string XmlFormNumber(const xml::Document& doc);
std::string XmlFormNumber(const xml::LeanDocument& doc);
// The program's own declaration files carry form numbers "37" and "38".
bool IsOwnDeclarationForm(const std::string& formNumber);

// What the import asks of the user and of the screen.
struct TXmlImportPorts {
    // Division of a simplified file when the organisation has several: true with the
    // index in SLKpp; false when the user cancelled (the rows get no division).
    std::function<bool(int& kppIndex)> ChooseKpp;
    // Supplier of a simplified file: true with its INN, KPP and name; false when cancelled.
    std::function<bool(TSaler& saler)> ChooseSaler;
    // The XML error window with the file, the supplier's name and SLErrXML.
    std::function<void(const std::string& fileName, const std::string& saler, const TStringList& errors)> ShowErrors;
    // Appends the rows read to the grid shown; the number of rows added.
    std::function<int(TRowList& rows)> AppendRows;
};

// The register editor's XML import into the tab `kind` (receipts or returns to supplier;
// any other tab: xrDone and nothing happens). hasReturns is set by a simplified file with
// returns. Exceptions stay inside: they give xrFailed.
int ImportXML(TProgramState& st, db::Database& ref, int kind, const std::string& fileName, bool& hasReturns,
              TDateTime workDate, const TXmlImportPorts& ports);

// The editor's message for a result: the text and whether it is an error.
std::string XmlImportMessage(int result, int kind, bool hasReturns);

// --- simplified layout ----------------------------------------------------------------

// Division and supplier chosen, then LoadSimplifiedXml. xrNoMovement when the file has no
// Документ/Оборот, xrSalerCancelled when the supplier was not chosen.
int ImportSimplifiedXml(TProgramState& st, db::Database& ref, int kind, TRowList& rows, const std::string& fileName,
                        bool& hasReturns, TSaler& saler, TDateTime workDate, const TXmlImportPorts& ports);
// The supplier completed from the reference, then the file read: 0 or 1.
int LoadSimplifiedXml(TProgramState& st, db::Database& ref, int kind, TRowList& rows, const std::string& fileName,
                      bool& hasReturns, const std::string& selfKpp, TSaler& saler, TDateTime workDate);
int LoadSimplifiedXml(TProgramState& st, db::Database& ref, int kind, TRowList& rows, const xml::Document& doc,
                      bool& hasReturns, const std::string& selfKpp, TSaler& saler, TDateTime workDate);
int LoadSimplifiedXml(TProgramState& st, db::Database& ref, int kind, TRowList& rows, const xml::LeanDocument& doc,
                      bool& hasReturns, const std::string& selfKpp, TSaler& saler, TDateTime workDate);
// One row per taken delivery line of a sound block; faults to `errors`. 0 or 1.
int ReadSimplifiedXml(TProgramState& st, db::Database& ref, int kind, const xml::Document& doc, TRowList& rows,
                      bool& hasReturns, const std::string& selfKpp, TDateTime workDate, const TSaler& saler,
                      TStringList& errors);
int ReadSimplifiedXml(TProgramState& st, db::Database& ref, int kind, const xml::LeanDocument& doc, TRowList& rows,
                      bool& hasReturns, const std::string& selfKpp, TDateTime workDate, const TSaler& saler,
                      TStringList& errors);

} // namespace dh
