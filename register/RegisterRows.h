#pragma once
// Register rows in memory: the empty row, adding a saved row to the working-year lists,
// the old-excise-stamp balance look-ups and the one sort every register routine uses.
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/GlobalConst.h"
#include "core/ProgramState.h"

namespace dh {

// Key of the opening rows and their document number.
// Asks the processor for the row `ahead` items further down `list`, for loops that
// visit a list's rows in an order their memory does not follow: every cache line the row
// touches, which for a row not aligned to a line is one more than its size takes.
template <class List>
inline void PrefetchRowAhead(const List& list, int i, int ahead = 12) {
    const int j = i + ahead;
    if (j >= list.Count()) return;
    if (const auto* o = list.Objects(j)) {
        const char* p = reinterpret_cast<const char*>(o);
        for (std::size_t off = 0; off < sizeof(*o); off += 64) __builtin_prefetch(p + off);
        __builtin_prefetch(p + sizeof(*o) - 1);
    }
}

// Asks the processor for the opening and closing balances of a movement (or nothing).
inline void PrefetchBalances(const TMove* move) {
    if (!move) return;
    __builtin_prefetch(&move->dv.ost0);
    __builtin_prefetch(&move->dv.ost1);
}

inline constexpr const char* kOpeningRowKey = "-1";
inline constexpr const char* kOpeningDeclNum = "ОСТАТОК";
// Placeholder suppliers: carried balances, and balance transfers between divisions.
inline constexpr const char* kCarriedSalerInn = "1234567894";
inline constexpr const char* kCarriedSalerKpp = "123400001";
inline constexpr const char* kTransferSalerInn = "1234567809";
inline constexpr const char* kTransferSalerKpp = "123400002";

// Not-found texts the reference look-ups leave in a record.
inline constexpr const char* kProductNotFound = "Продукция не найдена";
inline constexpr const char* kProducerNotFound = "Производитель не найден";
inline constexpr const char* kSalerNotFound = "Поставщик не найден";
inline constexpr const char* kLicenseNotFound = "Лицензия не найдена";

// Sign of a row type in a balance: +1 for 1, 4, 7; -1 for 2, 3, 5, 6; 0 otherwise (8).
int TypeSign(int typeDecl);

// An empty supplier: texts empty, licence valid over the working quarter.
void NullSaler(const TProgramState& st, TSaler& sal);

// The empty row every fill starts from: main KPP, dated on the working quarter's last
// day, no product, the empty supplier of NullSaler. The empty supplier record is shared
// between the rows made for the same quarter.
void NullDecl(const TProgramState& st, TDeclaration& row);

// Appends a copy of the row to SLAllDecl under its pk; a positive old-stamp balance
// also goes to SLOstOldAcz under SelfKpp + EAN13.
void AddRowToMemory(TProgramState& st, const TDeclaration& row);

// First entry of `list` whose text is `key` (SelfKpp + EAN13) and whose balance date is
// `date`, to the second; -1 when none. Another time on the same day does not match.
int FindOstOldAcz(std::string_view key, const KeyedList<TOst_Obj>& list, TDateTime date);
// First entry of SLOstOldAcz whose PK is `pk`; -1 when none.
int FindOstOldAczByPK(const TProgramState& st, std::string_view pk);

// Keys of SortSLCol.
enum TSortKey {
    skPk = 1,        // row key
    skSelfKpp = 2,   // division
    skEan = 3,       // product EAN13
    skSalerInnKpp = 4,
    skSalerKpp = 5,
    skFnsCode = 6,   // product-kind code
    skDeclDate = 7,  // document date as date-and-time text
    skProducer = 8,  // producer key
};

// The text SortSLCol gives a row for `key`; empty for an unknown key.
std::string SortKeyText(int key, const TDeclaration& row);

// Reorders a list of rows by one key; afterwards every item's text is that key, not the
// row key, so a look-up by pk sorts with key 1 first. Without a comparer the order is
// the case-insensitive text order ("10" before "9"); a comparer sees the new texts.
// An unknown key leaves the list as it is.
void SortSLCol(int key, KeyedList<TDecl_Obj>& list, const KeyedList<TDecl_Obj>::Comparer& compare = nullptr);
// SortSLCol(key, list) that also tells where the items went: the item that was at i is at
// placeOf[i] afterwards. Where the sort cannot tell (keys that fold), it sorts all the same
// and leaves `placeOf` empty.
void SortSLCol(int key, KeyedList<TDecl_Obj>& list, std::vector<std::uint32_t>& placeOf);
// The order of a stable sort of the items by their texts' bytes (item i of the sorted
// list is item order[i]); empty when the items are in that order already. Few distinct
// texts over many items are ranked once and dealt out by rank.
std::vector<std::uint32_t> StableTextOrder(const KeyedList<TDecl_Obj>& list);
// Whether the text orders and compares as its bytes under the program's case folding:
// plain ASCII without lower-case letters, as the usual digit keys and codes are.
bool IsAsciiNoLower(std::string_view text);

// Comparer for SortSLCol key 7: earlier document date first.
int CompareDeclDateAsc(const KeyedList<TDecl_Obj>& list, int a, int b);

} // namespace dh
