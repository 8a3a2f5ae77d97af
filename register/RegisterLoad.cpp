#include "register/RegisterLoad.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iterator>
#include <map>
#include <malloc.h>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/Aside.h"
#include "core/BlockPool.h"
#include "core/Conversions.h"
#include "core/HugePages.h"
#include "core/DateTime.h"
#include "core/DigitsKey.h"
#include "core/OrgDatabase.h"
#include "platform/text/Text.h"
#include "register/KeyNumbers.h"
#include "references/RefCaches.h"
#include "references/RefLookups.h"
#include "register/Movements.h"
#include "register/RegisterRows.h"

namespace dh {

TDateTime LoadWindowStart(const TProgramState& st) {
    return st.CurKvart == 1 ? EncodeDate(st.NowYear - 1, 10, 1) : EncodeDate(st.NowYear, 1, 1);
}

TDateTime OpeningCutOff(const TProgramState& st) { return IncDay(LoadWindowStart(st), -1); }

namespace {

// A net this close to zero is rounding left over from decimal amounts, not a balance.
constexpr long double kNetEpsilon = 0.000001L;

TDateTime SqlDate(std::string_view text) { return SqlToDateTime(text).value_or(0); }

// DeclType is the one-character text of the number; anything else is no row type.
int RowType(std::string_view text) {
    int v = 0;
    if (text.empty() || text.size() > 2) return -1;
    for (char c : text) {
        if (c < '0' || c > '9') return -1;
        v = v * 10 + (c - '0');
    }
    return v;
}

// The keys of a list whose look-ups ignore case, each once: a key of digits, which has no
// other case, is held as its DigitsKey in an open table, without a text of its own; any
// other as its upper case.
class CaselessKeys {
public:
    // Whether `key` is new; it is held from now on.
    bool Insert(std::string_view key) {
        const std::uint64_t digits = DigitsKey(key);
        if (digits == 0) return texts_.insert(text::UpperCase(key)).second;
        bool isNew = false;
        digits_.Find(digits, 0, isNew);
        return isNew;
    }

private:
    KeyNumbers digits_;
    std::unordered_set<std::string> texts_;
};

// Resolves the products and suppliers of one load (or one re-resolution), once per key:
// every row of a product points at the same record, so a million rows hold a few
// thousand records, and the caches are asked once per key instead of once per row.
class RowReferences {
public:
    RowReferences(TProgramState& st, db::Database& ref) : st_(st), ref_(ref) {
        if (!st_.SLDeclProduction) st_.SLDeclProduction = std::make_unique<KeyedList<TProduction_Obj>>(true);
        if (!st_.SLDeclSaler) st_.SLDeclSaler = std::make_unique<KeyedList<TSaler_Obj>>(true);
        for (const auto& it : *st_.SLDeclProduction) productKeys_.Insert(it.Text);
        for (const auto& it : *st_.SLDeclSaler) salerKeys_.Insert(it.Text);
    }

    struct ProductEntry {
        Shared<TProduction> record;
        bool found = false;
        int forma = -1;  // of the record's FNSCode, when found
    };

    // The product of `ean`, looked up once per text.
    const ProductEntry& ProductFor(const std::string& ean) {
        auto it = products_.find(ean);
        if (it == products_.end()) it = products_.emplace(ean, LookUpProduct(ean)).first;
        return it->second;
    }
    // The row takes the product, and its form and volume when it is known.
    void Product(TDeclaration& row, const std::string& ean) { ApplyProduct(row, ProductFor(ean)); }

    static void ApplyProduct(TDeclaration& row, const ProductEntry& e) {
        row.product = e.record;
        if (e.found) {
            row.forma = e.forma;
            row.Vol = row.Amount * 0.1L * e.record->Capacity;
        }
    }

    // The supplier of a receipt or a return to supplier, looked up by INN and KPP.
    Shared<TSaler> LookedUpSaler(const std::string& inn, const std::string& kpp) {
        const bool skip = (inn == "NULL" && kpp.empty()) || (kpp == "NULL" && inn.empty());
        if (skip) return PlainSaler(inn, kpp);
        // One buffer for the keys: most rows find their supplier, and need no key of their own.
        // The separator keeps "12" + "345" apart from "123" + "45".
        std::string& key = keyBuffer_;
        key.assign(inn).append(1, '\x1f').append(kpp);
        auto it = looked_.find(key);
        if (it == looked_.end()) {
            TSaler s;
            NullSaler(st_, s);
            s.sInn = inn;
            s.sKpp = kpp;
            bool licence = false;
            if (FindSalerByInnKpp(st_, ref_, s, licence, true, false)) RememberSaler(inn + kpp, s);
            it = looked_.emplace(key, Shared<TSaler>(std::move(s))).first;
        }
        return it->second;
    }

    // The INN and KPP the row's writer stored, not looked up.
    Shared<TSaler> PlainSaler(const std::string& inn, const std::string& kpp) {
        std::string& key = keyBuffer_;
        key.assign(inn).append(1, '\x1f').append(kpp);
        auto it = plain_.find(key);
        if (it == plain_.end()) {
            TSaler s;
            NullSaler(st_, s);
            s.sInn = inn;
            s.sKpp = kpp;
            it = plain_.emplace(key, Shared<TSaler>(std::move(s))).first;
        }
        return it->second;
    }

    // Second look-ups for ResolveUnknownReferences, one per distinct record.
    void ResolveSaler(TDeclaration& row) {
        const TSaler* was = &row.sal.get();
        auto it = resolvedSalers_.find(was);
        if (it == resolvedSalers_.end()) {
            TSaler s = row.sal.get();
            bool licence = false;
            if (FindSalerByInnKpp(st_, ref_, s, licence, true, false)) RememberSaler(s.sInn + s.sKpp.str(), s);
            it = resolvedSalers_.emplace(was, Resolved<TSaler>{row.sal, Shared<TSaler>(std::move(s))}).first;
        }
        row.sal = it->second.now;
    }
    void ResolveProduct(TDeclaration& row) {
        const TProduction* was = &row.product.get();
        auto it = resolvedProducts_.find(was);
        if (it == resolvedProducts_.end()) {
            ProductEntry e = LookUpProduct(row.product->EAN13.str());
            // A product still unknown has no producer INN and KPP: inserting a producer
            // under empty ones would only add a blank reference row.
            if (e.found && e.record->prod.pName.str() == kProducerNotFound && !e.record->prod.pInn.empty()) {
                TProduction p = e.record.get();
                FindProducerByInnKpp(st_, ref_, p.prod, true, true);
                e.record = std::move(p);
            }
            it = resolvedProducts_.emplace(was, ResolvedProduct{row.product, std::move(e)}).first;
        }
        ApplyProduct(row, it->second.now);
    }

private:
    // `was` keeps the old record alive so that its address cannot be reused by a new one
    // while the memo is keyed by it.
    template <class T>
    struct Resolved {
        Shared<T> was;
        Shared<T> now;
    };
    struct ResolvedProduct {
        Shared<TProduction> was;
        ProductEntry now;
    };

    ProductEntry LookUpProduct(const std::string& ean) {
        TProduction p;
        p.EAN13 = ean;
        bool producerFound = false;
        const bool found = FindProductByEan(st_, ref_, p, producerFound, true, productIndex_, &producerIndex_);
        // The look-up fills ProductNameF from name, strength and capacity already.
        if (found) {
            if (productKeys_.Insert(p.EAN13.str()))
                st_.SLDeclProduction->Add(p.EAN13.str(), new TProduction_Obj{p});
        }
        const int forma = found ? FormOfProductCode(p.FNSCode.str()) : -1;
        return ProductEntry{Shared<TProduction>(std::move(p)), found, forma};
    }

    void RememberSaler(const std::string& key, const TSaler& s) {
        if (salerKeys_.Insert(key)) st_.SLDeclSaler->Add(key, new TSaler_Obj{s});
    }

