#pragma once
// Receipts from a workbook laid out like the receipts table of the declaration into the
// register editor's receipts grid. The sheet names no EAN13: each line's product is found
// by its kind code and producer, or the line becomes a product group. The whole sheet is
// read before any row reaches the grid.
#include <string>

#include "core/GlobalConst.h"
#include "core/TextGrid.h"
#include "platform/db/Database.h"
#include "transfer/RegisterDbfImport.h"

namespace dh {

// The producer's PK by its INN and KPP into pId: empty when there is none, "Null" when
// the query fails.
void LookupProducerPK(db::Database& ref, TProducer& producer);
// The last product of the kind code (and of the producer when pId is neither blank nor
// "NULL") gives capacity, strength, name and EAN13; none leaves the kind code with an
// empty name, capacity 0 and a blank EAN13. A failing query sets `error` to "Null".
void LookupProductByKind(db::Database& ref, TProduction& product, std::string& error);
// Containers in `dal` decalitres of `capacity` litres; 0 when the capacity is not above 0.
long double BottlesFromDal(long double dal, long double capacity);
// "группа " and the older kind code when the EAN13 is blank; the name otherwise.
std::string GroupLabel(const std::string& ean13, const std::string& kindCode, const std::string& name);
// Blank EAN13: litres (10 × dal) with three decimals and a point. Otherwise the whole
// containers, at least 1; the quotient is rounded to 6 decimals first, so that 2.03 dal
// of 0.7 l (29 containers exactly) does not come out as 28.
std::string QuantityText(const std::string& ean13, long double dal, long double containers);

// The receipts tab (fPrihod) only: false with ctx.Error for another kind, a sheet without
// a line numbered 1 or a cell that cannot be read. A file that cannot be opened as a
// workbook raises wb::WorkbookError.
bool ImportXLS(TRegisterImportContext& ctx, int tabKind, const std::string& fileName, TextGrid& grid);

} // namespace dh
