/*
 * Mirrors freshly stored answers in the in-memory reference caches. Each answer is flattened into
 * a list of texts whose first element is the cache key: the EAN13 for products, PK or LicensePK
 * for the rest. AddEntry and UpdateEntry then look that key up and act only when it is absent or
 * present respectively. Adding a product goes further and hands the resolved product to the loaded
 * register rows and to the remembered look-ups.
 */
#include "exchange/RefCacheRefresh.h"

#include <string>
#include <vector>

#include "core/Conversions.h"
#include "references/RefCaches.h"
#include "references/RefLookups.h"
#include "references/RefRecords.h"

namespace dh {

namespace {

using Fields = std::vector<std::string>;

// The order here is the layout of the cache entry, and readers of an entry depend on positions, so
// a field cannot be moved or inserted without changing them too.
Fields ProductFields(const TProductAnswer &a) {
    return {a.EAN13, a.FNSCode, a.Productname, a.AlcVol,  a.Capacity,
            a.PK,    "TRUE",    "TRUE",        a.Prodkod, a.Prodcod};
}
Fields ProducerFields(const TProductAnswer &a) {
    return {a.PK, a.FullName, a.INN, a.KPP, a.countrycode, a.RegionCode, a.Address, "TRUE", "TRUE"};
}
Fields SalerFields(const TOrganisationAnswer &a) {
    return {a.PK, a.name, a.INN, a.KPP, a.RegionCode, a.Address, "True", "True"};
}
Fields LicenseFields(const TOrganisationAnswer &a) {
    return {a.LicensePK, a.ser, a.num, a.date_start, a.date_finish, a.regorg, a.saler_pk, a.saler_kpp};
}

// Exact, case-sensitive comparison; the first match wins and -1 means the key is not cached.
int FindKey(const TCacheList &cache, const std::string &key) {
    for (int i = 0; i < cache.Count(); ++i)
        if (cache.Strings(i) == key)
            return i;
    return -1;
}

void Fill(TStringList &entry, const Fields &fields) {
    entry.Clear();
    for (const auto &f : fields)
        entry.Add(f);
}

// True when an entry was added.
bool AddEntry(TProgramState &st, int kind, const Fields &fields) {
    TCacheList *cache = ReferenceCache(st, kind);
    if (!cache || FindKey(*cache, fields[0]) >= 0)
        return false;
    auto *entry = new TStringList(true);
    Fill(*entry, fields);
    cache->Add(fields[0], entry);
    return true;
}

void UpdateEntry(TProgramState &st, int kind, const Fields &fields) {
    TCacheList *cache = ReferenceCache(st, kind);
    if (!cache)
        return;
    int i = FindKey(*cache, fields[0]);
    if (i < 0)
        return;
    TStringList *entry = cache->Objects(i);
    if (!entry) {
        // A key may be cached without an entry object; it gets one here, while an existing object
        // is refilled in place, so pointers to it stay valid.
        entry = new TStringList(true);
        cache->SetObject(i, entry);
    }
    Fill(*entry, fields);
}

} // namespace

void CacheAddProduct(TProgramState &st, db::Database &ref, const TProductAnswer &a) {
    // Converted before anything changes, so a bad number leaves the cache as it was.
    TProduction p;
    p.EAN13 = a.EAN13;
    p.FNSCode = a.FNSCode;
    p.Productname = a.Productname;
    p.AlcVol = StrToFloatAny(a.AlcVol);
    p.Capacity = StrToFloatAny(a.Capacity);
    p.ProductNameF = ProductDescription(p.Productname.str(), p.AlcVol, p.Capacity);
    p.prod.pInn = a.Prodkod;
    p.prod.pKpp = a.Prodcod;
    // A product that was already cached ends the call here: neither the register rows nor the
    // producer are touched.
    if (!AddEntry(st, rcProducts, ProductFields(a)))
        return;
    // Must run before the copies below, since they carry p.prod as it stands at that moment.
    FindProducerByInnKpp(st, ref, p.prod, true, true);

    if (st.SLAllDecl) {
        // One shared product serves all matching rows, instead of a copy for each.
        Shared<TProduction> found(p);
        for (auto &item : *st.SLAllDecl)
            if (item.Object && item.Object->Data.product->EAN13 == p.EAN13)
                item.Object->Data.product = found;
    }
    // The remembered look-ups of register rows would otherwise keep answering "not found".
    if (st.SLDeclProduction)
        for (auto &item : *st.SLDeclProduction)
            if (item.Object && item.Object->Data.EAN13 == p.EAN13)
                item.Object->Data = p;
}

void CacheUpdateProduct(TProgramState &st, const TProductAnswer &a) {
    UpdateEntry(st, rcProducts, ProductFields(a));
}
void CacheAddProducer(TProgramState &st, const TProductAnswer &a) {
    AddEntry(st, rcProducers, ProducerFields(a));
}
void CacheUpdateProducer(TProgramState &st, const TProductAnswer &a) {
    UpdateEntry(st, rcProducers, ProducerFields(a));
}
void CacheAddSaler(TProgramState &st, const TOrganisationAnswer &a) {
    AddEntry(st, rcSalers, SalerFields(a));
}
void CacheUpdateSaler(TProgramState &st, const TOrganisationAnswer &a) {
    UpdateEntry(st, rcSalers, SalerFields(a));
}
void CacheAddLicense(TProgramState &st, const TOrganisationAnswer &a) {
    AddEntry(st, rcLicenses, LicenseFields(a));
}
void CacheUpdateLicense(TProgramState &st, const TOrganisationAnswer &a) {
    UpdateEntry(st, rcLicenses, LicenseFields(a));
}

} // namespace dh
