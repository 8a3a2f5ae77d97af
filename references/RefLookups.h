#pragma once
// Look-ups of products, producers, suppliers and licences: the caches first, the
// reference tables second (searchTable), adding a missing producer or supplier on request
// (insertMissing). A look-up that finds nothing leaves the not-found texts of
// references/RefRecords.h in the record. Table errors are caught: the result is false and
// the record keeps what was filled before.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/GlobalConst.h"
#include "core/ProgramState.h"
#include "platform/db/Database.h"

namespace dh {

// The look-ups of this file read and write the reference table within the caller's
// transaction when there is one: a failed statement then reaches the caller as
// db::DbError, so that the action fails as a whole. Without one they only give false.
// Product by its EAN13. producerFound is set only when the product is found. A product is
// never inserted here.
bool FindProductByEan(TProgramState& st, db::Database& ref, TProduction& product, bool& producerFound,
                      bool searchTable);
// The positions of a cache's keys for the indexes below: an open table of each key's hash
// and its first position, the key itself read from the entry there, so that indexing a
// cache copies none of its texts.
struct CachePositions {
    struct Slot {
        std::uint64_t hash = 0;
        int at = -1;  // -1: free
    };
    const TCacheList* cache = nullptr;
    int indexed = 0;
    std::size_t count = 0;
    std::vector<Slot> table;
};
// The first position of each EAN13 in the product cache, for a run of look-ups: a scan of
// the whole cache per look-up made a load quadratic in the number of products. It follows
// entries added at the end of the cache and starts over when the cache got shorter.
class ProductCacheIndex {
public:
    // The first position whose EAN13 is `ean`, -1 when none.
    int Find(const TCacheList& cache, const std::string& ean);

private:
    CachePositions positions_;
};
class ProducerCacheIndex;
// As above, finding the cached entry through `index`, and the product's producer through
// `producers` when given.
bool FindProductByEan(TProgramState& st, db::Database& ref, TProduction& product, bool& producerFound,
                      bool searchTable, ProductCacheIndex& index, ProducerCacheIndex* producers = nullptr);
// Producer by pInn and pKpp. An inserted producer still gives false.
bool FindProducerByInnKpp(TProgramState& st, db::Database& ref, TProducer& producer, bool searchTable,
                          bool insertMissing);
// The first position of each INN and KPP in the producer cache, for a run of look-ups, as
// ProductCacheIndex keeps the EAN13s.
class ProducerCacheIndex {
public:
    int Find(const TCacheList& cache, const std::string& inn, const std::string& kpp);

private:
    CachePositions positions_;
};
// As above, finding the cached entry through `index`.
bool FindProducerByInnKpp(TProgramState& st, db::Database& ref, TProducer& producer, bool searchTable,
                          bool insertMissing, ProducerCacheIndex& index);
// Supplier by sInn and sKpp, with its licence. An inserted supplier still gives false.
bool FindSalerByInnKpp(TProgramState& st, db::Database& ref, TSaler& saler, bool& licenceFound, bool searchTable,
                       bool insertMissing);
// The supplier's licence. A licence the caller carried in (RegOrg filled) that the table
// lacks is stored; a supplier without one keeps the not-found licence, dated with the
// working quarter, in memory only, so the licence check still fails it.
bool FindSalerLicense(TProgramState& st, db::Database& ref, TSaler& saler, bool searchTable);

// The product (by EAN13) and supplier (by INN followed by KPP) of a register row through
// SLDeclProduction and SLDeclSaler, looking up and remembering what they lack.
void GetRowProduction(TProgramState& st, db::Database& ref, TProduction& product);
void GetRowSaler(TProgramState& st, db::Database& ref, TSaler& saler);

} // namespace dh