    TProgramState& st_;
    db::Database& ref_;
    ProductCacheIndex productIndex_;
    ProducerCacheIndex producerIndex_;
    std::string keyBuffer_;
    std::unordered_map<std::string, ProductEntry> products_;
    std::unordered_map<std::string, Shared<TSaler>> looked_, plain_;
    CaselessKeys productKeys_, salerKeys_;
    std::unordered_map<const TSaler*, Resolved<TSaler>> resolvedSalers_;
    std::unordered_map<const TProduction*, ResolvedProduct> resolvedProducts_;
};

} // namespace

namespace {

// The load's arrays of one entry per row.
template <class T>
using RowArray = std::vector<T, HugePageAllocator<T>>;

// The place of a DeclDate value in the database's ORDER BY: NULL first, then numbers,
// then texts, then blobs.
enum DateClass { kDateNull = 0, kDateNumber = 1, kDateText = 2, kDateBlob = 3 };

// Where a row falls against the load window, decided as the database compares the stored
// report date with the window's bounds.
enum RowPlace { kBeforeWindow = 0, kInWindow = 1, kOutside = 2 };

// The place of a stored report date against the bounds (texts): SQL orders every number
// before every text and every blob after them, and compares texts by their bytes; NULL
// compares with nothing.
RowPlace PlaceOf(db::Statement::Storage kind, std::string_view text, std::string_view start, std::string_view end) {
    switch (kind) {
    case db::Statement::Storage::Text:
        return text >= start && text < end ? kInWindow : text < start ? kBeforeWindow : kOutside;
    case db::Statement::Storage::Integer:
    case db::Statement::Storage::Real: return kBeforeWindow;
    default: return kOutside;
    }
}

// The DateClass of a stored value.
int DateClassOf(db::Statement::Storage kind) {
    switch (kind) {
    case db::Statement::Storage::Null: return kDateNull;
    case db::Statement::Storage::Integer:
    case db::Statement::Storage::Real: return kDateNumber;
    case db::Statement::Storage::Text: return kDateText;
    default: return kDateBlob;
    }
}

// A row's DeclDate as ORDER BY compares it. The usual "YYYY-MM-DD HH:MM:SS" text is kept
// as its fourteen digits, whose numeric order is the text's byte order; anything else
// keeps its text aside.
struct DateKey {
    std::int64_t digits = 0;  // canonical text; the bits of the double for kDateNumber
    int odd = -1;             // index of the text aside, -1 for canonical text
    int cls = kDateNull;
    double Number() const { return std::bit_cast<double>(digits); }
};

// Sorts (key, position) pairs that come in position order, with keys not below zero, as
// std::sort sorts pairs: by key, then position. A radix sort by sixteen bits of the key at
// a time keeps the position order within a key, and the fourteen digits of a date and
// time need three rounds.
void SortKeyedPositions(RowArray<std::pair<std::int64_t, std::uint32_t>>& v) {
    std::uint64_t top = 0;
    for (const auto& p : v) top |= static_cast<std::uint64_t>(p.first);
    RowArray<std::pair<std::int64_t, std::uint32_t>> out(v.size());
    std::vector<std::size_t> at(65536);
    for (int shift = 0; shift < 64 && (top >> shift) != 0; shift += 16) {
        std::fill(at.begin(), at.end(), 0);
        for (const auto& p : v) ++at[static_cast<std::uint64_t>(p.first) >> shift & 0xFFFF];
        std::size_t sum = 0;
        for (std::size_t& a : at) {
            const std::size_t n = a;
            a = sum;
            sum += n;
        }
        for (const auto& p : v) out[at[static_cast<std::uint64_t>(p.first) >> shift & 0xFFFF]++] = p;
        v.swap(out);
    }
}

// Eight bytes of the canonical text "YYYY-MM-DD HH:MM:SS" from `at`, the first in the
// lowest byte: `digits` has 0xFF at a digit's place, `text` the separators' bytes and 0x30
// at a digit's.
struct DateLayout {
    std::uint64_t digits = 0, text = 0;
};
constexpr DateLayout DateLayoutAt(std::size_t at) {
    constexpr char kLayout[] = "0000-00-00 00:00:00";
    DateLayout l;
    for (std::size_t i = 8; i-- > 0;) {
        const char c = kLayout[at + i];
        l.digits = l.digits << 8 | (c == '0' ? 0xFFU : 0U);
        l.text = l.text << 8 | static_cast<unsigned char>(c);
    }
    return l;
}

// Whether the eight bytes `w` follow the layout: each separator is itself, and each digit's
// byte is 0x30 to 0x39, its high half 3 and its low half plus 6 below 16 (adding 6 to a byte
// whose high half is 3 carries nothing into the next).
bool FollowsDateLayout(std::uint64_t w, DateLayout l) {
    constexpr std::uint64_t kHigh = 0xF0F0F0F0F0F0F0F0ULL, kSix = 0x0606060606060606ULL;
    return ((w ^ l.text) & (~l.digits | kHigh)) == 0 && (((w + (kSix & l.digits)) ^ l.text) & kHigh & l.digits) == 0;
}

// The fourteen digits of a canonical date and time text as one number; false for any other text.
bool CanonicalDigits(std::string_view t, std::int64_t& out) {
    if (t.size() != 19) return false;
    std::uint64_t a, b, c;
    std::memcpy(&a, t.data(), 8);
    std::memcpy(&b, t.data() + 8, 8);
    std::memcpy(&c, t.data() + 11, 8);
    static constexpr DateLayout kA = DateLayoutAt(0), kB = DateLayoutAt(8), kC = DateLayoutAt(11);
    if (!FollowsDateLayout(a, kA) || !FollowsDateLayout(b, kB) || !FollowsDateLayout(c, kC)) return false;
    auto two = [&](std::size_t i) { return static_cast<std::int64_t>((t[i] - '0') * 10 + (t[i + 1] - '0')); };
    std::int64_t v = two(0) * 100 + two(2);
    for (std::size_t i : {5, 8, 11, 14, 17}) v = v * 100 + two(i);
    out = v;
    return true;
}

// SqlDate of the canonical text whose digits these are.
TDateTime DigitsDate(std::int64_t d) {
    const int h = static_cast<int>(d / 10000 % 100), n = static_cast<int>(d / 100 % 100), sec = static_cast<int>(d % 100);
    const auto date = TryEncodeDate(static_cast<int>(d / 10000000000LL), static_cast<int>(d / 100000000LL % 100),
                                    static_cast<int>(d / 1000000LL % 100));
    if (!date || h > 23 || n > 59 || sec > 59) return 0;
    return *date + EncodeTime(h, n, sec);
}

std::string CanonicalText(std::int64_t d) {
    char b[32];
    std::snprintf(b, sizeof b, "%04d-%02d-%02d %02d:%02d:%02d", static_cast<int>(d / 10000000000LL),
                  static_cast<int>(d / 100000000LL % 100), static_cast<int>(d / 1000000LL % 100),
                  static_cast<int>(d / 10000LL % 100), static_cast<int>(d / 100LL % 100), static_cast<int>(d % 100));
    return b;
}

// Texts read by the scan, each kept once and named by its number, so that a row carries
// numbers instead of copies and the references are resolved once per text. The usual
// all-digit texts (EAN13, KPP, INN) are found through an open table of numbers, which
// costs one memory access where a table of strings costs three; other texts go through a
// map of strings.
class TextIds {
public:
    std::uint32_t Id(std::string_view text) {
        if (const std::uint64_t key = DigitsKey(text)) return NumberId(key, text);
        if (const auto it = others_.find(std::string(text)); it != others_.end()) return it->second;
        const std::uint32_t id = Add(text);
        others_.emplace(std::string(text), id);
        return id;
    }
    // What Id files `text` under, for IdOfKey to name later: a text of digits is kept as
    // its number, without a look-up; any other text is named now.
    std::uint64_t Key(std::string_view text) {
        if (const std::uint64_t key = DigitsKey(text)) return key;
        return kNamed | Id(text);
    }
    // The key this table files the text of `other`'s `key` under.
    std::uint64_t KeyFrom(const TextIds& other, std::uint64_t key) {
        return key & kNamed ? Key(other.Text(static_cast<std::uint32_t>(key))) : key;
    }
    // Id of the text a Key came from. Keys named in one pass over many rows, after the
    // pass, find the table in the cache, where the pass itself keeps pushing it out.
    std::uint32_t IdOfKey(std::uint64_t key) {
        if (key & kNamed) return static_cast<std::uint32_t>(key);
        return NumberId(key, {});
    }
    const std::string& Text(std::uint32_t id) const { return texts_[id]; }
    std::size_t Count() const { return texts_.size(); }
    void Clear() {
        texts_.clear();
        others_.clear();
        numbers_.Clear();
    }

private:
    // Marks a key that holds an id; no digits key has the bit.
    static constexpr std::uint64_t kNamed = std::uint64_t{1} << 63;

    // The digits a digits key stands for.
    static std::string DigitsText(std::uint64_t key) {
        std::string t(static_cast<std::size_t>(key >> 56), '0');
        std::uint64_t v = key & ((std::uint64_t{1} << 56) - 1);
        for (std::size_t i = t.size(); i-- > 0; v /= 10) t[i] = static_cast<char>('0' + v % 10);
        return t;
    }

    std::uint32_t NumberId(std::uint64_t key, std::string_view text) {
        bool isNew = false;
        const std::uint32_t id = numbers_.Find(key, static_cast<std::uint32_t>(texts_.size()), isNew);
        if (isNew) Add(text.empty() ? DigitsText(key) : text);
        return id;
    }
    std::uint32_t Add(std::string_view text) {
        texts_.emplace_back(text);
        return static_cast<std::uint32_t>(texts_.size() - 1);
    }

    std::vector<std::string> texts_;
    std::unordered_map<std::string, std::uint32_t> others_;
    KeyNumbers numbers_;
};

// Document dates of the canonical text: the day is converted once per day, the time of
// day added as DigitsDate adds it.
class DocumentDates {
public:
    TDateTime Date(std::int64_t d) {
        const std::int64_t day = d / 1000000;
        Slot& s = slots_[static_cast<std::size_t>(day % 1021)];
        if (s.day != day) {
            const auto date = TryEncodeDate(static_cast<int>(d / 10000000000LL), static_cast<int>(d / 100000000LL % 100),
                                            static_cast<int>(d / 1000000LL % 100));
            s = {day, date.has_value(), date.value_or(0)};
        }
        const int h = static_cast<int>(d / 10000 % 100), n = static_cast<int>(d / 100 % 100), sec = static_cast<int>(d % 100);
        if (!s.valid || h > 23 || n > 59 || sec > 59) return 0;
        return s.value + EncodeTime(h, n, sec);
    }

private:
    struct Slot {
        std::int64_t day = -1;
        bool valid = false;
        TDateTime value = 0;
    };
    std::vector<Slot> slots_ = std::vector<Slot>(1021);
};

// Report dates read by the scan: the usual text of a day at midnight, of which a year has
// a few hundred, is converted once per day and kept in a small table by its digits;
// anything else reads as SqlDate reads it.
class ReportDates {
public:
    TDateTime Date(std::string_view text) {
        std::int64_t digits;
        if (!CanonicalDigits(text, digits)) return SqlDate(text);
        return DateOfDigits(digits);
    }
    // The date of the canonical text whose digits these are.
    TDateTime DateOfDigits(std::int64_t digits) {
        Slot& s = slots_[static_cast<std::size_t>(digits / 1000000 % 1021)];
        if (s.digits != digits) s = {digits, DigitsDate(digits)};
        return s.value;
    }

private:
    struct Slot {
        std::int64_t digits = -1;
        TDateTime value = 0;
    };
    std::vector<Slot> slots_ = std::vector<Slot>(1021);
};

// A row's supplier INN and KPP as one number: the pairs are few, so the ids of the two
// texts name a pair.
std::uint64_t SalerPair(TextIds& innKpp, std::string_view inn, std::string_view kpp) {
    return static_cast<std::uint64_t>(innKpp.Id(inn)) << 32 | innKpp.Id(kpp);
}

// StrToFloatAny of an amount, without its copy and library parse for the usual text of
// at most eighteen digits with one decimal comma or point. Both the digits and the power
// of ten are exact in a long double, so their quotient is the nearest long double to the
// text, as the library's parse gives.
long double AmountValue(std::string_view t) {
    static constexpr long double kTens[] = {1e0L,  1e1L,  1e2L,  1e3L,  1e4L,  1e5L,  1e6L,
                                            1e7L,  1e8L,  1e9L,  1e10L, 1e11L, 1e12L, 1e13L,
                                            1e14L, 1e15L, 1e16L, 1e17L, 1e18L};
    std::uint64_t digits = 0;
    std::size_t count = 0, fraction = 0;
    bool point = false;
    for (char c : t) {
        if (c >= '0' && c <= '9') {
            digits = digits * 10 + static_cast<std::uint64_t>(c - '0');
            ++count;
            fraction += point;
        } else if ((c == ',' || c == '.') && !point) {
            point = true;
        } else {
            return StrToFloatAny(t);
        }
    }
    if (count == 0 || count > 18) return StrToFloatAny(t);
    return static_cast<long double>(digits) / kTens[fraction];
}

// One shared text per distinct value read: rows of one document carry one copy of its
// number. The texts are found through an open table of their hashes beside the texts
// themselves, which stays in the cache where a node per text would not.
template <std::size_t N>
class TextInterner {
public:
    const SharedText<N>& Intern(std::string_view t) {
        if (t.empty()) return empty_;
        // A text of up to sixteen bytes, as most are, is compared as two words, in its slot.
        Words w{};
        const bool inSlot = t.size() <= sizeof w.bytes;
        if (inSlot) {
            std::memcpy(w.bytes, t.data(), t.size());
            w.size = static_cast<std::uint32_t>(t.size());
            if (last_ >= 0 && w == lastWords_) return values_[static_cast<std::size_t>(last_)];
        } else if (last_ >= 0 && t == texts_[static_cast<std::size_t>(last_)]) {
            return values_[static_cast<std::size_t>(last_)];
        }
        if ((texts_.size() + 1) * 2 > slots_.size()) Grow();
        const std::uint64_t h = inSlot ? HashOf(w) : std::hash<std::string_view>{}(t) | 1;
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = h & mask;; i = (i + 1) & mask) {
            Slot& s = slots_[i];
            if (s.hash == 0) {
                s = {h, static_cast<std::uint32_t>(texts_.size()), w};
                texts_.emplace_back(t);
                values_.emplace_back(t);
                last_ = static_cast<std::ptrdiff_t>(s.index);
                lastWords_ = w;
                return values_.back();
            }
            if (s.hash == h && (inSlot ? s.words == w : texts_[s.index] == t)) {
                last_ = static_cast<std::ptrdiff_t>(s.index);
                lastWords_ = w;
                return values_[s.index];
            }
        }
    }

private:
    // A short text's bytes, zero after its end, and its length; all zero for a long one.
    struct Words {
        std::uint64_t bytes[2] = {0, 0};
        std::uint32_t size = 0;
        bool operator==(const Words& o) const {
            return bytes[0] == o.bytes[0] && bytes[1] == o.bytes[1] && size == o.size;
        }
    };
    struct Slot {
        std::uint64_t hash = 0;  // 0: free
        std::uint32_t index = 0;
        Words words;
    };
    // Never 0: short texts are mixed as their two words without a library hash.
    static std::uint64_t HashOf(const Words& w) {
        std::uint64_t h = (w.bytes[0] * 0x9E3779B97F4A7C15ULL ^ w.bytes[1]) * 0xC2B2AE3D27D4EB4FULL ^ w.size;
        h ^= h >> 29;
        h *= 0xff51afd7ed558ccdULL;
        h ^= h >> 32;
        return h | 1;
    }
    void Grow() {
        std::vector<Slot> old(std::max<std::size_t>(1024, slots_.size() * 2));
        old.swap(slots_);
        const std::size_t mask = slots_.size() - 1;
        for (const Slot& s : old) {
            if (s.hash == 0) continue;
            std::size_t i = s.hash & mask;
            while (slots_[i].hash != 0) i = (i + 1) & mask;
            slots_[i] = s;
        }
    }

