#include "references/RefCaches.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_set>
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

// The used keys of the three markings, read in one pass over the register.
struct TUsedKeys {
    std::vector<std::string> Products, Producers, Salers;
};

// A stored value as the database orders it: its storage class first (numbers, then
// texts, then blobs), then its bytes; NULL has none.
int OrderClass(db::Statement::Storage kind) {
    switch (kind) {
    case db::Statement::Storage::Integer:
    case db::Statement::Storage::Real: return 1;
    case db::Statement::Storage::Text: return 2;
    case db::Statement::Storage::Blob: return 3;
    default: return 0;
    }
}

// The distinct values (or pairs of values) of the register's rows, as SELECT DISTINCT ...
// WHERE <each> <> '' ORDER BY <each> gives them. The register has a few thousand distinct
// values among a million rows: each row costs a look-up in a table of those values.
class TDistinctValues {
public:
    explicit TDistinctValues(int columns) : columns_(columns) {}

    // Columns `first` .. `first` + columns - 1 of the current row.
    void Add(const db::Statement& q, int first) {
        key_.clear();
        for (int c = first; c < first + columns_; ++c) {
            const int cls = OrderClass(q.StorageOf(c));
            if (cls == 0) return;
            const std::string_view v = q.TextView(c);
            // '' is the only value that equals ''; a blob or number never does.
            if (cls == 2 && v.empty()) return;
            const auto n = static_cast<std::uint32_t>(v.size());
            key_.push_back(static_cast<char>(cls));
            key_.append(reinterpret_cast<const char*>(&n), sizeof n);
            key_.append(v);
        }
        if (seen_.find(key_) == seen_.end()) seen_.insert(key_);
    }

    // The keys in the database's order, the columns joined by "_".
    std::vector<std::string> Keys() const {
        std::vector<std::vector<std::pair<int, std::string>>> rows;
        rows.reserve(seen_.size());
        for (const std::string& k : seen_) {
            std::vector<std::pair<int, std::string>> row;
            for (std::size_t at = 0; at < k.size();) {
                const int cls = k[at];
                std::uint32_t n = 0;
                std::memcpy(&n, k.data() + at + 1, sizeof n);
                row.emplace_back(cls, k.substr(at + 1 + sizeof n, n));
                at += 1 + sizeof n + n;
            }
            rows.push_back(std::move(row));
        }
        std::sort(rows.begin(), rows.end());
        std::vector<std::string> keys;
        keys.reserve(rows.size());
        for (const auto& row : rows) {
            std::string k;
            for (std::size_t c = 0; c < row.size(); ++c) k += (c ? "_" : "") + row[c].second;
            keys.push_back(std::move(k));
        }
        return keys;
    }

private:
    int columns_;
    std::string key_;
    std::unordered_set<std::string> seen_;
};

TUsedKeys ReadUsedKeys(db::Database& main) {
    TDistinctValues products(1), producers(2), salers(2);
    db::Statement q(main, "SELECT EAN13, inn, kpp, SalerINN, SalerKPP FROM Declaration NOT INDEXED");
    while (q.Step()) {
        products.Add(q, 0);
        producers.Add(q, 1);
        salers.Add(q, 3);
    }
    return {products.Keys(), producers.Keys(), salers.Keys()};
}

// Marked rows not used lose their mark, used rows not marked get it; both in one
// transaction. `apply` writes one key's mark. `used` null: read with `usedSql`.
bool SyncMarks(db::Database& main, db::Database& ref, Progress* bar, const char* markedSql, const char* usedSql,
               int keyColumns, const std::function<void(const std::string&, bool)>& apply,
               const std::vector<std::string>* usedKeys = nullptr) {
    try {
        std::vector<std::string> marked = ReadKeys(ref, markedSql, keyColumns);
        std::vector<std::string> used = usedKeys ? *usedKeys : ReadKeys(main, usedSql, keyColumns);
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

bool SyncProductLocRef(db::Database& main, db::Database& ref, Progress* bar, const std::vector<std::string>* used) {
    return SyncMarks(main, ref, bar, "SELECT DISTINCT EAN13 FROM Production WHERE LocRef <> 0 ORDER BY EAN13",
                     "SELECT DISTINCT EAN13 FROM Declaration WHERE EAN13 <> '' ORDER BY EAN13", 1,
                     [&](const std::string& k, bool on) {
                         db::Statement u(ref, "UPDATE Production SET LocRef = :V WHERE EAN13 = :E");
                         u.Bind(":V", on ? 1 : 0).Bind(":E", k).Exec();
                     },
                     used);
}

bool SyncProducerLocRef(db::Database& main, db::Database& ref, Progress* bar, const std::vector<std::string>* used) {
    return SyncMarks(main, ref, bar, "SELECT DISTINCT INN, KPP FROM Producer WHERE LocRef <> 0 ORDER BY INN, KPP",
                     "SELECT DISTINCT inn, kpp FROM Declaration WHERE inn <> '' AND kpp <> '' ORDER BY inn, kpp", 2,
                     [&](const std::string& k, bool on) {
                         auto [inn, kpp] = SplitKey(k);
                         db::Statement u(ref, "UPDATE Producer SET LocRef = :V WHERE INN = :I AND KPP = :K");
                         u.Bind(":V", on ? 1 : 0).Bind(":I", inn).Bind(":K", kpp).Exec();
                     },
                     used);
}

bool SyncSalerLocRef(db::Database& main, db::Database& ref, Progress* bar, const std::vector<std::string>* used) {
    return SyncMarks(main, ref, bar,
                     "SELECT DISTINCT OrgINN, OrgKPP FROM Saler WHERE LocRef <> 0 ORDER BY OrgINN, OrgKPP",
                     "SELECT DISTINCT SalerINN, SalerKPP FROM Declaration WHERE SalerINN <> '' AND SalerKPP <> '' "
                     "ORDER BY SalerINN, SalerKPP",
                     2, [&](const std::string& k, bool on) {
                         auto [inn, kpp] = SplitKey(k);
                         db::Statement u(ref, "UPDATE Saler SET LocRef = :V WHERE OrgINN = :I AND OrgKPP = :K");
                         u.Bind(":V", on ? 1 : 0).Bind(":I", inn).Bind(":K", kpp).Exec();
                     },
                     used);
}

bool RefreshReferenceUsage(TProgramState& st, db::Database& main, db::Database& ref, Progress* bar) {
    Caption(bar, "Обновление справочника продукции");
    // The three markings' used keys in one pass over the register instead of a pass and a
    // sort each; the markings do not write the register, so each sees what it would read.
    std::optional<TUsedKeys> used;
    try {
        used = ReadUsedKeys(main);
    } catch (const std::exception&) {
        // Each marking then reads its own keys, and fails as it would have.
    }
    bool ok = SyncProductLocRef(main, ref, bar, used ? &used->Products : nullptr);
    if (bar) FinishProgress(*bar);
    Caption(bar, "Обновление справочника производителе");
    ok = SyncProducerLocRef(main, ref, bar, used ? &used->Producers : nullptr) && ok;
    Reset(bar);
    Caption(bar, "Обновление справочника поставщиков");
    ok = SyncSalerLocRef(main, ref, bar, used ? &used->Salers : nullptr) && ok;
    Reset(bar);
    Caption(bar, "Загрузка данных справочников");
    LoadReferenceCaches(st, ref, bar);
    return ok;
}

} // namespace dh
