#pragma once
// The four reference caches (ListProduction, ListProducer, ListSaler, ListSalLicense) and
// the usage marks (LocRef) that decide which reference rows are loaded into them.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/Progress.h"
#include "core/ProgramState.h"
#include "platform/db/Database.h"

namespace dh {

// Cache kinds of LoadReferenceCache.
enum RefCacheKind { rcProducts = 1, rcProducers = 2, rcSalers = 3, rcLicenses = 5 };

// The selections the caches are loaded with.
extern const char* const kSelectProductCache;
extern const char* const kSelectProducerCache;
extern const char* const kSelectSalerCache;
extern const char* const kSelectLicenseCache;

// The cache list of a kind, created (owning) when missing; nullptr for an unknown kind.
TCacheList* ReferenceCache(TProgramState& st, int kind);
// Empties the four caches, freeing their entries.
void ClearReferenceCaches(TProgramState& st);

// The four caches as they stand when the mark is made. The look-ups add the rows they
// find, also rows the running transaction wrote; when that transaction is rolled back,
// Restore drops every entry added since the mark, so no cache answers a row that is gone.
class TRefCacheMark {
public:
    explicit TRefCacheMark(TProgramState& st);
    void Restore();

private:
    TProgramState& st_;
    std::array<std::unordered_set<const TStringList*>, 4> known_;
};

// Empties the four caches, then loads products, producers, suppliers and licences.
// Emptying first means an entry changed by a reference update answers its new values.
void LoadReferenceCaches(TProgramState& st, db::Database& ref, Progress* bar);
// Appends the rows of `select` to one cache: key column 0, the entry every column as text.
// A failing selection appends nothing and is not reported.
void LoadReferenceCache(TProgramState& st, db::Database& ref, int kind, const std::string& select, Progress* bar);

// The keys the register uses, each list in its marking's order (see the markings below):
// products by EAN13, producers and suppliers as INN "_" KPP.
struct TUsedKeys {
    std::vector<std::string> Products, Producers, Salers;
};

// The used keys gathered from the rows of a pass over the whole register table, as the
// markings' own queries (SELECT DISTINCT ... WHERE each <> '' ORDER BY each) would give them:
// a pass that reads the register for another purpose gives the markings their keys as well.
class TUsedKeysCollector {
public:
    // The current row of `q`: EAN13 in column `ean`, the producer's INN and KPP in `producer`
    // and the next one, the supplier's INN and KPP in `saler` and the next one.
    void Add(const db::Statement& q, int ean, int producer, int saler);
    // The same from values read before: how each is stored and its text (as Statement's
    // StorageOf and TextView give them), of the EAN13, the producer's INN and KPP and the
    // supplier's INN and KPP.
    void Add(const std::array<db::Statement::Storage, 5>& kinds, const std::array<std::string_view, 5>& values);
    // Adds the keys `other` gathered, as though its rows had been added here after this
    // one's.
    void Merge(const TUsedKeysCollector& other);
    void Clear();
    TUsedKeys Keys() const;

private:
    // The distinct values of one or two columns.
    class Distinct {
    public:
        explicit Distinct(int columns) : columns_(columns) {}
        void Add(const db::Statement::Storage* kinds, const std::string_view* texts);
        void Merge(const Distinct& other);
        void Clear();
        std::vector<std::string> Keys() const;

    private:
        // A key of one column of up to 15 bytes is held in its slot as well, so that the
        // slot alone tells whether a value is the key.
        static constexpr std::size_t kInline = 15;
        struct Slot {
            std::uint64_t hash = 0;  // 0: free
            std::uint32_t at = 0, size = 0;  // the key's place in keys_
            char bytes[kInline] = {};        // an inline key's value
            char cls = 0;                    // and its class
        };
        // Whether the slot holds the value of these classes and texts, whose key is `size` bytes.
        bool Holds(const Slot& s, const int* classes, const std::string_view* values, std::size_t size) const;
        // Calls f(classes, texts) for each distinct key: each column's class and bytes.
        template <class F>
        void ForEachKey(F f) const;
        static std::uint64_t Mix(std::uint64_t h, std::uint64_t w);
        void Grow();

        static constexpr std::size_t kNoSlot = ~std::size_t{0};
        int columns_;
        std::string keys_;  // every key, one after another
        std::size_t count_ = 0;
        std::vector<Slot> slots_;
        std::size_t last_ = kNoSlot;  // the slot of the value added last
    };
    // The keys of digits met already (a product's EAN13 by its DigitsKey; a producer's or
    // supplier's INN and KPP by the pair of theirs): a row's references are most often ones
    // met before, and a table of a word or two per key, which stays in the cache where the
    // distinct values' own would not, tells so in one look-up.
    struct DigitsPair {
        std::uint64_t inn = 0, kpp = 0;
        bool operator==(const DigitsPair&) const = default;
    };
    // A key's slot in the tables below: its bits spread over the whole word.
    static std::size_t SpreadOf(std::uint64_t key);
    static std::size_t SpreadOf(const DigitsPair& key);
    template <class Key>
    class Seen {
    public:
        // Whether `key` was held; it is held from now on. A key of zeros is never given.
        bool Holds(const Key& key);
        void Clear();

    private:
        void Grow();
        std::vector<Key> slots_;  // a key of zeros: free
        std::size_t count_ = 0;
    };
    Distinct products_{1}, producers_{2}, salers_{2};
    Seen<std::uint64_t> productDigits_;
    Seen<DigitsPair> producerDigits_, salerDigits_;
};

// Usage marks: the rows the register (main) uses get LocRef true, the others false. Each
// marking is one transaction; false on an error (nothing of that marking is kept then).
// `used`, when given, are the used keys in the register's order, read beforehand (products
// by EAN13, producers and suppliers as INN "_" KPP); otherwise they are read here.
bool SyncProductLocRef(db::Database& main, db::Database& ref, Progress* bar,
                       const std::vector<std::string>* used = nullptr);
bool SyncProducerLocRef(db::Database& main, db::Database& ref, Progress* bar,
                        const std::vector<std::string>* used = nullptr);
bool SyncSalerLocRef(db::Database& main, db::Database& ref, Progress* bar,
                     const std::vector<std::string>* used = nullptr);
// The three markings with their captions, then the cache load (also after a failed
// marking). True when all three markings worked. The used keys are read from the register
// under the first caption: by `readUsed` when given (no keys: each marking reads its own),
// else by a pass of their own.
bool RefreshReferenceUsage(TProgramState& st, db::Database& main, db::Database& ref, Progress* bar,
                           const std::function<std::optional<TUsedKeys>()>& readUsed = {});

} // namespace dh
