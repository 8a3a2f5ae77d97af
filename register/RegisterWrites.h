#pragma once
// Writes of register rows to table Declaration and the in-memory lists that follow them:
// insert, update and delete of rows, the old-excise-stamp balance rows of sales, the
// move of one row to another division, the moves between divisions of the moving
// dialog and that dialog's grid.
//
// The table routines run their statements on the connection handed in and report false
// on any error without touching memory; a caller that writes several rows opens one
// db::Transaction around them and changes memory only after it committed.
#include <memory>
#include <string>
#include <unordered_map>
#include <string_view>
#include <vector>

#include "core/GlobalConst.h"
#include "core/ProgramState.h"
#include "core/TextGrid.h"
#include "platform/db/Database.h"

namespace dh {

class Progress;

// Text stored in SalerINN / SalerKPP / DeclNumber where a row type has no supplier.
inline constexpr const char* kNullText = "NULL";

// The Amount column's text: general format, up to 15 significant digits, "," separator.
std::string DeclAmountText(long double value);

// The prepared statements of the row writes on one connection, kept for a run of writes.
class TRegisterWriter {
public:
    explicit TRegisterWriter(db::Database& db);
    ~TRegisterWriter();
    TRegisterWriter(const TRegisterWriter&) = delete;
    TRegisterWriter& operator=(const TRegisterWriter&) = delete;

    db::Database& Db() { return db_; }
    // Each throws db::DbError; the row's pk gets the new key on an insert. An insert
    // with a blank division KPP or EAN13 throws without writing.
    void Insert(TDeclaration& row, bool useAmount);
    // True when one row matched key and type.
    bool Update(const TDeclaration& row, bool useAmount);
    // The same setting only the columns whose texts differ from the stored record's.
    bool Update(const TDeclaration& row, bool useAmount, const TDeclaration& stored);
    // Sets every column as Update does for a row whose stored texts are not known here,
    // without writing the row, or its division and EAN13 with their index entries, where it
    // holds those values already: what is stored afterwards is the same.
    void Rewrite(const TDeclaration& row, bool useAmount);
    void Delete(std::string_view key);
    // Next key (MAX(PK) + 1), read once and then counted on by Insert.
    std::int64_t NextKey();

private:
    struct Impl;
    db::Database& db_;
    std::unique_ptr<Impl> impl_;
};

// The documented single-row writes; false on any error (nothing written for the row).
bool InsertDeclarationRow(db::Database& db, TDeclaration& row, bool useAmount);
bool UpdateDeclarationRow(db::Database& db, const TDeclaration& row, bool useAmount);
bool DeleteDeclarationRow(std::string_view key, db::Database& db);

// Executes the deletions listed in SLDeclDel (a key ending in "o" is an old-stamp row) in
// one transaction, then removes the rows from SLAllDecl and SLOstOldAcz; SLDeclDel is
// emptied. On an error nothing is deleted and false is returned (the list stays).
bool DeleteMarkedRows(TProgramState& st, db::Database& db, Progress* bar = nullptr);

// The two parts of DeleteMarkedRows, for a save that runs them inside its own
// transaction: the table deletes (throws db::DbError), and after the commit the removal
// of the rows and old-stamp entries from memory.
void DeleteMarkedRowsTable(TRegisterWriter& w, const TStringList& del);
void RemoveDeletedRowsFromMemory(TProgramState& st, const std::vector<std::string>& keys);

// Copies a saved record into the SLAllDecl and SLCurDecl items whose key is its pk.
void UpdateRowInLists(TProgramState& st, const TDeclaration& row);

// What SaveOstOldAcz wrote for a row, for the memory step after the commit.
struct TOstWrite {
    enum Kind { None, Inserted, Updated, Removed } What = None;
    std::string RowKey;  // the sale's key
    std::string OstPk;   // the type-8 row's key
    TOstOldAcz Ost;      // the balance written (Inserted, Updated)
};
// The table part: writes or removes the type-8 row of a saved row. Throws db::DbError.
TOstWrite SaveOstOldAczTable(const TProgramState& st, TRegisterWriter& w, const TDeclaration& row);
// The memory part after the commit: SLOstOldAcz and the Ost of the SLAllDecl item.
// `item` is the row's record in SLAllDecl when the caller has it (else it is searched).
void ApplyOstOldAcz(TProgramState& st, const TOstWrite& write, const TDeclaration& row,
                    TDeclaration* item = nullptr);
// SLOstOldAcz's entries by the type-8 row's key, for the memory step of many saved rows:
// made on the first look-up, made again after an entry was added or removed.
struct TOstPkIndex {
    std::unordered_map<std::string, int> At;
    bool Valid = false;
};
void ApplyOstOldAcz(TProgramState& st, const TOstWrite& write, const TDeclaration& row, TDeclaration* item,
                    TOstPkIndex& index);
// Both parts in one transaction of its own.
bool SaveOstOldAcz(TProgramState& st, db::Database& db, const TDeclaration& row);

// Reads grid row `gridRow` of `grid` (a tab kind's layout) into `row`. A stored row
// starts from its record in SLAllDecl, so what the grid does not show (the old-stamp
// balance, ReportDate) stays; a new row starts from `row` as handed in.
void GridRowToRecord(TProgramState& st, db::Database* ref, int tabKind, TDeclaration& row, const TextGrid& grid,
                     int gridRow);
// The same with the stored record already found (null for a new row).
void GridRowToRecord(TProgramState& st, db::Database* ref, int tabKind, TDeclaration& row, const TextGrid& grid,
                     int gridRow, const TDeclaration* stored);

// Moves the row to another division. When another sale of the same product already
// stands at the new division on the same report date, the moved quantity is added to it
// and the moved row deleted; no other row changes. One transaction; memory only after
// the commit. False on an error (nothing changed).
bool MoveRowToKpp(TProgramState& st, const TDeclaration& row, const std::string& newKpp, db::Database& db,
                  std::string* error = nullptr);

// The move date of added rows: the working date when its day lies in the working
// quarter, else the quarter's last day.
TDateTime RowDateInQuarter(const TProgramState& st, TDateTime workDate);

// The moving dialog's writes: for each ticked row (column 0) of `grid` with a quantity
// (column 4) above 0 and a product with an EAN13, a move out of `source` and a move in to
// `recipient` with consecutive keys, all in one transaction; SLAllDecl and SLMove follow
// after the commit. False with the error text when anything failed (nothing written).
bool AddMoveRows(TProgramState& st, db::Database& db, const TextGrid& grid, const std::string& recipient,
                 const std::string& source, TDateTime date, std::string* error = nullptr);

// The moving dialog's grid: no data rows, check boxes in column 0, the headers.
void SetupAddRowsGrid(TextGrid& grid);
// One row per movement of `kpp` in `moves`, carrying a copy of the movement as column 0's
// payload (TMove) and the product as column 3's (TProduction).
void FillMovingGrid(const TMoveList& moves, TextGrid& grid, std::string_view kpp);

} // namespace dh