    std::vector<std::string> texts_;
    std::vector<SharedText<N>> values_;
    std::vector<Slot> slots_;
    std::ptrdiff_t last_ = -1;
    Words lastWords_;  // of the text at last_, when it is a short one
    SharedText<N> empty_;
};

// Another part's shared texts as `interner` shares them: that part shares one text per
// value already, so each of its texts is interned once, however many rows carry it. A text
// is known by where it lives; each slot remembers the last one met at its place, and an
// organisation's few hundred divisions seldom meet in one. The other part's texts must
// live while this is used.
template <std::size_t N>
class SharedOf {
public:
    explicit SharedOf(TextInterner<N>& interner) : interner_(interner) {}
    const SharedText<N>& operator()(const SharedText<N>& other) {
        const std::string* text = &other.str();
        Slot& s = slots_[reinterpret_cast<std::uintptr_t>(text) / alignof(std::string) % slots_.size()];
        if (s.text != text) s = {text, interner_.Intern(*text)};
        return s.shared;
    }

private:
    struct Slot {
        const std::string* text = nullptr;
        SharedText<N> shared;
    };
    TextInterner<N>& interner_;
    std::vector<Slot> slots_ = std::vector<Slot>(4096);
};

// What a supplier pair resolves to, asked once per pair and kind of row.
struct SalerSlot {
    std::string inn, kpp;  // as the rows carry them, cut to the record's widths
    Shared<TSaler> looked, plain;
    bool hasLooked = false, hasPlain = false;
};

// The signed quantity of a row before the window, by product and division text.
struct Earlier {
    std::uint64_t key;  // product text key (see TextIds::Key), then product text id, division text id
    std::uint32_t kpp;  // division text id
    long double value;
};

} // namespace

// The non-zero old-stamp balances of a year (type 8, reported in that year) as the pass met
// them, in storage order: what LoadOstOldAcz reads of the table otherwise.
struct TRegisterScan::Stamps {
    // A balance's texts lie one after another in `texts`, from `at` on: the report date's,
    // the key's (SelfKPP + EAN13) and the document date's.
    struct Row {
        std::int64_t pk = 0;
        std::size_t at = 0;
        long double value = 0;
        std::uint32_t reportLength = 0, keyLength = 0, declLength = 0;
    };
    const db::Database* db = nullptr;
    int year = 0;
    std::vector<Row> rows;
    std::vector<char> texts;

    void Add(std::string_view report, std::int64_t pk, std::string_view division, std::string_view ean,
             long double value, std::string_view declDate) {
        rows.push_back({pk, texts.size(), value, static_cast<std::uint32_t>(report.size()),
                        static_cast<std::uint32_t>(division.size() + ean.size()),
                        static_cast<std::uint32_t>(declDate.size())});
        for (const std::string_view t : {report, division, ean, declDate}) texts.insert(texts.end(), t.begin(), t.end());
    }
    std::string_view Report(const Row& r) const { return {texts.data() + r.at, r.reportLength}; }
    std::string_view Key(const Row& r) const { return {texts.data() + r.at + r.reportLength, r.keyLength}; }
    std::string_view DeclDate(const Row& r) const {
        return {texts.data() + r.at + r.reportLength + r.keyLength, r.declLength};
    }
    // The sale rows of the list a load filled from the pass, in storage order, each with
    // the empty balance of the period ending `periodEnd`; `list` is null until the load
    // has listed every row, and the sales stand for the list only while it holds them all.
    const TRowList* list = nullptr;
    int listed = 0;
    TDateTime periodEnd = 0;
    std::vector<TDeclaration*> sales;
};

// What the pass over the register table gathers for the load: the window's rows in storage
// order, with what the resolution needs of each beside them in arrays of their own, and the
// nets before the window.
struct TRegisterScan::Data {
    // What the pass was made for: the load takes it only for the same window and period.
    const db::Database* db = nullptr;
    std::string start, end;
    TDateTime periodBeg = 0, periodEnd = 0;
    bool done = false;

    bool anyRecord = false;
    RowArray<std::unique_ptr<TDecl_Obj>> objs;
    RowArray<DateKey> keys;
    RowArray<std::uint32_t> salerOf;
    RowArray<std::uint64_t> eanKeys;  // the scan's EAN13 keys, named after it
    // The document numbers as the scan read them, shared after it: place in `declText`
    // times 2^20, plus length.
    RowArray<std::uint64_t> declAt;
    RowArray<char> declText;
    RowArray<std::int8_t> typeOf;
    RowArray<std::int64_t> pkOf;
    std::vector<std::string> oddDates;
    TextIds eans, salerTexts, kpps;
    std::vector<std::uint64_t> pairs;
    // The signed quantities of everything before the window, in storage order, by
    // product and division text.
    RowArray<Earlier> earlier;
    TextInterner<50> declNums;
    TextInterner<30> customsNums;
    // One text per division, shared by its rows.
    TextInterner<9> divisions;
    TRegisterScan::Stamps stamps;
    // The arrays of the rows from `from` on, when the pass was read in two parts: the later
    // part's own, taken over at the join in this pass's numbers rather than copied after
    // the first part's, which then hold the rows before `from` alone. `declAt` places its
    // rows' numbers in `declText` here.
    struct Tail {
        std::size_t from = static_cast<std::size_t>(-1);
        RowArray<DateKey> keys;
        RowArray<std::uint32_t> salerOf;
        RowArray<std::uint64_t> eanKeys;
        RowArray<std::uint64_t> declAt;
        RowArray<char> declText;
        RowArray<std::int64_t> pkOf;
    } tail;
};

TRegisterScan::TRegisterScan() = default;
TRegisterScan::~TRegisterScan() = default;

namespace {

// Room in `d` for the pass over `n` rows: mapped memory, filled as it is used, so that
// what the rows outside the window leave unfilled costs nothing.
void ReserveRows(TRegisterScan::Data& d, std::size_t n) {
    d.objs.reserve(n);
    d.keys.reserve(n);
    d.eanKeys.reserve(n);
    d.declAt.reserve(n);
    // Room for the usual short numbers.
    d.declText.reserve(n * 16);
    d.salerOf.reserve(n);
    d.typeOf.reserve(n);
    d.pkOf.reserve(n);
    d.earlier.reserve(n);
}

// Keys a table must span before its pass is read in two parts: a smaller one is read
// sooner than a second connection is made.
constexpr std::int64_t kSplitRows = 16384;

// The key from which the later part of the pass over the keys `first` to `last` is read:
// where the pass's work before it is about half of the whole, so that neither part waits
// long for the other. A row in the window costs the pass a record, one before it a net,
// one after it only its read, about 5 : 4 : 3; the rows' report dates are looked up at
// evenly spaced keys, each found through the table's key.
std::int64_t SplitKey(db::Database& main, std::int64_t first, std::int64_t last, std::string_view start,
                      std::string_view end) {
    constexpr int kSamples = 64;
    std::array<int, kSamples> work{};
    int total = 0;
    const auto span = static_cast<double>(last - first);
    db::Statement q(main, "SELECT ReportDate FROM Declaration WHERE PK >= :K LIMIT 1");
    for (int i = 0; i < kSamples; ++i) {
        q.Reset();
        q.Bind(":K", first + static_cast<std::int64_t>(span * (2 * i + 1) / (2 * kSamples)));
        int w = 3;
        if (q.Step()) {
            const db::Statement::Column date = q.At(0);
            const auto kind = date.StorageOf();
            const int place = PlaceOf(kind, kind == db::Statement::Storage::Text ? date.TextView() : std::string_view(),
                                      start, end);
            w = place == kInWindow ? 5 : place == kBeforeWindow ? 4 : 3;
        }
        work[static_cast<std::size_t>(i)] = w;
        total += w;
    }
    // The sample's share of the keys is worked through at its rate.
    double done = 0;
    for (int i = 0; i < kSamples; ++i) {
        const int w = work[static_cast<std::size_t>(i)];
        if ((done + w) * 2 >= total) {
            const double within = (total / 2.0 - done) / w;
            return first + static_cast<std::int64_t>(span * (i + within) / kSamples);
        }
        done += w;
    }
    return first + (last - first) / 2;
}

// The records of one part's rows, taken from the pool some at a time: while the two parts'
// threads make records at once, taking the pool's lock for each would be a wait per row.
class RowBlocks {
public:
    RowBlocks() = default;
    ~RowBlocks() {
        for (; next_ < blocks_.size(); ++next_) RegisterRowPool().Free(blocks_[next_]);
    }
    RowBlocks(const RowBlocks&) = delete;
    RowBlocks& operator=(const RowBlocks&) = delete;

    std::unique_ptr<TDecl_Obj> New() {
        if (next_ == blocks_.size()) {
            RegisterRowPool().AllocateMany(blocks_.data(), blocks_.size());
            next_ = 0;
        }
        // The block is the record's once it is made.
        auto* row = ::new (blocks_[next_]) TDecl_Obj();
        ++next_;
        return std::unique_ptr<TDecl_Obj>(row);
    }

private:
    std::array<void*, 64> blocks_{};
    std::size_t next_ = blocks_.size();
};

// The pass's work on the rows of one part of the table, taken in storage order, into `d`.
class PassPart {
public:
    PassPart(const TProgramState& st, TRegisterScan::Data& d, std::string_view start, std::string_view end,
             bool stopAtPoint)
        : d_(d), start_(start), end_(end), stopAtPoint_(stopAtPoint),
          yearStart_(DateTimeToSql(EncodeDate(st.NowYear, 1, 1))) {
        NullDecl(st, blank_);
        digitBounds_ = CanonicalDigits(start_, startDigits_) && CanonicalDigits(end_, endDigits_);
    }

    // Empties `d` for a pass from the start; the arrays keep their room.
    void Clear() {
        d_.objs.clear();
        d_.keys.clear();
        d_.eanKeys.clear();
        d_.declAt.clear();
        d_.declText.clear();
        d_.salerOf.clear();
        d_.oddDates.clear();
        d_.eans.Clear();
        d_.salerTexts.Clear();
        d_.pairs.clear();
        d_.typeOf.clear();
        d_.pkOf.clear();
        d_.kpps.Clear();
        d_.earlier.clear();
        d_.stamps.rows.clear();
        d_.stamps.texts.clear();
        d_.tail = TRegisterScan::Data::Tail{};
        d_.anyRecord = false;
        pairIds_.clear();
        nullPair_ = -1;
    }

