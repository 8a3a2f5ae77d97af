/*
 * Finds products, producers, suppliers and licences, first in the caches of the program state and
 * then in the reference tables. A row read from a table becomes a text entry in the column order
 * of its SELECT and joins the cache, so the positions used by the cache searches and the fill
 * functions must follow those SELECTs. A product look-up goes on to the producer, a supplier
 * look-up to the licence. The look-ups also write: they mark rows, delete duplicates and insert
 * rows, and an insert still reports "not found". The two row functions at the end keep finished
 * answers in lists of the program state, in front of all this.
 */
#include "references/RefLookups.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "core/Checks.h"
#include "core/DateTime.h"
#include "references/RefCaches.h"
#include "references/RefRecords.h"

namespace dh {

namespace {

// A position past the end reads as an empty text, so a short entry is no error. The result refers
// into the entry and must not outlive it.
const std::string& Col(const TStringList& entry, int i) {
    static const std::string none;
    return i < entry.Count() ? entry.Strings(i) : none;
}

// The caller takes over the new list; the look-ups below hand it to a cache.
TStringList* NewEntry(const std::vector<std::string>& values) {
    auto* entry = new TStringList(true);
    for (const auto& v : values) entry->Add(v);
    return entry;
}

// Positions follow the Production SELECT below: 8 and 9 are prodkod and prodcod, the producer's
// INN and KPP. The description is built from the name, strength and volume, so those three must be
// set before it. The producer's name is not in the entry and is left as it was.
void FillProductFromEntry(TProduction& p, const TStringList& e) {
    p.Productname = Col(e, 2);
    p.FNSCode = Col(e, 1);
    p.AlcVol = CacheTextToFloat(Col(e, 3));
    p.Capacity = CacheTextToFloat(Col(e, 4));
    p.ProductNameF = ProductDescription(p.Productname, p.AlcVol, p.Capacity);
    p.prod.pInn = Col(e, 8);
    p.prod.pKpp = Col(e, 9);
}

// Positions 0 to 5 follow the Saler_license SELECT; 6 and 7, the supplier's INN and KPP, serve the
// cache search.
void FillLicenseFromEntry(TSalLicense& l, const TStringList& e) {
    l.lId = Col(e, 0);
    l.ser = Col(e, 1);
    l.num = Col(e, 2);
    l.dBeg = CacheTextToDate(Col(e, 3));
    l.dEnd = CacheTextToDate(Col(e, 4));
    l.RegOrg = Col(e, 5);
}

} // namespace

namespace {

// The hash of a key's texts, each text's length first so that no two lists of texts that
// run together alike share their bytes.
std::uint64_t KeyHash(std::initializer_list<std::string_view> texts) {
    std::uint64_t h = 0xcbf29ce484222325ULL;
    auto mix = [&](std::uint64_t w) {
        h ^= w;
        h *= 0x100000001b3ULL;
        h ^= h >> 29;
    };
    for (std::string_view t : texts) {
        // Without the length, the texts "12345678" and "9" would mix the same words as "123456789"
        // and an empty text.
        mix(t.size());
        std::size_t at = 0;
        for (; at + 8 <= t.size(); at += 8) {
            std::uint64_t w;
            std::memcpy(&w, t.data() + at, 8);
            mix(w);
        }
        if (at < t.size()) {
            std::uint64_t w = 0;
            // The last 1 to 7 bytes go into a zeroed word, so the bytes not copied are defined and
            // equal texts hash alike. A code of 13 characters gives one full word and a tail of 5
            // bytes.
            std::memcpy(&w, t.data() + at, t.size() - at);
            mix(w);
        }
    }
    // Slots are chosen by the low bits of the hash, so the high bits are folded into them at the
    // end.
    h ^= h >> 32;
    h *= 0xd6e8feb86659fd93ULL;
    return h ^ (h >> 32);
}

// The first position of each key in an unsorted cache: follows entries added at the end,
// and starts over when the cache got shorter or an entry indexed changed in place.
// `hashOf(entry)` is the hash of an entry's key, `same(a, b)` whether two entries share
// their key and `holds(entry)` whether an entry's key is the one sought, of hash `hash`.
template <class HashOf, class Same, class Holds>
int FirstPosition(const TCacheList& cache, std::uint64_t hash, CachePositions& t, HashOf hashOf, Same same,
                  Holds holds) {
    // A sorted list inserts in the middle, which would shift the positions indexed.
    if (cache.Sorted()) {
        // The index is neither read nor changed on this path; the entries are scanned from the
        // front.
        for (int i = 0; i < cache.Count(); ++i)
            if (const TStringList* e = cache.Objects(i); e && holds(*e)) return i;
        return -1;
    }
    auto grow = [&] {
        // The table starts at 64 slots and doubles, so its size stays a power of two and size - 1
        // works as a mask. Fresh slots must count as free, that is, hold a negative position.
        std::vector<CachePositions::Slot> old(std::max<std::size_t>(64, t.table.size() * 2));
        old.swap(t.table);
        const std::size_t mask = t.table.size() - 1;
        for (const auto& slot : old) {
            if (slot.at < 0) continue;
            std::size_t i = slot.hash & mask;
            while (t.table[i].at >= 0) i = (i + 1) & mask;
            // Slots move by their stored hash, without reading the cache entries again.
            t.table[i] = slot;
        }
    };
    // The second round runs when the first met the sought hash under another key. Its full rebuild
    // settles whether the key is there; the limit of two keeps a real hash collision from looping,
    // and the answer is then -1.
    for (int round = 0; round < 2; ++round) {
        // Positions taken from another cache, or from this one before it shrank, may point at
        // other entries or past the end.
        if (t.cache != &cache || t.indexed > cache.Count()) {
            t.cache = &cache;
            t.indexed = 0;
            t.count = 0;
            t.table.clear();
        }
        // Continues where the last call stopped: with 1000 entries indexed and 3 added since, 3
        // are read.
        for (; t.indexed < cache.Count(); ++t.indexed) {
            const TStringList* e = cache.Objects(t.indexed);
            if (!e) continue;
            // At least half the slots stay free, so every probe meets a free one and ends. With 64
            // slots, the 33rd key asks for 66 and the table grows to 128. This must come before
            // the mask, which depends on the size.
            if ((t.count + 1) * 2 > t.table.size()) grow();
            const std::uint64_t h = hashOf(*e);
            const std::size_t mask = t.table.size() - 1;
            std::size_t i = h & mask;
            // A key met before keeps its first position.
            for (; t.table[i].at >= 0; i = (i + 1) & mask) {
                if (t.table[i].hash != h) continue;
                const TStringList* held = cache.Objects(t.table[i].at);
                if (held && same(*held, *e)) break;
            }
            // An occupied slot here means the probe stopped at an equal key, so the later
            // duplicate is not indexed; a free slot takes the entry.
            if (t.table[i].at >= 0) continue;
            t.table[i] = {h, t.indexed};
            ++t.count;
        }
        // With no entries, or null ones only, the table was never allocated, and the mask of size
        // 0 would lead the probe outside it.
        if (t.table.empty()) return -1;
        // An entry of the key's hash holding another key changed in place since it was
        // indexed (or shares the hash): the cache is indexed afresh once.
        bool changed = false;
        const std::size_t mask = t.table.size() - 1;
        for (std::size_t i = hash & mask; t.table[i].at >= 0; i = (i + 1) & mask) {
            if (t.table[i].hash != hash) continue;
            const TStringList* e = cache.Objects(t.table[i].at);
            if (e && holds(*e)) return t.table[i].at;
            changed = true;
        }
        if (!changed) return -1;
        // Forgetting the cache address makes the next round, or the next call, index from position
        // 0.
        t.cache = nullptr;
    }
    return -1;
}

}  // namespace

// The sought code and column 0 of an entry must go through the same KeyHash, and both comparisons
// must use that column too, or a listed code would not be found.
int ProductCacheIndex::Find(const TCacheList& cache, const std::string& ean) {
    return FirstPosition(
        cache, KeyHash({ean}), positions_, [](const TStringList& e) { return KeyHash({Col(e, 0)}); },
        [](const TStringList& a, const TStringList& b) { return Col(a, 0) == Col(b, 0); },
        [&](const TStringList& e) { return Col(e, 0) == ean; });
}

// INN and KPP are columns 2 and 3 of a producer entry, behind PK and FullName. Both form the key,
// so divisions sharing an INN are found separately.
int ProducerCacheIndex::Find(const TCacheList& cache, const std::string& inn, const std::string& kpp) {
    return FirstPosition(
        cache, KeyHash({inn, kpp}), positions_, [](const TStringList& e) { return KeyHash({Col(e, 2), Col(e, 3)}); },
        [](const TStringList& a, const TStringList& b) { return Col(a, 2) == Col(b, 2) && Col(a, 3) == Col(b, 3); },
        [&](const TStringList& e) { return Col(e, 2) == inn && Col(e, 3) == kpp; });
}

namespace {

// The product's producer, through the index when there is one.
bool FindProductProducer(TProgramState& st, db::Database& ref, TProducer& pr, bool searchTable,
                         ProducerCacheIndex* producers) {
    // insertMissing is false both ways, so looking up a product never creates a Producer row.
    return producers ? FindProducerByInnKpp(st, ref, pr, searchTable, false, *producers)
                     : FindProducerByInnKpp(st, ref, pr, searchTable, false);
}

// The result tells of the product alone: true can come with a producer that was not found.
// producerFound is written only once the product is found; otherwise the caller's value stands.
bool FindProductByEanIn(TProgramState& st, db::Database& ref, TProduction& p, bool& producerFound, bool searchTable,
                        ProductCacheIndex* index, ProducerCacheIndex* producers) {
    TCacheList& cache = *ReferenceCache(st, rcProducts);
    const TStringList* cached = nullptr;
    if (index) {
        if (const int at = index->Find(cache, p.EAN13.str()); at >= 0) cached = cache.Objects(at);
    } else {
        for (const auto& item : cache)
            if (item.Object && Col(*item.Object, 0) == p.EAN13.str()) {
                cached = item.Object;
                break;
            }
    }
    // A cached product fills every field the not-found texts would; its producer's name is
    // the producer look-up's to give.
    if (cached) {
        FillProductFromEntry(p, *cached);
        producerFound = FindProductProducer(st, ref, p.prod, searchTable, producers);
        return true;
    }
    // Set before the table is asked, so that a search ending without a row leaves these texts; a
    // row found below overwrites them.
    p.Productname = kProductNotFound;
    p.ProductNameF = kProductNotFound;
    p.Capacity = 0;
    p.FNSCode = "";
    p.prod.pInn = "";
    p.prod.pKpp = "";
    p.prod.pName = kProducerNotFound;
    if (!searchTable) return false;

    try {
        const std::string ean = p.EAN13.str();
        // Rows carrying the INN placeholder are duplicates of a real row; they go only
        // while a real row remains, so a product whose rows all carry it is kept.
        {
            // IS NOT counts a row with a NULL prodkod as a real one, where a plain inequality
            // would give NULL and keep the duplicates.
            db::Statement del(ref,
                              "DELETE FROM Production WHERE EAN13 = :E AND prodkod = :PH AND "
                              "(SELECT COUNT(*) FROM Production WHERE EAN13 = :E) > 1 AND "
                              "EXISTS (SELECT 1 FROM Production WHERE EAN13 = :E AND prodkod IS NOT :PH)");
            del.Bind(":E", ean).Bind(":PH", kProdkodPlaceholder).Exec();
        }
        std::vector<std::string> row;
        {
            // The column order is the layout of the cache entry. Of several rows with the code,
            // the one with the lowest rowid is taken.
            db::Statement q(ref,
                            "SELECT EAN13, FNSCode, Productname, AlcVol, Capacity, ProducerCode, LocRef, SelfMade, "
                            "prodkod, prodcod FROM Production WHERE EAN13 = :E ORDER BY rowid");
            q.Bind(":E", ean);
            if (!q.Step()) return false;
            for (int i = 0; i < q.ColumnCount(); ++i)
                row.push_back(i == 3 || i == 4 ? FloatToFixed3(q.Double(i)) : q.Text(i));
        }
        {
            db::Statement u(ref, "UPDATE Production SET LocRef = 1 WHERE EAN13 = :E");
            u.Bind(":E", ean).Exec();
        }
        // The product is filled from the entry's texts and not from the numbers of the row, so
        // this first answer equals the ones the cache gives later.
        TStringList* entry = NewEntry(row);
        p.EAN13 = Col(*entry, 0);
        FillProductFromEntry(p, *entry);
        cache.Add(Col(*entry, 0), entry);
        producerFound = FindProductProducer(st, ref, p.prod, searchTable, producers);
        return true;
    } catch (const std::exception&) {
        if (ref.InTransaction()) throw;  // the action's transaction must not go on without it
        return false;
    }
}

} // namespace

bool FindProductByEan(TProgramState& st, db::Database& ref, TProduction& p, bool& producerFound, bool searchTable) {
    // Null indexes make both look-ups scan their caches from the front, which suits a caller with
    // few searches.
    return FindProductByEanIn(st, ref, p, producerFound, searchTable, nullptr, nullptr);
}

bool FindProductByEan(TProgramState& st, db::Database& ref, TProduction& p, bool& producerFound, bool searchTable,
                      ProductCacheIndex& index, ProducerCacheIndex* producers) {
    // producers may still be null; the producer cache is then scanned while the product comes
    // through its index.
    return FindProductByEanIn(st, ref, p, producerFound, searchTable, &index, producers);
}

namespace {

// Searches the cache, then the table, then inserts if asked to. Address and id are set when the
// producer is found and otherwise keep the caller's values.
bool FindProducerByInnKppIn(TProgramState& st, db::Database& ref, TProducer& pr, bool searchTable,
                            bool insertMissing, ProducerCacheIndex* index) {
    TCacheList& cache = *ReferenceCache(st, rcProducers);
    const TStringList* found = nullptr;
    if (index) {
        if (const int at = index->Find(cache, pr.pInn.str(), pr.pKpp.str()); at >= 0) found = cache.Objects(at);
    } else {
        for (const auto& item : cache) {
            if (!item.Object) continue;
            const TStringList& e = *item.Object;
            if (Col(e, 2) != pr.pInn.str() || Col(e, 3) != pr.pKpp.str()) continue;
            found = &e;
            break;
        }
    }
    if (found) {
        const TStringList& e = *found;
        pr.pName = Col(e, 1);
        pr.pAddress = Col(e, 6);
        pr.pId = Col(e, 0);
        return true;
    }
    // The name the caller carried names a producer inserted below.
    const std::string remembered = pr.pName.str();
    pr.pName = kProducerNotFound;
    if (!searchTable) return false;

    try {
        std::vector<std::string> row;
        {
            // The order fixes the entry's positions: 1 the name, 2 and 3 the INN and KPP that
            // ProducerCacheIndex hashes, 6 the address.
            db::Statement q(ref,
                            "SELECT PK, FullName, INN, KPP, countrycode, RegionCode, Address FROM Producer "
                            "WHERE INN = :I AND KPP = :K ORDER BY rowid");
            q.Bind(":I", pr.pInn.str()).Bind(":K", pr.pKpp.str());
            if (q.Step())
                for (int i = 0; i < q.ColumnCount(); ++i) row.push_back(q.Text(i));
        }
        if (!row.empty()) {
            // Marks all rows of this INN and KPP, though the first one gives the answer. A cache
            // hit returns earlier and marks nothing.
            db::Statement u(ref, "UPDATE Producer SET LocRef = 1 WHERE INN = :I AND KPP = :K");
            u.Bind(":I", pr.pInn.str()).Bind(":K", pr.pKpp.str()).Exec();
            pr.pName = row[1];
            pr.pAddress = row[6];
            pr.pId = row[0];
            cache.Add(row[0], NewEntry(row));
            return true;
        }
        // An inserted producer still gives false, and neither the cache nor pId learns of it; the
        // next table search finds the row and caches it.
        if (insertMissing && CheckInn10(pr.pInn.str())) {
            const std::int64_t key = ref.MaxPkPlus1("Producer", "PK");
            // A carried name is stored and handed back in pName. If it was empty or the not-found
            // text, the not-found text is stored as the name.
            if (!remembered.empty() && remembered != kProducerNotFound) pr.pName = remembered;
            db::Statement ins(ref,
                              "INSERT INTO Producer (PK, FullName, INN, KPP, countrycode, RegionCode, Address, "
                              "LocRef, SelfMade) VALUES (:PK, :N, :I, :K, '643', '59', 'Россия', 1, 1)");
            ins.Bind(":PK", key).Bind(":N", pr.pName.str()).Bind(":I", pr.pInn.str()).Bind(":K", pr.pKpp.str());
            ins.Exec();
        }
        return false;
    } catch (const std::exception&) {
        if (ref.InTransaction()) throw;  // the action's transaction must not go on without it
        return false;
    }
}

}  // namespace

bool FindProducerByInnKpp(TProgramState& st, db::Database& ref, TProducer& pr, bool searchTable,
                          bool insertMissing) {
    return FindProducerByInnKppIn(st, ref, pr, searchTable, insertMissing, nullptr);
}

bool FindProducerByInnKpp(TProgramState& st, db::Database& ref, TProducer& pr, bool searchTable,
                          bool insertMissing, ProducerCacheIndex& index) {
    return FindProducerByInnKppIn(st, ref, pr, searchTable, insertMissing, &index);
}

// licenceFound is written only after the supplier was found or inserted; otherwise the caller's
// value stands.
bool FindSalerByInnKpp(TProgramState& st, db::Database& ref, TSaler& s, bool& licenceFound, bool searchTable,
                       bool insertMissing) {
    // A name the caller carried survives a failed search and is the one an insert below stores.
    if (s.sName.empty()) s.sName = kSalerNotFound;

    TCacheList& cache = *ReferenceCache(st, rcSalers);
    for (const auto& item : cache) {
        if (!item.Object) continue;
        const TStringList& e = *item.Object;
        if (Col(e, 2) != s.sInn.str() || Col(e, 3) != s.sKpp.str()) continue;
        s.sName = Col(e, 1);
        s.sId = Col(e, 0);
        s.sAddress = Col(e, 5);
        // The licence look-up may read the table, and insert there, even when searchTable is false
        // for the supplier.
        licenceFound = FindSalerLicense(st, ref, s, true);
        return true;
    }
    if (!searchTable) return false;

    try {
        std::vector<std::string> row;
        {
            // The address is position 5 here, against 6 for producers, as this list has no country
            // code.
            db::Statement q(ref,
                            "SELECT PK, OrgName, OrgINN, OrgKPP, RegionCode, Address, LocRef, SelfMade FROM Saler "
                            "WHERE OrgINN = :I AND OrgKPP = :K ORDER BY rowid");
            q.Bind(":I", s.sInn.str()).Bind(":K", s.sKpp.str());
            if (q.Step())
                for (int i = 0; i < q.ColumnCount(); ++i) row.push_back(q.Text(i));
        }
        if (!row.empty()) {
            s.sName = row[1];
            s.sId = row[0];
            s.sAddress = row[5];
            cache.Add(row[0], NewEntry(row));
            licenceFound = FindSalerLicense(st, ref, s, true);
            return true;
        }
        if (insertMissing && CheckInn10(s.sInn.str())) {
            const std::int64_t key = ref.MaxPkPlus1("Saler", "PK", true);
            db::Statement ins(ref,
                              "INSERT INTO Saler (PK, OrgName, OrgINN, OrgKPP, RegionCode, Address, LocRef, SelfMade) "
                              "VALUES (:PK, :N, :I, :K, :R, 'Россия', 1, 1)");
            // The key is bound as text, unlike the producer's. RegionCode takes the first two
            // characters of the INN, so one beginning with 77 gives "77".
            ins.Bind(":PK", std::to_string(key)).Bind(":N", s.sName.str()).Bind(":I", s.sInn.str());
            ins.Bind(":K", s.sKpp.str()).Bind(":R", text::Left(s.sInn.str(), 2)).Exec();
            // Follows the insert so that a licence carried in the supplier gets its row as well;
            // the supplier itself still counts as not found this time.
            licenceFound = FindSalerLicense(st, ref, s, true);
        }
        return false;
    } catch (const std::exception&) {
        if (ref.InTransaction()) throw;  // the action's transaction must not go on without it
        return false;
    }
}

bool FindSalerLicense(TProgramState& st, db::Database& ref, TSaler& s, bool searchTable) {
    TSalLicense& l = s.lic;
    // An empty RegOrg means the caller carried no licence: it gets the not-found text and the
    // dates CurDBeg and CurDEnd. A filled one is kept, since it may be inserted below.
    if (l.RegOrg.empty()) {
        l.RegOrg = kLicenseNotFound;
        l.ser = "";
        l.num = "";
        l.dBeg = st.CurDBeg;
        l.dEnd = st.CurDEnd;
    }

    TCacheList& cache = *ReferenceCache(st, rcLicenses);
    for (const auto& item : cache) {
        if (!item.Object) continue;
        const TStringList& e = *item.Object;
        if (Col(e, 6) != s.sInn.str() || Col(e, 7) != s.sKpp.str()) continue;
        // A hit replaces the whole licence, including one the caller carried.
        FillLicenseFromEntry(l, e);
        return true;
    }
    if (!searchTable) return false;

    try {
        std::vector<std::string> row;
        {
            // saler_pk is matched with the supplier's INN, not with the key of the Saler row. The
            // lowest rowid decides among several licences.
            db::Statement q(ref,
                            "SELECT PK, ser, num, date_start, date_finish, regOrg, saler_pk, saler_kpp "
                            "FROM Saler_license WHERE saler_pk = :I AND saler_kpp = :K ORDER BY rowid");
            q.Bind(":I", s.sInn.str()).Bind(":K", s.sKpp.str());
            if (q.Step())
                for (int i = 0; i < q.ColumnCount(); ++i) row.push_back(q.Text(i));
        }
        if (!row.empty()) {
            TStringList* entry = NewEntry(row);
            FillLicenseFromEntry(l, *entry);
            cache.Add(row[0], entry);
            return true;
        }
        // Only a licence the caller really carried is worth a row; the not-found licence
        // stored here would pass every later licence check.
        if (l.RegOrg.str() != kLicenseNotFound) {
            const std::int64_t key = ref.MaxPkPlus1("Saler_license", "PK", true);
            db::Statement ins(ref,
                              "INSERT INTO Saler_license (PK, saler_pk, ser, num, Date_start, Date_finish, regOrg, "
                              "saler_kpp) VALUES (:PK, :I, :S, :N, :B, :E, :R, :K)");
            ins.Bind(":PK", std::to_string(key)).Bind(":I", s.sInn.str()).Bind(":S", l.ser.str());
            ins.Bind(":N", l.num.str()).Bind(":B", DateTimeToSql(l.dBeg)).Bind(":E", DateTimeToSql(l.dEnd));
            ins.Bind(":R", l.RegOrg.str()).Bind(":K", s.sKpp.str()).Exec();
            // The id is handed back at once, but the result stays false and nothing is cached; the
            // next call reads the new row from the table.
            l.lId = std::to_string(key);
        }
        return false;
    } catch (const std::exception&) {
        if (ref.InTransaction()) throw;  // the action's transaction must not go on without it
        return false;
    }
}

// Answers from the list by EAN13 and searches the reference books for a code not yet listed.
// Whether the producer was found is not passed on; it shows in the producer's name.
void GetRowProduction(TProgramState& st, db::Database& ref, TProduction& product) {
    if (!st.SLDeclProduction) st.SLDeclProduction = std::make_unique<KeyedList<TProduction_Obj>>(true);
    auto& list = *st.SLDeclProduction;
    bool producerFound = false;
    const int i = list.IndexOf(product.EAN13.str());
    if (i < 0) {
        FindProductByEan(st, ref, product, producerFound, true);
        // The list gets its own copy, also of a product not found, which then carries the text
        // tested below.
        list.Add(product.EAN13.str(), new TProduction_Obj{product});
        return;
    }
    // The stored copy replaces the whole product, including fields the caller filled.
    product = list.Objects(i)->Data;
    // A product not found earlier is searched again, so one added to the books since is picked up
    // and stored. One found without its producer is not searched again.
    if (product.Productname.str() == kProductNotFound) {
        FindProductByEan(st, ref, product, producerFound, true);
        list.Objects(i)->Data = product;
    }
}

void GetRowSaler(TProgramState& st, db::Database& ref, TSaler& saler) {
    if (!st.SLDeclSaler) st.SLDeclSaler = std::make_unique<KeyedList<TSaler_Obj>>(true);
    auto& list = *st.SLDeclSaler;
    // INN and KPP together form the key, so divisions sharing an INN are kept apart.
    const std::string key = saler.sInn.str() + saler.sKpp.str();
    const int i = list.IndexOf(key);
    if (i < 0) {
        bool licenceFound = false;
        // insertMissing is false, so no Saler row is created here, though the licence carried by a
        // supplier that is found may be stored.
        FindSalerByInnKpp(st, ref, saler, licenceFound, true, false);
        list.Add(key, new TSaler_Obj{saler});
        return;
    }
    // The first answer stands as long as the list does: a supplier not found then comes back the
    // same, without another search.
    saler = list.Objects(i)->Data;
}

} // namespace dh
