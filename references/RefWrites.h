#pragma once
// Writes of the reference tables outside the look-ups: inserts of producers and
// products, the requests collected by the product and organisation card stored locally,
// the edit of a supplier's licence and the deletes of the reference books screen.
//
// The request tables MasQueryProd (ten columns) and MasQuerySal (eleven columns) of the
// program state are held column by column: Mas[column][request].
#include <functional>
#include <string>
#include <vector>

#include "core/GlobalConst.h"
#include "core/Messenger.h"
#include "core/Progress.h"
#include "core/ProgramState.h"
#include "platform/db/Database.h"

namespace dh {

// The reference books screen's grid, refilled by the writes; may be empty. The other
// screens follow through the change notice: every write here that stored something tells
// TChange::References once its memory follows the tables.
struct TRefRefresh {
    std::function<void()> RefillGrid;
};

// The count of Production rows of the EAN13 is above 0; false on any error.
bool ProductExists(db::Database& ref, const std::string& ean13);
// Inserts the producer (key MAX+1, country 643, region 59) when the first two INN
// characters are a number. The record's pAddress reads "Россия" afterwards; the row keeps
// the address the record held. A failed insert throws DbError: the caller's transaction
// is then rolled back rather than left without the row.
void InsertProducer(db::Database& ref, TProducer& producer);
// Inserts the product marked used and own-made, its producer by INN and KPP. A failed
// insert throws DbError.
void InsertProduct(db::Database& ref, const TProduction& product);

// Appends one request row (values beyond the table's columns are dropped, missing ones empty).
void AddRequest(std::vector<StringMas>& mas, std::size_t columns, const std::vector<std::string>& values);

// Stores every product request whose EAN13 is not yet in Production; when the table holds
// several rows of the EAN13 they are replaced by one row of the request. True when a
// request was stored and no later request failed.
bool StoreProductRequests(TProgramState& st, db::Database& ref, const TRefRefresh& refresh = {});
// Appends every request row of `from` (its first `columns` columns) to `to`.
void AppendRequests(std::vector<StringMas>& to, const std::vector<StringMas>& from, std::size_t columns);
// Stores the product requests of `mas` (rows as in MasQueryProd) in one transaction: the
// number stored (rows whose EAN13 is in Production once already are left alone), or -1
// with the error text when a write failed; nothing is stored then.
int StoreProductRequestBatch(db::Database& ref, const std::vector<StringMas>& mas, std::string* error = nullptr);
// Stores the last supplier request with its licence; false when the supplier exists.
bool StoreSalerRequest(TProgramState& st, db::Database& ref);
// Writes the licence of the last supplier request into Saler_license, the licence cache
// and the loaded register rows of that supplier. `licenceKey` names the licence row edited
// (a supplier may hold several); empty: the supplier's first licence row, or a new one when
// it has none. False, writing nothing, when no supplier has the request's INN and KPP or
// the named licence row is not one of that supplier's.
bool StoreSalerLicenceEdit(TProgramState& st, db::Database& ref, const std::string& licenceKey = {});
// Mode 2 adds the licence cache entry of saler.lic.lId, mode 1 replaces its texts (false
// when there is none).
bool UpdateLicenceCache(TProgramState& st, const TSaler& saler, int mode);
// Gives every loaded register row of the supplier (SLAllDecl) and its SLDeclSaler entry
// the supplier's licence. True when a register row matched.
bool ApplyLicenceToRows(TProgramState& st, const TSaler& saler);

// After the user's confirmation deletes the product's rows, gives the loaded register rows
// the not-found product and re-marks the products in use. `gridRow` holds the texts of the
// product grid row (the name in column 4). Errors of the delete are not caught.
void DeleteReferenceProduct(TProgramState& st, db::Database& main, db::Database& ref, Messenger& msg, Progress* bar,
                            const std::string& ean13, const std::vector<std::string>& gridRow,
                            const TRefRefresh& refresh = {});
// The same for a supplier by its key; its licence rows stay. `gridRow`: name in column 2,
// INN in 3, KPP in 4.
void DeleteReferenceSaler(TProgramState& st, db::Database& main, db::Database& ref, Messenger& msg, Progress* bar,
                          const std::string& key, const std::vector<std::string>& gridRow,
                          const TRefRefresh& refresh = {});

} // namespace dh