    // The current row of `q`, with its EAN13 and its supplier's INN and KPP read already;
    // false when an amount written with a point stops the pass.
    bool Take(const db::Statement& q, std::string_view eanText, std::string_view inn, std::string_view salKpp) {
        const std::string_view amount = q.At(3).TextView();
        if (stopAtPoint_ && amount.find('.') != std::string_view::npos) return false;
        const db::Statement::Column rep = q.At(7);
        const auto repKind = rep.StorageOf();
        const std::string_view repText = repKind == db::Statement::Storage::Text ? rep.TextView() : std::string_view();
        // A canonical text orders as its digits do, against bounds of the same layout.
        std::int64_t repDigits = 0;
        const bool repCanonical =
            digitBounds_ && repKind == db::Statement::Storage::Text && CanonicalDigits(repText, repDigits);
        const int place = !repCanonical                  ? PlaceOf(repKind, repText, start_, end_)
                          : repDigits < startDigits_     ? kBeforeWindow
                          : repDigits < endDigits_       ? kInWindow
                                                         : kOutside;
        if (place == kOutside) return true;
        d_.anyRecord = true;
        if (place == kBeforeWindow) {
            const int sign = TypeSign(RowType(q.At(4).TextView()));
            if (sign) {
                const long double value = sign * AmountValue(amount);
                d_.earlier.push_back({d_.eans.Key(eanText), d_.kpps.Id(q.At(1).TextView()), value});
            }
            return true;
        }
        // Type-8 rows are read for their place in the order and their references,
        // but are not kept: they need no record of their own.
        const db::Statement::Column typeColumn = q.At(4);
        const auto typeKind = typeColumn.StorageOf();
        const std::string_view typeText = typeColumn.TextView();
        const int type = RowType(typeText);
        std::unique_ptr<TDecl_Obj> obj;
        if (type != 8) obj = blocks_.New();
        TDeclaration& row = obj ? obj->Data : spare_;
        // A new row holds NullDecl's empty product, form and volumes already. Its supplier
        // stays unset: the load gives every row its supplier after the pass.
        row.Ost = blank_.Ost;
        const std::int64_t pk = q.Int(0);
        row.pk = KeyText<10>::OfNumber(pk);
        const std::string_view division = q.At(1).TextView();
        row.SelfKpp = d_.divisions.Intern(division);
        row.Amount = AmountValue(amount);
        row.TypeDecl = type;
        row.RepDate = repCanonical ? repDates_.DateOfDigits(repDigits) : repDates_.Date(repText);
        const std::string_view declNum = q.At(8).TextView();
        if (declNum.size() < (1U << 20)) {
            d_.declAt.push_back(static_cast<std::uint64_t>(d_.declText.size()) << 20 | declNum.size());
            d_.declText.insert(d_.declText.end(), declNum.begin(), declNum.end());
        } else {
            row.DeclNum = d_.declNums.Intern(declNum);
            d_.declAt.push_back(0);
        }
        row.TM = d_.customsNums.Intern(q.At(10).TextView());
        d_.eanKeys.push_back(d_.eans.Key(eanText));
        // Most rows (sales, returns, write-offs) carry "NULL" twice: their pair is
        // kept aside instead of being looked up again.
        const bool nulls = inn == "NULL" && salKpp == "NULL";
        if (nulls && nullPair_ >= 0) {
            d_.salerOf.push_back(static_cast<std::uint32_t>(nullPair_));
        } else {
            const auto pair = pairIds_.try_emplace(SalerPair(d_.salerTexts, inn, salKpp),
                                                  static_cast<std::uint32_t>(d_.pairs.size()));
            if (pair.second) d_.pairs.push_back(pair.first->first);
            d_.salerOf.push_back(pair.first->second);
            if (nulls) nullPair_ = static_cast<std::int64_t>(pair.first->second);
        }
        d_.typeOf.push_back(static_cast<std::int8_t>(row.TypeDecl));
        d_.pkOf.push_back(pk);
        DateKey key;
        const db::Statement::Column declDateColumn = q.At(9);
        key.cls = DateClassOf(declDateColumn.StorageOf());
        const std::string_view declDate = declDateColumn.TextView();
        if (key.cls == kDateText && CanonicalDigits(declDate, key.digits)) {
            row.DeclDate = docDates_.Date(key.digits);
        } else {
            row.DeclDate = SqlDate(declDate);
            if (key.cls == kDateNumber) {
                key.digits = std::bit_cast<std::int64_t>(q.Double(9));
            } else if (key.cls != kDateNull) {
                key.odd = static_cast<int>(d_.oddDates.size());
                d_.oddDates.emplace_back(declDate);
            }
        }
        d_.keys.push_back(key);
        d_.objs.push_back(std::move(obj));
        // The old-stamp balances are the rows of DeclType '8' reported in the year (the
        // window ends with it), whose amount is not zero.
        if (type == 8 && typeKind == db::Statement::Storage::Text && typeText == "8" && repText >= yearStart_) {
            const long double value = StrToFloatAny(amount);
            if (value != 0) d_.stamps.Add(repText, pk, division, eanText, value, declDate);
        }
        return true;
    }

    // Adds what another part made of the rows that follow this part's, as this part
    // would have made it had it read them as well: the texts take this part's ids in the
    // order they first come, and the rows this part's shared texts and empty balance.
    void Append(TRegisterScan::Data& later) {
        TRegisterScan::Data& d = d_;
        d.anyRecord = d.anyRecord || later.anyRecord;
        std::vector<std::uint32_t> salerText(later.salerTexts.Count());
        for (std::size_t i = 0; i < salerText.size(); ++i)
            salerText[i] = d.salerTexts.Id(later.salerTexts.Text(static_cast<std::uint32_t>(i)));
        std::vector<std::uint32_t> pairOf(later.pairs.size());
        for (std::size_t j = 0; j < pairOf.size(); ++j) {
            const std::uint64_t p = later.pairs[j];
            const std::uint64_t key = static_cast<std::uint64_t>(salerText[p >> 32]) << 32 | salerText[p & 0xffffffffU];
            const auto pair = pairIds_.try_emplace(key, static_cast<std::uint32_t>(d.pairs.size()));
            if (pair.second) d.pairs.push_back(key);
            pairOf[j] = pair.first->second;
        }
        // The rows after this part's carry no pair this part could still take for "NULL".
        nullPair_ = -1;
        std::vector<std::uint32_t> kppOf(later.kpps.Count());
        for (std::size_t i = 0; i < kppOf.size(); ++i)
            kppOf[i] = d.kpps.Id(later.kpps.Text(static_cast<std::uint32_t>(i)));
        for (const Earlier& e : later.earlier)
            d.earlier.push_back({d.eans.KeyFrom(later.eans, e.key), kppOf[e.kpp], e.value});
        const std::size_t stampBase = d.stamps.texts.size();
        d.stamps.texts.insert(d.stamps.texts.end(), later.stamps.texts.begin(), later.stamps.texts.end());
        d.stamps.rows.reserve(d.stamps.rows.size() + later.stamps.rows.size());
        for (TRegisterScan::Stamps::Row r : later.stamps.rows) {
            r.at += stampBase;
            d.stamps.rows.push_back(r);
        }
        const std::size_t oddBase = d.oddDates.size();
        for (std::string& t : later.oddDates) d.oddDates.push_back(std::move(t));
        // The arrays the load reads once are taken over whole, their entries turned to this
        // part's numbers where they lie; the others are copied after this part's.
        const std::size_t n = later.objs.size(), from = d.objs.size();
        if (oddBase != 0)
            for (DateKey& k : later.keys)
                if (k.odd >= 0) k.odd += static_cast<int>(oddBase);
        for (std::uint32_t& s : later.salerOf) s = pairOf[s];
        for (std::uint64_t& k : later.eanKeys) k = d.eans.KeyFrom(later.eans, k);
        d.tail.from = from;
        d.tail.keys = std::move(later.keys);
        d.tail.salerOf = std::move(later.salerOf);
        d.tail.eanKeys = std::move(later.eanKeys);
        d.tail.declAt = std::move(later.declAt);
        d.tail.declText = std::move(later.declText);
        d.tail.pkOf = std::move(later.pkOf);
        d.typeOf.insert(d.typeOf.end(), later.typeOf.begin(), later.typeOf.end());
        SharedOf<9> divisionOf(d.divisions);
        SharedOf<30> customsOf(d.customsNums);
        for (std::size_t i = 0; i < n; ++i) {
            if (TDecl_Obj* o = later.objs[i].get()) {
                TDeclaration& row = o->Data;
                row.SelfKpp = divisionOf(row.SelfKpp);
                row.TM = customsOf(row.TM);
                if (!row.DeclNum.empty()) row.DeclNum = d.declNums.Intern(row.DeclNum.str());
                row.Ost = blank_.Ost;
            }
        }
        d.objs.insert(d.objs.end(), std::make_move_iterator(later.objs.begin()),
                      std::make_move_iterator(later.objs.end()));
    }

private:
    TRegisterScan::Data& d_;
    std::string_view start_, end_;
    bool stopAtPoint_;
    std::string yearStart_;  // the first day of NowYear, as the table's texts compare
    // The window's bounds as the digits of their canonical texts, when they are such.
    bool digitBounds_ = false;
    std::int64_t startDigits_ = 0, endDigits_ = 0;
    std::unordered_map<std::uint64_t, std::uint32_t> pairIds_;
    std::int64_t nullPair_ = -1;  // the pair of "NULL" and "NULL" once it is known
    ReportDates repDates_;
    DocumentDates docDates_;
    // What NullDecl leaves in the fields of a new row that the scan does not fill; made on
    // the thread that reads the part, whose empty records it shares.
    TDeclaration blank_;
    TDeclaration spare_;  // what a type-8 row is read into
    RowBlocks blocks_;
};

// The current row of the pass's selection into `part`, and its used keys into `used` when
// given: the EAN13 and the supplier's INN and KPP are read once for both.
bool TakeRow(PassPart& part, const db::Statement& q, TUsedKeysCollector* used) {
    if (!used) return part.Take(q, q.At(2).TextView(), q.At(5).TextView(), q.At(6).TextView());
    // The EAN13, the producer's INN and KPP, the supplier's INN and KPP; each column's
    // storage is asked before its text, which may convert it.
    static constexpr int kColumns[5] = {2, 11, 12, 5, 6};
    std::array<db::Statement::Storage, 5> kinds;
    std::array<std::string_view, 5> values;
    for (std::size_t c = 0; c < kinds.size(); ++c) {
        const db::Statement::Column column = q.At(kColumns[c]);
        kinds[c] = column.StorageOf();
        if (kinds[c] != db::Statement::Storage::Null) values[c] = column.TextView();
    }
    // Every row of the table, whatever its date, is a use of its references.
    used->Add(kinds, values);
    return part.Take(q, values[0], values[3], values[4]);
}

// The rows of the table from one key on, passed on a thread of their own through a second
// connection to the file while the pass reads the rows before; their used keys are
// gathered apart.
class LaterPart {
public:
    enum class Outcome { Done, Point, Failed };

