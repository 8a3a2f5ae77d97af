#include "references/RefCaches.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/DigitsKey.h"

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
// The bar's steps over a list of many short items: a step that leaves the bar where it is
// neither moves it nor lets the queue run, which would cost more than the item itself.
class Steps {
public:
    Steps(Progress* bar, long long total) : bar_(bar), total_(total) {}
    void Next() {
        ++done_;
        if (!bar_) return;
        const int pos = total_ > 0 ? static_cast<int>(static_cast<__int128>(std::min(done_, total_)) * 100 / total_) : 0;
        if (pos == shown_) return;
        shown_ = pos;
        StepProgress(*bar_, done_, total_);
    }

private:
    Progress* bar_;
    long long total_, done_ = 0;
    int shown_ = -1;
};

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

// The slot of a DigitsKey in an open table: its low bits spread over the whole word.
std::size_t Spread(std::uint64_t k) {
    k ^= k >> 33;
    k *= 0xff51afd7ed558ccdULL;
    k ^= k >> 33;
    return static_cast<std::size_t>(k);
}

TUsedKeys ReadUsedKeys(db::Database& main) {
    TUsedKeysCollector used;
    db::Statement q(main, "SELECT EAN13, inn, kpp, SalerINN, SalerKPP FROM Declaration NOT INDEXED");
    while (q.Step()) used.Add(q, 0, 1, 3);
    return used.Keys();
}

