#include "references/RefCaches.h"

#include <functional>
#include <set>
#include <vector>

namespace dh {

const char* const kSelectProductCache =
    "SELECT EAN13, FNSCode, Productname, AlcVol, Capacity, ProducerCode, LocRef, SelfMade, prodkod, prodcod "
    "FROM Production WHERE LocRef <> 0 ORDER BY EAN13";
const char* const kSelectProducerCache =
    "SELECT DISTINCT PK, FullName, INN, KPP, countrycode, RegionCode, Address FROM Producer "
    "WHERE LocRef <> 0 OR PK IN (SELECT ProducerCode FROM Production WHERE LocRef <> 0 AND ProducerCode IS NOT NULL) "
    "ORDER BY PK";
const char* const kSelectSalerCache =
    "SELECT PK, OrgName, OrgINN, OrgKPP, RegionCode, Address, LocRef, SelfMade FROM Saler WHERE LocRef <> 0 "
    "ORDER BY OrgINN, OrgKPP";
const char* const kSelectLicenseCache =
    "SELECT PK AS IDL, ser AS SER, num AS NUM, Date_start AS DATE_START, Date_finish AS DATE_FINISH, "
    "regOrg AS REGORG, saler_pk AS SALER_INN, saler_kpp AS SALER_KPP FROM Saler_license";

namespace {

void Reset(Progress* bar) {
    if (bar) ResetProgress(*bar);
}
void Step(Progress* bar, long long done, long long total) {
    if (bar) StepProgress(*bar, done, total);
}
void Caption(Progress* bar, const std::string& text) {
    if (!bar) return;
    bar->SetText(text);
    bar->ProcessEvents();
}

std::vector<std::string> ReadKeys(db::Database& db, const char* sql, int keyColumns) {
    std::vector<std::string> keys;
    db::Statement q(db, sql);
    while (q.Step()) keys.push_back(keyColumns == 1 ? q.Text(0) : q.Text(0) + "_" + q.Text(1));
    return keys;
}

// Marked rows not used lose their mark, used rows not marked get it; both in one
// transaction. `apply` writes one key's mark.
bool SyncMarks(db::Database& main, db::Database& ref, Progress* bar, const char* markedSql, const char* usedSql,
               int keyColumns, const std::function<void(const std::string&, bool)>& apply) {
    try {
        std::vector<std::string> marked = ReadKeys(ref, markedSql, keyColumns);
        std::vector<std::string> used = ReadKeys(main, usedSql, keyColumns);
        const std::set<std::string> usedSet(used.begin(), used.end());
        std::set<std::string> markedSet(marked.begin(), marked.end());
        const long long total = static_cast<long long>(marked.size() + used.size());
        long long done = 0;
        db::Transaction tx(ref);
        for (const std::string& k : marked) {
            if (!usedSet.count(k)) {
                apply(k, false);
                markedSet.erase(k);
            }
            Step(bar, ++done, total);
        }
        for (const std::string& k : used) {
            if (!markedSet.count(k)) {
                apply(k, true);
                markedSet.insert(k);
            }
            Step(bar, ++done, total);
        }
        tx.Commit();
        Reset(bar);
        return true;
    } catch (const std::exception&) {
        Reset(bar);
        return false;
    }
}

std::pair<std::string, std::string> SplitKey(const std::string& key) {
    auto p = key.find('_');
    if (p == std::string::npos) return {key, std::string()};
    return {key.substr(0, p), key.substr(p + 1)};
}

} // namespace

TCacheList* ReferenceCache(TProgramState& st, int kind) {
    std::unique_ptr<TCacheList>* list = nullptr;
    switch (kind) {
        case rcProducts: list = &st.ListProduction; break;
        case rcProducers: list = &st.ListProducer; break;
        case rcSalers: list = &st.ListSaler; break;
        case rcLicenses: list = &st.ListSalLicense; break;
        default: return nullptr;
    }
    if (!*list) *list = std::make_unique<TCacheList>(true);
    return list->get();
}

namespace {
constexpr std::array<int, 4> kCacheKinds{rcProducts, rcProducers, rcSalers, rcLicenses};
}

TRefCacheMark::TRefCacheMark(TProgramState& st) : st_(st) {
    for (std::size_t k = 0; k < kCacheKinds.size(); ++k)
        for (const auto& item : *ReferenceCache(st_, kCacheKinds[k])) known_[k].insert(item.Object);
}

void TRefCacheMark::Restore() {
    for (std::size_t k = 0; k < kCacheKinds.size(); ++k) {
        TCacheList& cache = *ReferenceCache(st_, kCacheKinds[k]);
        for (int i = cache.Count() - 1; i >= 0; --i)
            if (!known_[k].count(cache.Objects(i))) cache.Delete(i);
    }
}

void ClearReferenceCaches(TProgramState& st) {
    for (int kind : {rcProducts, rcProducers, rcSalers, rcLicenses}) ClearSL(*ReferenceCache(st, kind));
}

void LoadReferenceCache(TProgramState& st, db::Database& ref, int kind, const std::string& select, Progress* bar) {
    TCacheList* cache = ReferenceCache(st, kind);
    if (!cache) return;
    Reset(bar);
    std::vector<std::vector<std::string>> rows;
    try {
        db::Statement q(ref, select);
        while (q.Step()) {
            std::vector<std::string> row;
            for (int i = 0; i < q.ColumnCount(); ++i) row.push_back(q.Text(i));
            rows.push_back(std::move(row));
        }
    } catch (const std::exception&) {
        return;
    }
    const long long total = static_cast<long long>(rows.size());
    long long done = 0;
    for (auto& row : rows) {
        auto* entry = new TStringList(true);
        for (auto& v : row) entry->Add(std::move(v));
        cache->Add(entry->Count() > 0 ? entry->Strings(0) : std::string(), entry);
        Step(bar, ++done, total);
    }
    if (bar) bar->SetPosition(100);
}

void LoadReferenceCaches(TProgramState& st, db::Database& ref, Progress* bar) {
    ClearReferenceCaches(st);
    LoadReferenceCache(st, ref, rcProducts, kSelectProductCache, bar);
    LoadReferenceCache(st, ref, rcProducers, kSelectProducerCache, bar);
    LoadReferenceCache(st, ref, rcSalers, kSelectSalerCache, bar);
    LoadReferenceCache(st, ref, rcLicenses, kSelectLicenseCache, bar);
}

bool SyncProductLocRef(db::Database& main, db::Database& ref, Progress* bar) {
    return SyncMarks(main, ref, bar, "SELECT DISTINCT EAN13 FROM Production WHERE LocRef <> 0 ORDER BY EAN13",
                     "SELECT DISTINCT EAN13 FROM Declaration WHERE EAN13 <> '' ORDER BY EAN13", 1,
                     [&](const std::string& k, bool on) {
                         db::Statement u(ref, "UPDATE Production SET LocRef = :V WHERE EAN13 = :E");
                         u.Bind(":V", on ? 1 : 0).Bind(":E", k).Exec();
                     });
}

bool SyncProducerLocRef(db::Database& main, db::Database& ref, Progress* bar) {
    return SyncMarks(main, ref, bar, "SELECT DISTINCT INN, KPP FROM Producer WHERE LocRef <> 0 ORDER BY INN, KPP",
                     "SELECT DISTINCT inn, kpp FROM Declaration WHERE inn <> '' AND kpp <> '' ORDER BY inn, kpp", 2,
                     [&](const std::string& k, bool on) {
                         auto [inn, kpp] = SplitKey(k);
                         db::Statement u(ref, "UPDATE Producer SET LocRef = :V WHERE INN = :I AND KPP = :K");
                         u.Bind(":V", on ? 1 : 0).Bind(":I", inn).Bind(":K", kpp).Exec();
                     });
}

bool SyncSalerLocRef(db::Database& main, db::Database& ref, Progress* bar) {
    return SyncMarks(main, ref, bar,
                     "SELECT DISTINCT OrgINN, OrgKPP FROM Saler WHERE LocRef <> 0 ORDER BY OrgINN, OrgKPP",
                     "SELECT DISTINCT SalerINN, SalerKPP FROM Declaration WHERE SalerINN <> '' AND SalerKPP <> '' "
                     "ORDER BY SalerINN, SalerKPP",
                     2, [&](const std::string& k, bool on) {
                         auto [inn, kpp] = SplitKey(k);
                         db::Statement u(ref, "UPDATE Saler SET LocRef = :V WHERE OrgINN = :I AND OrgKPP = :K");
                         u.Bind(":V", on ? 1 : 0).Bind(":I", inn).Bind(":K", kpp).Exec();
                     });
}

bool RefreshReferenceUsage(TProgramState& st, db::Database& main, db::Database& ref, Progress* bar) {
    Caption(bar, "Обновление справочника продукции");
    bool ok = SyncProductLocRef(main, ref, bar);
    if (bar) FinishProgress(*bar);
    Caption(bar, "Обновление справочника производителе");
    ok = SyncProducerLocRef(main, ref, bar) && ok;
    Reset(bar);
    Caption(bar, "Обновление справочника поставщиков");
    ok = SyncSalerLocRef(main, ref, bar) && ok;
    Reset(bar);
    Caption(bar, "Загрузка данных справочников");
    LoadReferenceCaches(st, ref, bar);
    return ok;
}

} // namespace dh