    LaterPart(const TProgramState& st, const db::Database& main, const char* sql, std::int64_t from, std::size_t rows,
              std::string_view start, std::string_view end, bool stopAtPoint, bool withUsed) {
        if (!db_.OpenReaderOf(main)) return;
        sql_ = std::string(sql) + " WHERE PK >= :S";
        work_.emplace(
            "register pass", [=, this, &st] { Run(st, from, rows, start, end, stopAtPoint, withUsed); },
            NoThread::Skip);
        if (!work_->Apart()) {
            work_.reset();
            db_.Close();
        }
    }
    ~LaterPart() {
        stop_ = true;
        work_.reset();
    }
    LaterPart(const LaterPart&) = delete;
    LaterPart& operator=(const LaterPart&) = delete;

    bool Started() const { return work_.has_value(); }
    // Waits for the thread; Data and Used then hold what it made. A part whose thread
    // failed (an error of the database, of memory) is Failed.
    Outcome Finish() {
        if (work_ && !work_->Finish()) outcome_ = Outcome::Failed;
        work_.reset();
        return outcome_;
    }
    TRegisterScan::Data& Data() { return d_; }
    const TUsedKeysCollector& Used() const { return used_; }

private:
    void Run(const TProgramState& st, std::int64_t from, std::size_t rows, std::string_view start,
             std::string_view end, bool stopAtPoint, bool withUsed) {
        // The connection's page cache is freed here, on the thread whose heap holds it.
        struct Closed {
            db::Database& db;
            ~Closed() { db.Close(); }
        } closed{db_};
        ReserveRows(d_, std::min<std::size_t>(rows, 1 << 24));
        PassPart part(st, d_, start, end, stopAtPoint);
        db::Statement q(db_, sql_);
        q.Bind(":S", from);
        while (q.Step()) {
            if (stop_.load(std::memory_order_relaxed)) return;
            if (!TakeRow(part, q, withUsed ? &used_ : nullptr)) {
                outcome_ = Outcome::Point;
                return;
            }
        }
        outcome_ = Outcome::Done;
    }

    db::Database db_;
    std::string sql_;
    TRegisterScan::Data d_;
    TUsedKeysCollector used_;
    std::atomic<bool> stop_ = false;
    Outcome outcome_ = Outcome::Failed;
    std::optional<Aside<>> work_;  // last: the others exist before the work starts
};

// One pass over the table in storage order does the work of three: the window's rows, the
// nets before the window, and the check for amounts written with a point (which are
// repaired, and the pass made again). Most of a working year's table lies in the window, so
// reading it through the date index would fetch nearly every page at random, several times
// over. `used`, when given, gathers the used keys of every row. Throws on a database error.
void ScanRegisterTable(TProgramState& st, db::Database& main, const std::string& start, const std::string& end,
                       TRegisterScan::Data& d, TUsedKeysCollector* used) {
    d.db = &main;
    d.start = start;
    d.end = end;
    d.periodBeg = st.CurDBeg;
    d.periodEnd = st.CurDEnd;
    d.stamps.db = &main;
    d.stamps.year = st.NowYear;
    std::int64_t firstPk = 0, lastPk = 0;
    {
        // Each bound asked on its own: the two together would read the whole table, where
        // one alone reads the key's first or last page.
        db::Statement m(main, "SELECT (SELECT MIN(PK) FROM Declaration), (SELECT MAX(PK) FROM Declaration)");
        if (m.Step()) {
            firstPk = m.Int(0);
            lastPk = m.Int(1);
            // The largest key bounds the row count.
            ReserveRows(d, static_cast<std::size_t>(std::clamp<std::int64_t>(m.Int(1), 0, 1 << 24)));
        }
    }
    // Found once for both passes: the repair of the amounts moves no report date.
    const std::int64_t splitPk = lastPk - firstPk >= kSplitRows ? SplitKey(main, firstPk, lastPk, start, end) : 0;
    const char* sql = used ? "SELECT PK, SELFKPP, EAN13, AMOUNT, DECLTYPE, SALERINN, SALERKPP, REPORTDATE, "
                             "DECLNUMBER, DECLDATE, TM, INN, KPP FROM Declaration NOT INDEXED"
                           : "SELECT PK, SELFKPP, EAN13, AMOUNT, DECLTYPE, SALERINN, SALERKPP, REPORTDATE, "
                             "DECLNUMBER, DECLDATE, TM FROM Declaration NOT INDEXED";
    // The pass, made again once the amounts written with a point are repaired. False when
    // it met such an amount.
    auto scan = [&](bool stopAtPoint) {
        PassPart part(st, d, start, end, stopAtPoint);
        part.Clear();
        if (used) used->Clear();
        // A large table is read in two parts at once: the rows from `split` on by a
        // thread of their own, while this one reads those before; their results are then
        // joined as one pass in storage order would have made them.
        std::optional<LaterPart> later;
        const std::int64_t split = splitPk;
        if (lastPk - firstPk >= kSplitRows) {
            later.emplace(st, main, sql, split, static_cast<std::size_t>(lastPk - split + 1), start, end, stopAtPoint,
                          used != nullptr);
            if (!later->Started()) later.reset();
        }
        // The rows of `q` into the part, and their used keys into `used`.
        auto readRows = [&](db::Statement& q) {
            while (q.Step())
                if (!TakeRow(part, q, used)) return false;
            return true;
        };
        if (!later) {
            db::Statement q(main, sql);
            return readRows(q);
        }
        {
            db::Statement q(main, std::string(sql) + " WHERE PK < :S");
            q.Bind(":S", split);
            if (!readRows(q)) return false;
        }
        const LaterPart::Outcome outcome = later->Finish();
        if (outcome == LaterPart::Outcome::Point) return false;
        if (outcome == LaterPart::Outcome::Done) {
            part.Append(later->Data());
            if (used) used->Merge(later->Used());
            return true;
        }
        // The thread did not get through its part: it is read here, and any error met as
        // a pass of its own would have met it.
        later.reset();
        db::Statement q(main, std::string(sql) + " WHERE PK >= :S");
        q.Bind(":S", split);
        return readRows(q);
    };
    if (!scan(true)) {
        FixDeclAmount(main);
        scan(false);
    }
    d.done = true;
}

} // namespace

std::optional<TUsedKeys> ScanRegisterRows(TProgramState& st, db::Database& main, TRegisterScan& scan) {
    scan.d = std::make_unique<TRegisterScan::Data>();
    TUsedKeysCollector used;
    try {
        ScanRegisterTable(st, main, DateTimeToSql(LoadWindowStart(st)), DateTimeToSql(EncodeDate(st.NowYear + 1, 1, 1)),
                          *scan.d, &used);
    } catch (const std::exception&) {
        // The load reads the table itself, and fails as it would have.
        scan.d.reset();
        return std::nullopt;
    }
    return used.Keys();
}