// Marked rows not used lose their mark, used rows not marked get it; both in one
// transaction. `apply` writes one key's mark. `used` null: read with `usedSql`.
bool SyncMarks(db::Database& main, db::Database& ref, Progress* bar, const char* markedSql, const char* usedSql,
               int keyColumns, const std::function<void(const std::string&, bool)>& apply,
               const std::vector<std::string>* usedKeys = nullptr) {
    try {
        const std::vector<std::string> marked = ReadKeys(ref, markedSql, keyColumns);
        std::vector<std::string> read;
        if (!usedKeys) read = ReadKeys(main, usedSql, keyColumns);
        const std::vector<std::string>& used = usedKeys ? *usedKeys : read;
        // Each list's keys once, in the order of their bytes, looked up by halving: one
        // array of views instead of a node and a copy per key.
        auto distinct = [](const std::vector<std::string>& keys) {
            std::vector<std::string_view> v(keys.begin(), keys.end());
            std::sort(v.begin(), v.end());
            v.erase(std::unique(v.begin(), v.end()), v.end());
            return v;
        };
        const std::vector<std::string_view> usedOnce = distinct(used), markedOnce = distinct(marked);
        auto holds = [](const std::vector<std::string_view>& keys, std::string_view k) {
            return std::binary_search(keys.begin(), keys.end(), k);
        };
        Steps steps(bar, static_cast<long long>(marked.size() + used.size()));
        db::Transaction tx(ref);
        for (const std::string& k : marked) {
            if (!holds(usedOnce, k)) apply(k, false);
            steps.Next();
        }
        // A used key that was not marked is marked once, however often the list holds it.
        std::vector<bool> markedNow(usedOnce.size(), false);
        for (const std::string& k : used) {
            if (!holds(markedOnce, k)) {
                const auto at = static_cast<std::size_t>(std::lower_bound(usedOnce.begin(), usedOnce.end(),
                                                                          std::string_view(k)) -
                                                         usedOnce.begin());
                if (!markedNow[at]) {
                    markedNow[at] = true;
                    apply(k, true);
                }
            }
            steps.Next();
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

// Each value (or pair of values) is kept once, found through an open table of the hashes
// of its storage class and bytes: a row costs a hash of its few bytes and one compare,
// without a key of its own. The keys lie one after another in one text, each the class,
// length and bytes of each column, so that the compare reads one place in memory; a short
// key of one column is compared in its slot.
void TUsedKeysCollector::Distinct::Clear() {
    keys_.clear();
    slots_.clear();
    count_ = 0;
    last_ = kNoSlot;
}

void TUsedKeysCollector::Distinct::Add(const db::Statement::Storage* kinds, const std::string_view* texts) {
    std::string_view values[2];
    int classes[2] = {0, 0};
    std::size_t size = 0;  // of the key
    for (int c = 0; c < columns_; ++c) {
        const int cls = OrderClass(kinds[c]);
        if (cls == 0) return;
        const std::string_view v = texts[c];
        // '' is the only value that equals ''; a blob or number never does.
        if (cls == 2 && v.empty()) return;
        values[c] = v;
        classes[c] = cls;
        size += 1 + sizeof(std::uint32_t) + v.size();
    }
    // Neighbouring rows often carry the same value (most rows' supplier is "NULL" twice):
    // the slot of the row before's is looked at first.
    if (last_ != kNoSlot && Holds(slots_[last_], classes, values, size)) return;
    std::uint64_t h = 0x9E3779B97F4A7C15ULL * static_cast<std::uint64_t>(columns_);
    for (int c = 0; c < columns_; ++c) {
        const std::string_view v = values[c];
        h = Mix(h, static_cast<std::uint64_t>(classes[c]) << 32 | v.size());
        std::size_t at = 0;
        for (; at + 8 <= v.size(); at += 8) {
            std::uint64_t w;
            std::memcpy(&w, v.data() + at, 8);
            h = Mix(h, w);
        }
        if (at < v.size()) {
            std::uint64_t w = 0;
            std::memcpy(&w, v.data() + at, v.size() - at);
            h = Mix(h, w);
        }
    }
    h |= 1;  // 0 marks a free slot
    if ((count_ + 1) * 2 > slots_.size()) Grow();
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = h & mask;; i = (i + 1) & mask) {
        Slot& s = slots_[i];
        if (s.hash == h && Holds(s, classes, values, size)) {
            last_ = i;
            return;
        }
        if (s.hash != 0) continue;
        // A new value: its key goes after the others, written in place.
        s.hash = h;
        s.at = static_cast<std::uint32_t>(keys_.size());
        s.size = static_cast<std::uint32_t>(size);
        keys_.resize(keys_.size() + size);
        char* out = keys_.data() + s.at;
        for (int c = 0; c < columns_; ++c) {
            const auto n = static_cast<std::uint32_t>(values[c].size());
            *out++ = static_cast<char>(classes[c]);
            std::memcpy(out, &n, sizeof n);
            out += sizeof n;
            if (n != 0) std::memcpy(out, values[c].data(), n);
            out += n;
        }
        if (columns_ == 1 && values[0].size() <= kInline) {
            if (!values[0].empty()) std::memcpy(s.bytes, values[0].data(), values[0].size());
            s.cls = static_cast<char>(classes[0]);
        }
        ++count_;
        last_ = i;
        return;
    }
}

bool TUsedKeysCollector::Distinct::Holds(const Slot& s, const int* classes, const std::string_view* values,
                                         std::size_t size) const {
    if (s.size != size) return false;
    // The size holds the value's length.
    if (columns_ == 1 && values[0].size() <= kInline)
        return s.cls == static_cast<char>(classes[0]) &&
               (values[0].empty() || std::memcmp(s.bytes, values[0].data(), values[0].size()) == 0);
    const char* key = keys_.data() + s.at;
    for (int c = 0; c < columns_; ++c) {
        const auto n = static_cast<std::uint32_t>(values[c].size());
        std::uint32_t held;
        std::memcpy(&held, key + 1, sizeof held);
        if (key[0] != static_cast<char>(classes[c]) || held != n ||
            (n != 0 && std::memcmp(key + 1 + sizeof n, values[c].data(), n) != 0))
            return false;
        key += 1 + sizeof n + n;
    }
    return true;
}

std::uint64_t TUsedKeysCollector::Distinct::Mix(std::uint64_t h, std::uint64_t w) {
    h ^= w * 0xC2B2AE3D27D4EB4FULL;
    h = (h << 31 | h >> 33) * 0x9E3779B97F4A7C15ULL;
    h ^= h >> 29;
    return h;
}

void TUsedKeysCollector::Distinct::Grow() {
    std::vector<Slot> old(std::max<std::size_t>(256, slots_.size() * 2));
    old.swap(slots_);
    last_ = kNoSlot;
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& s : old) {
        if (s.hash == 0) continue;
        std::size_t i = s.hash & mask;
        while (slots_[i].hash != 0) i = (i + 1) & mask;
        slots_[i] = s;
    }
}

template <class F>
void TUsedKeysCollector::Distinct::ForEachKey(F f) const {
    auto read = [&](std::string_view text) {
        int classes[2] = {};
        std::string_view texts[2];
        for (std::size_t at = 0; at < text.size();) {
            for (int c = 0; c < columns_; ++c) {
                classes[c] = text[at];
                std::uint32_t n = 0;
                std::memcpy(&n, text.data() + at + 1, sizeof n);
                texts[c] = text.substr(at + 1 + sizeof n, n);
                at += 1 + sizeof n + n;
            }
            f(classes, texts);
        }
    };
    read(keys_);
}

void TUsedKeysCollector::Distinct::Merge(const Distinct& other) {
    other.ForEachKey([&](const int* classes, const std::string_view* texts) {
        // The storage of each class, as Add takes it.
        db::Statement::Storage kinds[2] = {};
        for (int c = 0; c < columns_; ++c)
            kinds[c] = classes[c] == 1   ? db::Statement::Storage::Integer
                       : classes[c] == 2 ? db::Statement::Storage::Text
                                         : db::Statement::Storage::Blob;
        Add(kinds, texts);
    });
}

std::vector<std::string> TUsedKeysCollector::Distinct::Keys() const {
    std::vector<std::vector<std::pair<int, std::string>>> rows;
    rows.reserve(count_ + 1);
    ForEachKey([&](const int* classes, const std::string_view* texts) {
        std::vector<std::pair<int, std::string>> row;
        for (int c = 0; c < columns_; ++c) row.emplace_back(classes[c], std::string(texts[c]));
        rows.push_back(std::move(row));
    });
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

void TUsedKeysCollector::Add(const db::Statement& q, int ean, int producer, int saler) {
    std::array<db::Statement::Storage, 5> kinds;
    std::array<std::string_view, 5> values;
    const int columns[5] = {ean, producer, producer + 1, saler, saler + 1};
    // Each column's storage is asked before its text, which may convert it.
    for (std::size_t c = 0; c < 5; ++c) {
        kinds[c] = q.StorageOf(columns[c]);
        if (kinds[c] != db::Statement::Storage::Null) values[c] = q.TextView(columns[c]);
    }
    Add(kinds, values);
}

void TUsedKeysCollector::Add(const std::array<db::Statement::Storage, 5>& kinds,
                             const std::array<std::string_view, 5>& values) {
    // A key of digits met before is in its distinct values already.
    constexpr auto kText = db::Statement::Storage::Text;
    const std::uint64_t ean = kinds[0] == kText ? DigitsKey(values[0]) : 0;
    if (ean == 0 || !productDigits_.Holds(ean)) products_.Add(&kinds[0], &values[0]);
    auto pair = [&](std::size_t c, Seen<DigitsPair>& seen, Distinct& distinct) {
        const std::uint64_t inn = kinds[c] == kText ? DigitsKey(values[c]) : 0;
        const std::uint64_t kpp = inn != 0 && kinds[c + 1] == kText ? DigitsKey(values[c + 1]) : 0;
        if (kpp == 0 || !seen.Holds({inn, kpp})) distinct.Add(&kinds[c], &values[c]);
    };
    pair(1, producerDigits_, producers_);
    pair(3, salerDigits_, salers_);
}

std::size_t TUsedKeysCollector::SpreadOf(std::uint64_t key) { return Spread(key); }

std::size_t TUsedKeysCollector::SpreadOf(const DigitsPair& key) {
    return Spread(key.inn ^ key.kpp * 0x9E3779B97F4A7C15ULL);
}

template <class Key>
bool TUsedKeysCollector::Seen<Key>::Holds(const Key& key) {
    // Three in four slots may be taken: a hit is then found within a cache line or two.
    if ((count_ + 1) * 4 > slots_.size() * 3) Grow();
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = SpreadOf(key) & mask;; i = (i + 1) & mask) {
        if (slots_[i] == key) return true;
        if (slots_[i] == Key{}) {
            slots_[i] = key;
            ++count_;
            return false;
        }
    }
}

template <class Key>
void TUsedKeysCollector::Seen<Key>::Grow() {
    std::vector<Key> old(std::max<std::size_t>(256, slots_.size() * 2));
    old.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    for (const Key& key : old) {
        if (key == Key{}) continue;
        std::size_t i = SpreadOf(key) & mask;
        while (!(slots_[i] == Key{})) i = (i + 1) & mask;
        slots_[i] = key;
    }
}

template <class Key>
void TUsedKeysCollector::Seen<Key>::Clear() {
    slots_.clear();
    count_ = 0;
}

void TUsedKeysCollector::Merge(const TUsedKeysCollector& other) {
    products_.Merge(other.products_);
    producers_.Merge(other.producers_);
    salers_.Merge(other.salers_);
}

void TUsedKeysCollector::Clear() {
    productDigits_.Clear();
    producerDigits_.Clear();
    salerDigits_.Clear();
    products_.Clear();
    producers_.Clear();
    salers_.Clear();
}

TUsedKeys TUsedKeysCollector::Keys() const { return {products_.Keys(), producers_.Keys(), salers_.Keys()}; }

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
    // Each row's entry is made as the row is read, with room for its columns; the entries
    // join the cache only once the whole selection has been read.
    std::vector<std::unique_ptr<TStringList>> entries;
    try {
        db::Statement q(ref, select);
        while (q.Step()) {
            auto entry = std::make_unique<TStringList>(true);
            const int columns = q.ColumnCount();
            entry->Reserve(columns);
            for (int i = 0; i < columns; ++i) entry->Add(q.Text(i));
            entries.push_back(std::move(entry));
        }
    } catch (const std::exception&) {
        return;
    }
    Steps steps(bar, static_cast<long long>(entries.size()));
    cache->Reserve(cache->Count() + static_cast<int>(entries.size()));
    for (auto& owned : entries) {
        TStringList* entry = owned.release();
        cache->Add(entry->Count() > 0 ? entry->Strings(0) : std::string(), entry);
        steps.Next();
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

bool RefreshReferenceUsage(TProgramState& st, db::Database& main, db::Database& ref, Progress* bar,
                           const std::function<std::optional<TUsedKeys>()>& readUsed) {
    Caption(bar, "Обновление справочника продукции");
    // The three markings' used keys in one pass over the register instead of a pass and a
    // sort each; the markings do not write the register, so each sees what it would read.
    std::optional<TUsedKeys> used;
    if (readUsed) {
        used = readUsed();
    } else {
        try {
            used = ReadUsedKeys(main);
        } catch (const std::exception&) {
            // Each marking then reads its own keys, and fails as it would have.
        }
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
