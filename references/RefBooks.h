#pragma once
// The grids of the reference books screen: products, suppliers with their licences and
// producers in use or entered here, filled on TextGrids, and the records the screen's copy
// and edit actions build from a grid row.
#include <string>
#include <vector>

#include "core/GlobalConst.h"
#include "core/ProgramState.h"
#include "core/TextGrid.h"
#include "platform/db/Database.h"

namespace dh {

// Why the card was last opened from the reference books screen.
enum TTypeRef { fNoneRef, fCopyRef, fNewRef, fEditRef };

// Columns of SG_Saler (SG_Product's are in exchange/ProductUpdates.h, kProdGrid*).
inline constexpr int kSalGridNameCol = 2;
inline constexpr int kSalGridInnCol = 3;
inline constexpr int kSalGridKppCol = 4;
inline constexpr int kSalGridAddressCol = 5;
inline constexpr int kSalGridSerCol = 6;
inline constexpr int kSalGridNumCol = 7;
inline constexpr int kSalGridBegCol = 8;
inline constexpr int kSalGridEndCol = 9;
inline constexpr int kSalGridOrgCol = 10;
inline constexpr int kSalGridKeyCol = 11;

// Each filler clears the grid, sets its headers, filter columns and name-column width and
// reads the rows; a read error leaves what was read so far. `search` (may be empty) keeps
// the rows whose name contains it, taken literally ("%" and "_" are no wildcards).
void FillProductReferenceGrid(TextGrid& grid, db::Database& ref, const std::string& search = {});
// Rows whose licence ends before `quarterStart` are lime.
void FillSalerReferenceGrid(TextGrid& grid, db::Database& ref, TDateTime quarterStart,
                            const std::string& search = {});
void FillProducerReferenceGrid(TextGrid& grid, db::Database& ref, const std::string& search = {});

// A number as the user reads and types it: the program's separator, no trailing zeros.
std::string ShortNumberText(long double v);

// The texts of a grid row, column by column.
std::vector<std::string> GridRowTexts(const TextGrid& grid, int row);

// A register row carrying the product of SG_Product's row for the copy; the producer's
// name and address come from the producer cache only.
TDeclaration ProductCopyFromGrid(TProgramState& st, db::Database& ref, const TextGrid& grid, int row);
// The supplier of SG_Saler's row for the licence edit, with the key of the row's licence
// (empty for a supplier without one); empty licence dates become the first and last day of
// the working quarter.
TSaler SalerFromGrid(const TProgramState& st, const TextGrid& grid, int row);

} // namespace dh