bool LoadRegisterRows(TProgramState& st, db::Database& main, db::Database& ref, Progress* bar,
                      const std::function<void(const std::string&)>& label, TRowList& rows,
                      std::string* error, TRegisterScan* scanned) {
    if (error) error->clear();
    if (label) label(kLoadingDeclaration);
    rows.Clear();
    rows.SetOwnsObjects(true);

    const TDateTime windowStart = LoadWindowStart(st);
    const TDateTime windowEnd = EncodeDate(st.NowYear + 1, 1, 1);
    const TDateTime cutOff = OpeningCutOff(st);
    // Text comparison of stored dates: "< window start" takes the whole cut-off day, so a
    // row reported late on 31.12 is carried in the opening rows rather than lost to both
    // the window and the opening balance.
    const std::string start = DateTimeToSql(windowStart), end = DateTimeToSql(windowEnd);

    bool anyRecord = false;
    try {
        RowReferences refs(st, ref);
        if (bar) ResetProgress(*bar);

        // The pass made ahead for this window and period, else one of its own.
        std::unique_ptr<TRegisterScan::Data> own;
        if (scanned && scanned->d && scanned->d->done && scanned->d->db == &main && scanned->d->start == start &&
            scanned->d->end == end && scanned->d->periodBeg == st.CurDBeg && scanned->d->periodEnd == st.CurDEnd) {
            own = std::move(scanned->d);
        } else {
            if (scanned) scanned->d.reset();
            own = std::make_unique<TRegisterScan::Data>();
            ScanRegisterTable(st, main, start, end, *own, nullptr);
        }
        TRegisterScan::Data& d = *own;
        if (scanned) scanned->stamps = std::make_unique<TRegisterScan::Stamps>(std::move(d.stamps));
        anyRecord = d.anyRecord;
        auto& objs = d.objs;
        auto& keys = d.keys;
        RowArray<std::uint32_t> eanOf;
        auto& salerOf = d.salerOf;
        auto& eanKeys = d.eanKeys;
        auto& declAt = d.declAt;
        auto& declText = d.declText;
        auto& typeOf = d.typeOf;
        auto& pkOf = d.pkOf;
        auto& oddDates = d.oddDates;
        auto& eans = d.eans;
        auto& salerTexts = d.salerTexts;
        auto& kpps = d.kpps;
        auto& pairs = d.pairs;
        auto& earlier = d.earlier;
        auto& declNums = d.declNums;
        auto& divisions = d.divisions;
        // The rows from `tailFrom` on have their keys, suppliers and document numbers in
        // the tail's arrays (none when the pass was read in one part).
        auto& tail = d.tail;
        const std::size_t tailFrom = std::min(tail.from, objs.size());
        // The EAN13 keys become ids in scan order, as the scan would have named them.
        {
            eanOf.resize(objs.size());
            for (std::size_t i = 0; i < eanKeys.size(); ++i) eanOf[i] = eans.IdOfKey(eanKeys[i]);
            for (std::size_t j = 0; j < tail.eanKeys.size(); ++j) eanOf[tailFrom + j] = eans.IdOfKey(tail.eanKeys[j]);
            for (Earlier& x : earlier) x.key = static_cast<std::uint64_t>(eans.IdOfKey(x.key)) << 32 | x.kpp;
            RowArray<std::uint64_t>().swap(eanKeys);
            RowArray<std::uint64_t>().swap(tail.eanKeys);
        }
        // The document numbers, shared in storage order: one pass over the rows as they lie
        // in memory, where the scan would look each up between two steps of the database.
        auto shareNumbers = [&](std::size_t first, const RowArray<std::uint64_t>& at, const RowArray<char>& text) {
            for (std::size_t j = 0; j < at.size(); ++j) {
                const std::unique_ptr<TDecl_Obj>& o = objs[first + j];
                if (!o || !(at[j] & 0xFFFFF)) continue;
                o->Data.DeclNum = declNums.Intern(std::string_view(text.data() + (at[j] >> 20), at[j] & 0xFFFFF));
            }
        };
        shareNumbers(0, declAt, declText);
        shareNumbers(tailFrom, tail.declAt, tail.declText);
        {
            RowArray<std::uint64_t>().swap(declAt);
            RowArray<char>().swap(declText);
            RowArray<std::uint64_t>().swap(tail.declAt);
            RowArray<char>().swap(tail.declText);
        }
        auto keyAt = [&](std::size_t i) -> const DateKey& { return i < tailFrom ? keys[i] : tail.keys[i - tailFrom]; };
        auto salerAt = [&](std::size_t i) { return i < tailFrom ? salerOf[i] : tail.salerOf[i - tailFrom]; };
        auto pkAt = [&](std::size_t i) -> const std::int64_t& { return i < tailFrom ? pkOf[i] : tail.pkOf[i - tailFrom]; };

        // The rows' DeclDate order; equal dates keep the storage order.
        const std::size_t count = objs.size();
        // The bar counts the window's rows, type 8 among them: the pass has one entry for
        // each, as many as a count of the window would give.
        const long long total = static_cast<long long>(count);
        RowArray<std::uint32_t> order(count);
        bool allCanonical = true;
        for (std::size_t i = 0; i < count; ++i) {
            order[i] = static_cast<std::uint32_t>(i);
            const DateKey& k = keyAt(i);
            allCanonical = allCanonical && k.cls == kDateText && k.odd < 0;
        }
        if (allCanonical) {
            // The keys beside their positions, so that the sort does not chase the rows.
            RowArray<std::pair<std::int64_t, std::uint32_t>> keyed(count);
            for (std::size_t i = 0; i < count; ++i) keyed[i] = {keyAt(i).digits, static_cast<std::uint32_t>(i)};
            // The sort's own buffer takes the place of the keys.
            RowArray<DateKey>().swap(keys);
            RowArray<DateKey>().swap(tail.keys);
            SortKeyedPositions(keyed);
            for (std::size_t i = 0; i < count; ++i) order[i] = keyed[i].second;
        } else {
            // The rows' keys in one array, as the sort compares them by place.
            keys.insert(keys.end(), tail.keys.begin(), tail.keys.end());
            RowArray<DateKey>().swap(tail.keys);
            auto keyText = [&](const DateKey& k) {
                return k.odd >= 0 ? oddDates[static_cast<std::size_t>(k.odd)] : CanonicalText(k.digits);
            };
            std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
                const DateKey &x = keys[a], &y = keys[b];
                if (x.cls != y.cls) return x.cls < y.cls;
                switch (x.cls) {
                case kDateNull: return false;
                case kDateNumber: return x.Number() < y.Number();
                default:
                    if (x.odd < 0 && y.odd < 0) return x.digits < y.digits;
                    return keyText(x) < keyText(y);
                }
            });
        }
        RowArray<DateKey>().swap(keys);
        std::vector<std::string>().swap(oddDates);

        // The references, asked in the rows' listed order so that the caches fill in that
        // order; each text and kind of row is asked once.
        std::vector<const RowReferences::ProductEntry*> productOf(eans.Count(), nullptr);
        std::vector<std::string> cutEans(eans.Count());
        std::vector<SalerSlot> salers(pairs.size());
        for (std::size_t id = 0; id < salers.size(); ++id) {
            salers[id].inn = FixedText<12>(salerTexts.Text(static_cast<std::uint32_t>(pairs[id] >> 32))).str();
            salers[id].kpp = FixedText<9>(salerTexts.Text(static_cast<std::uint32_t>(pairs[id]))).str();
        }
        auto product = [&](std::uint32_t id) -> const RowReferences::ProductEntry& {
            if (!productOf[id]) {
                cutEans[id] = FixedText<13>(eans.Text(id)).str();
                productOf[id] = &refs.ProductFor(cutEans[id]);
            }
            return *productOf[id];
        };
        // The products and the suppliers touch caches of their own, so each kind is asked in
        // the order of its first row in the list: that row's place is the least place of the
        // rows in the listed order, found in one pass over the rows as they are stored, with
        // the rows' places in that order beside them.
        constexpr std::size_t kAhead = 16;
        {
            constexpr std::uint32_t kNever = 0xFFFFFFFFU;
            RowArray<std::uint32_t> listedAt(count);
            for (std::size_t k = 0; k < count; ++k) listedAt[order[k]] = static_cast<std::uint32_t>(k);
            std::vector<std::uint32_t> productFirst(productOf.size(), kNever);
            // A supplier pair twice: asked as a receipt's or return's (looked up), or as
            // another row's (as stored).
            std::vector<std::uint32_t> salerFirst(2 * salers.size(), kNever);
            for (std::size_t i = 0; i < count; ++i) {
                const std::uint32_t k = listedAt[i];
                std::uint32_t& p = productFirst[eanOf[i]];
                p = std::min(p, k);
                const int type = typeOf[i];
                std::uint32_t& s = salerFirst[2 * std::size_t{salerAt(i)} + (type == 1 || type == 3)];
                s = std::min(s, k);
            }
            auto inFirstOrder = [&](const std::vector<std::uint32_t>& first) {
                std::vector<std::pair<std::uint32_t, std::uint32_t>> asked;  // first place, id
                for (std::size_t id = 0; id < first.size(); ++id)
                    if (first[id] != kNever) asked.emplace_back(first[id], static_cast<std::uint32_t>(id));
                std::sort(asked.begin(), asked.end());
                return asked;
            };
            for (const auto& [k, id] : inFirstOrder(productFirst)) product(id);
            for (const auto& [k, slot] : inFirstOrder(salerFirst)) {
                SalerSlot& s = salers[slot / 2];
                if (slot % 2) s.looked = refs.LookedUpSaler(s.inn, s.kpp), s.hasLooked = true;
                else s.plain = refs.PlainSaler(s.inn, s.kpp), s.hasPlain = true;
            }
        }
        // The rows take their records in storage order, the order they lie in memory. The
        // sales are noted on the way for the old-stamp balances, which only they can have.
        std::vector<TDeclaration*>* sales = scanned ? &scanned->stamps->sales : nullptr;
        if (sales) sales->reserve(count);
        // For a list in the movements' order, each row's division text, numbered.
        const bool wantDivisions = scanned && scanned->ForMovements;
        RowArray<std::uint32_t> divOf;
        if (wantDivisions) divOf.assign(count, 0);
        // The rows' division texts are shared: a text is numbered by its place in memory,
        // and read once.
        std::vector<std::string> divText;
        KeyNumbers divIds;
        const std::string* lastDiv = nullptr;
        std::uint32_t lastDivId = 0;
        auto divisionId = [&](const std::string& text) {
            if (&text == lastDiv) return lastDivId;
            bool isNew = false;
            lastDivId = divIds.Find(reinterpret_cast<std::uintptr_t>(&text),
                                    static_cast<std::uint32_t>(divText.size()), isNew);
            if (isNew) divText.push_back(text);
            lastDiv = &text;
            return lastDivId;
        };
        for (std::size_t i = 0; i < count; ++i) {
            // A row takes a share of its product's record, one of thousands anywhere in
            // memory, and reads its capacity: both asked for some rows ahead.
            if (i + kAhead < count) {
                const RowReferences::ProductEntry& later = *productOf[eanOf[i + kAhead]];
                later.record.PrefetchCount();
                __builtin_prefetch(&later.record->Capacity);
            }
            if (!objs[i]) continue;
            TDeclaration& row = objs[i]->Data;
            if (wantDivisions) divOf[i] = divisionId(row.SelfKpp.str());
            RowReferences::ApplyProduct(row, *productOf[eanOf[i]]);
            const SalerSlot& s = salers[salerAt(i)];
            row.sal = row.TypeDecl == 1 || row.TypeDecl == 3 ? s.looked : s.plain;
            if (sales && row.TypeDecl == 2) sales->push_back(&row);
        }
        RowArray<std::uint32_t>().swap(eanOf);
        RowArray<std::uint32_t>().swap(salerOf);
        RowArray<std::uint32_t>().swap(tail.salerOf);
        std::vector<SalerSlot>().swap(salers);

        // One opening row per product and division, in the order of product text, then
        // division text; each net is summed in storage order. The ranks of the texts turn
        // the order into one of numbers, and the stable sort keeps the storage order
        // within a pair. TextOrder holds a text id for each rank and the rank of each id.
        struct TextOrder {
            std::vector<std::uint32_t> idOfRank, rankOfId;
            explicit TextOrder(const TextIds& ids) : idOfRank(ids.Count()), rankOfId(ids.Count()) {
                for (std::size_t i = 0; i < idOfRank.size(); ++i) idOfRank[i] = static_cast<std::uint32_t>(i);
                std::sort(idOfRank.begin(), idOfRank.end(),
                          [&](std::uint32_t a, std::uint32_t b) { return ids.Text(a) < ids.Text(b); });
                for (std::size_t r = 0; r < idOfRank.size(); ++r) rankOfId[idOfRank[r]] = static_cast<std::uint32_t>(r);
            }
        };
        const TextOrder eanOrder(eans), kppOrder(kpps);
        RowArray<std::pair<std::uint64_t, long double>> opening;  // text ids, net
        // The pair of ranks as one number, product rank times the division ranks plus the
        // division rank, orders as the pair; a radix sort of the places by it keeps the
        // storage order within a pair, and the nets are summed from the places.
        const std::uint64_t kppRanks = std::max<std::uint64_t>(kppOrder.idOfRank.size(), 1);
        if (eanOrder.idOfRank.size() <= (std::uint64_t{1} << 62) / kppRanks) {
            RowArray<std::pair<std::int64_t, std::uint32_t>> byPair(earlier.size());
            for (std::size_t i = 0; i < earlier.size(); ++i) {
                const std::uint64_t key = earlier[i].key;
                byPair[i] = {static_cast<std::int64_t>(eanOrder.rankOfId[key >> 32] * kppRanks +
                                                       kppOrder.rankOfId[key & 0xffffffffU]),
                             static_cast<std::uint32_t>(i)};
            }
            SortKeyedPositions(byPair);
            for (std::size_t i = 0; i < byPair.size();) {
                const std::int64_t k = byPair[i].first;
                long double net = 0;
                for (; i < byPair.size() && byPair[i].first == k; ++i) net += earlier[byPair[i].second].value;
                const auto pair = static_cast<std::uint64_t>(k);
                opening.emplace_back(static_cast<std::uint64_t>(eanOrder.idOfRank[pair / kppRanks]) << 32 |
                                         kppOrder.idOfRank[pair % kppRanks],
                                     net);
            }
            earlier.clear();
        }
        for (Earlier& e : earlier)
            e.key = static_cast<std::uint64_t>(eanOrder.rankOfId[e.key >> 32]) << 32 |
                    kppOrder.rankOfId[e.key & 0xffffffffU];
        std::stable_sort(earlier.begin(), earlier.end(),
                         [](const Earlier& a, const Earlier& b) { return a.key < b.key; });
        for (std::size_t i = 0; i < earlier.size();) {
            const std::uint64_t k = earlier[i].key;
            long double net = 0;
            for (; i < earlier.size() && earlier[i].key == k; ++i) net += earlier[i].value;
            opening.emplace_back(static_cast<std::uint64_t>(eanOrder.idOfRank[k >> 32]) << 32 |
                                     kppOrder.idOfRank[k & 0xffffffffU],
                                 net);
        }
        RowArray<Earlier>().swap(earlier);
        // The list is sized once for the rows kept and the opening rows.
        std::size_t kept = 0;
        for (std::size_t i = 0; i < count; ++i) kept += typeOf[i] != 8;
        for (const auto& o : opening) kept += !(o.second <= kNetEpsilon && o.second >= -kNetEpsilon);
        rows.Reserve(static_cast<int>(kept));

        TDeclaration row;
        std::optional<Shared<TSaler>> carried;  // asked at the first opening row
        auto openingRow = [&](std::uint64_t key, long double net) {
            NullDecl(st, row);
            row.pk = kOpeningRowKey;
            row.TypeDecl = 1;
            row.SelfKpp = divisions.Intern(kpps.Text(static_cast<std::uint32_t>(key)));
            row.Amount = net;
            row.RepDate = cutOff;
            row.DeclDate = cutOff;
            row.DeclNum = declNums.Intern(kOpeningDeclNum);
            row.TM.clear();
            RowReferences::ApplyProduct(row, product(static_cast<std::uint32_t>(key >> 32)));
            if (!carried) carried = refs.LookedUpSaler(kCarriedSalerInn, kCarriedSalerKpp);
            row.sal = *carried;
            return std::unique_ptr<TDecl_Obj>(new TDecl_Obj{std::move(row)});
        };
        auto isOpening = [](long double net) { return !(net <= kNetEpsilon && net >= -kNetEpsilon); };

        // The movements' order: the rows of each division in the order of its text's bytes,
        // in DeclDate order within it, then the division's opening rows, each item under its
        // division's text. The computation that follows sorts the list so; it then finds it
        // in order. Only a list whose every division and product text the computation takes
        // as its bytes is given the order here: any other is grouped ignoring case there.
        std::vector<std::pair<std::uint32_t, std::unique_ptr<TDecl_Obj>>> openingRows;  // division, row
        bool byDivision = false;
        if (scanned) scanned->Listed = TListedRows{};
        if (wantDivisions) {
            // The opening rows are made first, asking the caches as they would after the
            // window's rows are listed, which asks nothing.
            for (const auto& [key, net] : opening)
                if (isOpening(net)) {
                    auto made = openingRow(key, net);
                    const std::uint32_t id = divisionId(made->Data.SelfKpp.str());
                    openingRows.emplace_back(id, std::move(made));
                }
            byDivision = !rows.Sorted() && divText.size() <= 0x10000;
            for (const std::string& t : divText) byDivision = byDivision && IsAsciiNoLower(t);
            for (const RowReferences::ProductEntry* e : productOf)
                byDivision = byDivision && (!e || IsAsciiNoLower(e->record->EAN13.str()));
        }
        // The ranks of the division texts in their bytes' order (equal texts share one), and
        // where each rank's rows end in the listed order.
        std::vector<std::uint32_t> rankOf(divText.size());
        std::size_t ranks = 0;
        std::vector<std::size_t> at;
        if (byDivision) {
            {
                std::vector<std::uint32_t> byText(divText.size());
                for (std::size_t k = 0; k < byText.size(); ++k) byText[k] = static_cast<std::uint32_t>(k);
                std::sort(byText.begin(), byText.end(),
                          [&](std::uint32_t a, std::uint32_t b) { return divText[a] < divText[b]; });
                for (std::size_t r = 0; r < byText.size(); ++r) {
                    if (r > 0 && divText[byText[r]] != divText[byText[r - 1]]) ++ranks;
                    rankOf[byText[r]] = static_cast<std::uint32_t>(ranks);
                }
                ++ranks;
            }
            // A stable count of the listed order by the divisions' ranks; the type-8 rows,
            // which are not listed and read no division, count in the first.
            auto rankAt = [&](std::uint32_t i) -> std::size_t {
                return typeOf[i] == 8 ? 0 : rankOf[divOf[i]];
            };
            at.assign(ranks + 1, 0);
            for (std::size_t k = 0; k < count; ++k) ++at[rankAt(order[k]) + 1];
            for (std::size_t r = 1; r < at.size(); ++r) at[r] += at[r - 1];
            {
                RowArray<std::uint32_t> byRank(count);
                for (std::size_t k = 0; k < count; ++k) byRank[at[rankAt(order[k])]++] = order[k];
                order.swap(byRank);
            }
            // `at` holds each rank's end now.
            std::stable_sort(openingRows.begin(), openingRows.end(),
                             [&](const auto& a, const auto& b) { return rankOf[a.first] < rankOf[b.first]; });
        }
        long long done = 0;
        int lastPos = -1;
        std::size_t next = 0, rank = 0;  // the opening rows listed, the ranks passed
        for (std::size_t k = 0; k <= count; ++k) {
            // A division's opening rows follow its last row.
            for (; byDivision && rank < ranks && at[rank] <= k; ++rank)
                for (; next < openingRows.size() && rankOf[openingRows[next].first] == rank; ++next)
                    rows.Add(divText[openingRows[next].first], openingRows[next].second.release());
            if (k == count) break;
            if (k + kAhead < count) {
                const std::uint32_t a = order[k + kAhead];
                __builtin_prefetch(&typeOf[a]);
                __builtin_prefetch(byDivision ? static_cast<const void*>(&divOf[a]) : &pkAt(a));
                __builtin_prefetch(&objs[a]);
            }
            const std::uint32_t i = order[k];
            if (typeOf[i] == 8) {
                objs[i].reset();
            } else if (byDivision) {
                rows.Add(divText[divOf[i]], objs[i].release());
            } else {
                // The key's text without reaching into the row, which lies anywhere in memory.
                std::string key = std::to_string(pkAt(i));
                if (key.size() > FixedText<10>::Capacity) key = objs[i]->Data.pk.str();
                rows.Add(std::move(key), objs[i].release());
            }

            ++done;
            if (bar && total > 0) {
                const int pos = static_cast<int>(done * 100 / total);
                if (pos != lastPos) {
                    StepProgress(*bar, done, total);
                    lastPos = pos;
                }
            }
        }
        if (!byDivision) {
            for (auto& [id, made] : openingRows) rows.Add(kOpeningRowKey, made.release());
            if (!wantDivisions)
                for (const auto& [key, net] : opening)
                    if (isOpening(net)) rows.Add(kOpeningRowKey, openingRow(key, net).release());
        }
        RowArray<std::unique_ptr<TDecl_Obj>>().swap(objs);
        RowArray<std::uint32_t>().swap(order);
        RowArray<std::int8_t>().swap(typeOf);
        RowArray<std::int64_t>().swap(pkOf);
        RowArray<std::int64_t>().swap(tail.pkOf);
        if (scanned) {
            // Every row the pass made starts from the empty balance of the period it was made for.
            scanned->stamps->list = &rows;
            scanned->stamps->listed = rows.Count();
            scanned->stamps->periodEnd = st.CurDEnd;
            if (byDivision) scanned->Listed = TListedRows{&rows, rows.Count()};
        }
        if (bar) FinishProgress(*bar);
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        if (scanned) scanned->Listed = TListedRows{};
        malloc_trim(0);
        return false;
    }
    // The scan's tables of a million rows are freed by now; the heap gives their pages
    // back instead of keeping them resident beside the rows. A caller that handed in its
    // own pass goes on with the rows (the old-stamp balances, the movements), whose
    // records take that memory again: it gives back what is left once it is done.
    if (!scanned) malloc_trim(0);
    return anyRecord;
}

namespace {


// The list's row records, each once, in the order of their addresses: a radix sort by
// sixteen bits of the address at a time.
RowArray<TDecl_Obj*> RowsInMemoryOrder(const TRowList& rows) {
    RowArray<TDecl_Obj*> v;
    v.reserve(static_cast<std::size_t>(rows.Count()));
    std::uintptr_t top = 0;
    for (int i = 0; i < rows.Count(); ++i)
        if (TDecl_Obj* o = rows.Objects(i)) {
            v.push_back(o);
            top |= reinterpret_cast<std::uintptr_t>(o);
        }
    RowArray<TDecl_Obj*> out(v.size());
    std::vector<std::size_t> at(65536);
    for (int shift = 0; shift < 64 && (top >> shift) != 0; shift += 16) {
        std::fill(at.begin(), at.end(), 0);
        for (TDecl_Obj* o : v) ++at[reinterpret_cast<std::uintptr_t>(o) >> shift & 0xFFFF];
        std::size_t sum = 0;
        for (std::size_t& a : at) {
            const std::size_t n = a;
            a = sum;
            sum += n;
        }
        for (TDecl_Obj* o : v) out[at[reinterpret_cast<std::uintptr_t>(o) >> shift & 0xFFFF]++] = o;
        v.swap(out);
    }
    // A record listed twice is gone through once.
    v.erase(std::unique(v.begin(), v.end()), v.end());
    return v;
}

} // namespace

namespace {

struct OstSlot {
    std::uint64_t hash = 0;  // 0: free
    std::size_t index = 0;
};

// A second is compared as a number: 0 and -0 are one second, and no second equals NaN.
std::uint64_t OstHash(std::string_view key, TDateTime second) {
    const std::uint64_t bits = second == 0 ? 0 : std::bit_cast<std::uint64_t>(second);
    std::uint64_t h = std::hash<std::string_view>{}(key) ^ bits * 0x9E3779B97F4A7C15ULL;
    h ^= h >> 29;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 32;
    return h | 1;
}

// The seconds the balances have are kept as bits of a small table: a sale of a second
// whose bit is not set needs neither its key nor a look-up.
constexpr int kSecondBits = 20;
std::size_t SecondBit(TDateTime second) {
    const std::uint64_t bits = second == 0 ? 0 : std::bit_cast<std::uint64_t>(second);
    return static_cast<std::size_t>((bits * 0x9E3779B97F4A7C15ULL) >> (64 - kSecondBits));
}

// So are the hashes of their keys and seconds, by their top bits, which the slots' places
// do not use: most sales share their second with some balance, but a sale whose hash's bit
// is not set has no slot to look up. The table stays in the cache where the slots do not.
constexpr int kHashBits = 21;
std::size_t HashBit(std::uint64_t hash) { return static_cast<std::size_t>(hash >> (64 - kHashBits)); }

} // namespace

namespace {

// The year's balances, and FindOstOldAcz's answer for every key and second, built once
// instead of a scan of the list per sale row: the first entry in list order of each
// folded key and second, found through an open table of their hashes. The balances are
// read into flat arrays of their own, and the list's records made of them after: the
// arrays of 2 MiB and more go back to the system whole.
struct OstOldAczBalances {
    struct Entry {
        std::uint32_t keyAt, keyLength;    // SelfKPP + EAN13, in `texts`
        std::uint32_t foldAt, foldLength;  // the key as SameText compares it, in `texts`
        TOstOldAcz ost;
    };
    int year = 0;
    RowArray<Entry> entries;
    RowArray<char> texts;
    RowArray<TDateTime> secondOf;
    RowArray<OstSlot> slots;
    std::size_t mask = 0;
    RowArray<std::uint64_t> seconds;
    RowArray<std::uint64_t> hashes;  // HashBit of each slot's hash

    bool MayHold(std::uint64_t hash) const {
        const std::size_t bit = HashBit(hash);
        return hashes[bit / 64] >> (bit % 64) & 1;
    }

    std::string_view Key(std::size_t i) const { return {texts.data() + entries[i].keyAt, entries[i].keyLength}; }
    std::string_view Folded(std::size_t i) const {
        return {texts.data() + entries[i].foldAt, entries[i].foldLength};
    }

    // Reads the non-zero type-8 balances of `nowYear` from `from`, then builds the look-up
    // when there are any. An error keeps the balances read so far.
    void Read(db::Database& from, int nowYear) {
        year = nowYear;
        try {
            // The columns used, in the order of report date and key, as the old-stamp
            // index holds them.
            db::Statement q(from, "SELECT PK, SelfKPP, EAN13, Amount, DeclDate FROM Declaration "
                                  "WHERE DeclType = '8' AND ReportDate >= :B AND ReportDate < :E");
            // The whole of 31.12 belongs to the year, whatever the time stored with it.
            q.Bind(":B", DateTimeToSql(EncodeDate(year, 1, 1))).Bind(":E", DateTimeToSql(EncodeDate(year + 1, 1, 1)));
            // Columns by their place in the selection.
            enum { kPk, kSelfKpp, kEan13, kAmount, kDeclDate };
            while (q.Step()) {
                const long double value = StrToFloatAny(q.Text(kAmount));
                if (value == 0) continue;
                Add(q.Text(kPk), q.TextView(kSelfKpp), q.TextView(kEan13), value, SqlDate(q.Text(kDeclDate)));
            }
        } catch (const std::exception&) {
            // The balances read so far stay.
        }
        if (!entries.empty()) Index();
    }

    // The balances a pass met, as Read would read them: in the order of report date, then
    // key, as the old-stamp index holds them.
    void Take(TRegisterScan::Stamps& stamps) {
        year = stamps.year;
        // The rows share a few hundred report dates: each text is numbered as met, the
        // texts are sorted, and the rows counted out by their texts' ranks, storage order
        // kept within one.
        const auto& rows = stamps.rows;
        std::unordered_map<std::string_view, std::uint32_t> numbers;
        std::vector<std::string_view> reports;
        std::vector<std::uint32_t> numberOf(rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const std::string_view report = stamps.Report(rows[i]);
            const auto [it, added] = numbers.try_emplace(report, static_cast<std::uint32_t>(reports.size()));
            if (added) reports.push_back(report);
            numberOf[i] = it->second;
        }
        std::vector<std::uint32_t> byText(reports.size());
        for (std::size_t k = 0; k < byText.size(); ++k) byText[k] = static_cast<std::uint32_t>(k);
        std::sort(byText.begin(), byText.end(),
                  [&](std::uint32_t a, std::uint32_t b) { return reports[a] < reports[b]; });
        std::vector<std::uint32_t> rankOf(reports.size());
        for (std::size_t r = 0; r < byText.size(); ++r) rankOf[byText[r]] = static_cast<std::uint32_t>(r);
        std::vector<std::size_t> at(reports.size() + 1, 0);
        for (std::size_t i = 0; i < rows.size(); ++i) ++at[rankOf[numberOf[i]] + 1];
        for (std::size_t r = 1; r < at.size(); ++r) at[r] += at[r - 1];
        std::vector<std::uint32_t> order(rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) order[at[rankOf[numberOf[i]]]++] = static_cast<std::uint32_t>(i);
        entries.reserve(rows.size());
        for (const std::uint32_t i : order) {
            const TRegisterScan::Stamps::Row& r = rows[i];
            Add(std::to_string(r.pk), stamps.Key(r), {}, r.value, SqlDate(stamps.DeclDate(r)));
        }
        if (!entries.empty()) Index();
    }

    // One balance, keyed SelfKPP + EAN13.
    void Add(std::string pk, std::string_view kpp, std::string_view ean, long double value, TDateTime dateOst) {
        Entry e{};
        e.ost.PK = std::move(pk);
        e.ost.Value = value;
        e.ost.DateOst = dateOst;
        e.keyAt = static_cast<std::uint32_t>(texts.size());
        texts.insert(texts.end(), kpp.begin(), kpp.end());
        texts.insert(texts.end(), ean.begin(), ean.end());
        e.keyLength = static_cast<std::uint32_t>(kpp.size() + ean.size());
        entries.push_back(e);
    }

    // The list of the balances, in the order read.
    std::unique_ptr<KeyedList<TOst_Obj>> List() const {
        auto list = std::make_unique<KeyedList<TOst_Obj>>(true);
        list->Reserve(static_cast<int>(entries.size()));
        for (std::size_t i = 0; i < entries.size(); ++i) list->Add(std::string(Key(i)), new TOst_Obj{entries[i].ost});
        return list;
    }

    void Index() {
        const std::size_t count = entries.size();
        secondOf.assign(count, 0);
        slots.assign(std::bit_ceil(count * 2 + 2), OstSlot{});
        mask = slots.size() - 1;
        seconds.assign((std::size_t{1} << kSecondBits) / 64, 0);
        hashes.assign((std::size_t{1} << kHashBits) / 64, 0);
        std::string key;
        for (std::size_t i = 0; i < count; ++i) {
            Entry& e = entries[i];
            key.assign(Key(i));
            if (!IsAsciiNoLower(key)) key = text::UpperCase(key);
            e.foldAt = static_cast<std::uint32_t>(texts.size());
            e.foldLength = static_cast<std::uint32_t>(key.size());
            texts.insert(texts.end(), key.begin(), key.end());
        }
        for (std::size_t i = 0; i < count; ++i) {
            secondOf[i] = RoundToSecond(entries[i].ost.DateOst);
            if (std::isnan(secondOf[i])) continue;
            const std::size_t bit = SecondBit(secondOf[i]);
            seconds[bit / 64] |= std::uint64_t{1} << (bit % 64);
            const std::uint64_t h = OstHash(Folded(i), secondOf[i]);
            hashes[HashBit(h) / 64] |= std::uint64_t{1} << (HashBit(h) % 64);
            for (std::size_t k = h & mask;; k = (k + 1) & mask) {
                OstSlot& s = slots[k];
                if (s.hash == 0) {
                    s = {h, i};
                    break;
                }
                // An earlier entry of the same key and second answers first.
                if (s.hash == h && secondOf[s.index] == secondOf[i] && Folded(s.index) == Folded(i)) break;
            }
        }
    }
};

} // namespace

void LoadOstOldAcz(TProgramState& st, db::Database& main, TRegisterScan* scanned) {
    FreeStringList(st.SLOstOldAcz);
    const auto read = std::make_unique<OstOldAczBalances>();
    std::unique_ptr<TRegisterScan::Stamps> stamps;
    if (scanned) stamps = std::move(scanned->stamps);
    if (stamps && stamps->db == &main && stamps->year == st.NowYear) read->Take(*stamps);
    else read->Read(main, st.NowYear);
    st.SLOstOldAcz = read->List();
    const auto& list = *st.SLOstOldAcz;
    if (list.Empty() || !st.SLAllDecl) return;
    const auto& secondOf = read->secondOf;
    const auto& slots = read->slots;
    const std::size_t mask = read->mask;
    const auto& seconds = read->seconds;
    auto keyOf = [](const TDeclaration& row, std::string& key) {
        key.assign(row.SelfKpp.str()).append(row.product->EAN13.str());
        if (!IsAsciiNoLower(key)) key = text::UpperCase(key);
    };

    TDeclaration blank;
    NullDecl(st, blank);
    std::string key;  // one buffer for the sale rows' keys
    // Each row's balance depends on the row alone. Every row is given the empty balance
    // first; the sales that may have one of their own, with the hashes of their keys, are
    // put aside and looked up after, each slot asked for some sales ahead.
    struct Sale {
        TDeclaration* row;
        TDateTime second;
        std::uint64_t hash;
    };
    RowArray<Sale> sales;
    constexpr std::size_t kAhead = 16;
    auto visit = [&](TDeclaration& row) {
        row.Ost = blank.Ost;
        if (row.TypeDecl != 2) return;
        const TDateTime second = RoundToSecond(row.DeclDate);
        if (std::isnan(second)) return;
        const std::size_t bit = SecondBit(second);
        if (!(seconds[bit / 64] >> (bit % 64) & 1)) return;
        keyOf(row, key);
        const std::uint64_t hash = OstHash(key, second);
        if (read->MayHold(hash)) sales.push_back({&row, second, hash});
    };
    if (stamps && stamps->list == st.SLAllDecl.get() && stamps->listed == st.SLAllDecl->Count() &&
        stamps->periodEnd == st.CurDEnd) {
        // Just listed by a load: the other rows hold the empty balance already, and the
        // sales were noted in the order they lie in memory.
        const std::vector<TDeclaration*>& listed = stamps->sales;
        sales.reserve(listed.size());
        for (std::size_t i = 0; i < listed.size(); ++i) {
            // The rows further ahead, so that the address of a product, read from its row,
            // is at hand when the product is asked for.
            if (i + 2 * kAhead < listed.size()) {
                // From the division to the balance: at most two lines.
                const TDeclaration* later = listed[i + 2 * kAhead];
                __builtin_prefetch(&later->SelfKpp);
                __builtin_prefetch(reinterpret_cast<const char*>(&later->Ost) + sizeof later->Ost - 1);
            }
            if (i + kAhead < listed.size()) __builtin_prefetch(&listed[i + kAhead]->product->EAN13);
            visit(*listed[i]);
        }
    } else {
        // The list is in document-date order, which its rows' memory does not follow: the
        // rows are gone through in the order they lie in memory instead, one after another.
        const RowArray<TDecl_Obj*> objects = RowsInMemoryOrder(*st.SLAllDecl);
        const std::size_t count = objects.size();
        // Mapped memory: the room the rows other than sales leave unfilled costs nothing.
        sales.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            // A sale's key reads its product's EAN13, which lies anywhere in memory.
            if (i + kAhead < count) {
                const TDeclaration& later = objects[i + kAhead]->Data;
                if (later.TypeDecl == 2) __builtin_prefetch(&later.product->EAN13);
            }
            visit(objects[i]->Data);
        }
    }
    constexpr std::size_t kSlotsAhead = 8;
    for (std::size_t j = 0; j < sales.size(); ++j) {
        // A sale whose balance is found reads its row and its product's EAN13 again, and
        // writes the row: those are asked for ahead as well.
        if (j + 2 * kSlotsAhead < sales.size()) {
            // From the key to the balance: at most two lines.
            const TDeclaration* later = sales[j + 2 * kSlotsAhead].row;
            __builtin_prefetch(&later->pk);
            __builtin_prefetch(reinterpret_cast<const char*>(&later->Ost) + sizeof later->Ost - 1);
        }
        if (j + kSlotsAhead < sales.size()) {
            __builtin_prefetch(&slots[sales[j + kSlotsAhead].hash & mask]);
            __builtin_prefetch(&sales[j + kSlotsAhead].row->product->EAN13);
        }
        const Sale& sale = sales[j];
        int at = -1;
        bool keyMade = false;
        for (std::size_t k = sale.hash & mask;; k = (k + 1) & mask) {
            const OstSlot& s = slots[k];
            if (s.hash == 0) break;
            if (s.hash != sale.hash || secondOf[s.index] != sale.second) continue;
            if (!keyMade) keyOf(*sale.row, key), keyMade = true;
            if (read->Folded(s.index) == key) {
                at = static_cast<int>(s.index);
                break;
            }
        }
        if (at < 0) continue;
        TOstOldAcz ost = list.Objects(at)->Data;
        ost.PK_EAN = sale.row->pk.str();
        sale.row->Ost = std::move(ost);
    }
}

void ResolveUnknownReferences(TProgramState& st, db::Database& ref) {
    if (!st.SLAllDecl) return;
    RowReferences refs(st, ref);
    for (auto& item : *st.SLAllDecl) {
        if (!item.Object) continue;
        TDeclaration& row = item.Object->Data;
        if ((row.TypeDecl == 1 || row.TypeDecl == 3) && row.sal->sName.str() == kSalerNotFound) refs.ResolveSaler(row);
        // The producer's second look-up starts with the product's, so a row lacking both
        // is looked up once.
        if (row.product->prod.pName.str() == kProducerNotFound || row.product->Productname.str() == kProductNotFound)
            refs.ResolveProduct(row);
    }
}

} // namespace dh
