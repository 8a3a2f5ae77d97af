#include "register/RegisterRows.h"

#include "core/HugePages.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <numeric>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/text/Text.h"

namespace dh {

int TypeSign(int typeDecl) {
    switch (typeDecl) {
    case 1:
    case 4:
    case 7:
        return 1;
    case 2:
    case 3:
    case 5:
    case 6:
        return -1;
    default:
        return 0;
    }
}

void NullSaler(const TProgramState& st, TSaler& sal) {
    sal = TSaler{};
    sal.lic.dBeg = st.CurDBeg;
    sal.lic.dEnd = st.CurDEnd;
}

namespace {

// Every row of a load starts from the same empty supplier and balance; sharing one record keeps a
// million rows from holding a million copies of it. The record is immutable behind its
// handle, so reusing it across calls cannot leak one row's edits into another.
const Shared<TSaler>& EmptySalerFor(const TProgramState& st) {
    thread_local Shared<TSaler> cached;
    if (!cached.UseCount() || cached->lic.dBeg != st.CurDBeg || cached->lic.dEnd != st.CurDEnd) {
        TSaler sal;
        NullSaler(st, sal);
        cached = std::move(sal);
    }
    return cached;
}

const Shared<TOstOldAcz>& EmptyOstFor(const TProgramState& st) {
    thread_local Shared<TOstOldAcz> cached;
    if (!cached.UseCount() || cached->DateOst != st.CurDEnd) {
        TOstOldAcz ost;
        ost.DateOst = st.CurDEnd;
        cached = std::move(ost);
    }
    return cached;
}

// The main division's KPP, one shared text for every row NullDecl starts.
const SharedText<9>& MainKppFor(const TProgramState& st) {
    thread_local SharedText<9> cached;
    if (cached != st.CurOrg.Kpp0.str()) cached = st.CurOrg.Kpp0;
    return cached;
}

} // namespace

void NullDecl(const TProgramState& st, TDeclaration& row) {
    row.pk.clear();
    row.SelfKpp = MainKppFor(st);
    row.DeclDate = st.CurDEnd;
    row.RepDate = st.CurDEnd;
    row.TypeDecl = -1;
    row.product.Reset();
    row.DeclNum.clear();
    row.Amount = 0;
    row.Ost = EmptyOstFor(st);
    row.Vol = 0;
    row.TM.clear();
    row.sal = EmptySalerFor(st);
    row.forma = -1;
}

void AddRowToMemory(TProgramState& st, const TDeclaration& row) {
    if (st.SLAllDecl) st.SLAllDecl->Add(row.pk.str(), new TDecl_Obj{row});
    if (row.Ost->Value > 0 && st.SLOstOldAcz) {
        auto* ost = new TOst_Obj{row.Ost.get()};
        st.SLOstOldAcz->Add(row.SelfKpp + row.product->EAN13.str(), ost);
    }
}

int FindOstOldAcz(std::string_view key, const KeyedList<TOst_Obj>& list, TDateTime date) {
    // Both dates come from the database at whole seconds; compare there so that an
    // in-memory value a rounding step away still matches.
    const TDateTime want = RoundToSecond(date);
    for (int i = 0; i < list.Count(); ++i) {
        const TOst_Obj* o = list.Objects(i);
        if (o && text::SameText(list.Strings(i), key) && RoundToSecond(o->Data.DateOst) == want) return i;
    }
    return -1;
}

int FindOstOldAczByPK(const TProgramState& st, std::string_view pk) {
    if (!st.SLOstOldAcz) return -1;
    const auto& list = *st.SLOstOldAcz;
    for (int i = 0; i < list.Count(); ++i) {
        const TOst_Obj* o = list.Objects(i);
        if (o && o->Data.PK == pk) return i;
    }
    return -1;
}

std::string SortKeyText(int key, const TDeclaration& row) {
    switch (key) {
    case skPk:
        return row.pk.str();
    case skSelfKpp:
        return row.SelfKpp.str();
    case skEan:
        return row.product->EAN13.str();
    case skSalerInnKpp:
        return row.sal->sInn + row.sal->sKpp.str();
    case skSalerKpp:
        return row.sal->sKpp.str();
    case skFnsCode:
        return row.product->FNSCode.str();
    case skDeclDate:
        return DateTimeToStr(row.DeclDate);
    case skProducer:
        return row.product->prod.pId.str();
    default:
        return {};
    }
}

bool IsAsciiNoLower(std::string_view text) {
    for (unsigned char c : text)
        if (c >= 0x80 || (c >= 'a' && c <= 'z')) return false;
    return true;
}

namespace {

bool TextsSorted(const KeyedList<TDecl_Obj>& list) {
    using Item = KeyedList<TDecl_Obj>::Item;
    return std::is_sorted(list.begin(), list.end(), [](const Item& a, const Item& b) { return a.Text < b.Text; });
}

// The order of a stable sort on the texts, for mostly distinct texts: the positions sorted
// on the texts' first eight bytes packed big-endian (zero-padded, so a shorter text comes
// before its extensions), the whole texts compared only on equal prefixes, ties by
// position.
std::vector<std::uint32_t> PrefixSortedOrder(const KeyedList<TDecl_Obj>& list) {
    const std::size_t n = static_cast<std::size_t>(list.Count());
    struct Keyed {
        std::uint64_t prefix;
        std::uint32_t at;
    };
    // Megabytes for a quarter's rows, written once: on huge pages rather than faulted in
    // 4 KiB at a time (a fill's thread of its own has no heap to take them from yet).
    std::vector<Keyed, HugePageAllocator<Keyed>> keyed(n);
    for (std::size_t k = 0; k < n; ++k) {
        const std::string& t = list[static_cast<int>(k)].Text;
        std::uint64_t p = 0;
        const std::size_t len = std::min<std::size_t>(t.size(), 8);
        for (std::size_t b = 0; b < 8; ++b) p = (p << 8) | (b < len ? static_cast<unsigned char>(t[b]) : 0U);
        keyed[k] = {p, static_cast<std::uint32_t>(k)};
    }
    const auto less = [&](const Keyed& a, const Keyed& b) {
        if (a.prefix != b.prefix) return a.prefix < b.prefix;
        const int c = list[static_cast<int>(a.at)].Text.compare(list[static_cast<int>(b.at)].Text);
        return c != 0 ? c < 0 : a.at < b.at;
    };
    // By the prefixes, a byte at a time from the last (a byte every text shares is skipped),
    // each pass keeping the order of the one before: the items of one prefix stay in their
    // places' order. Those of a prefix that more than one holds are then put in the order
    // of their whole texts.
    std::array<std::array<std::uint32_t, 257>, 8> counts{};
    for (const Keyed& k : keyed)
        for (int byte = 0; byte < 8; ++byte) ++counts[static_cast<std::size_t>(byte)][((k.prefix >> (8 * byte)) & 0xFF) + 1];
    std::vector<Keyed, HugePageAllocator<Keyed>> other;
    for (int byte = 0; byte < 8; ++byte) {
        std::array<std::uint32_t, 257>& at = counts[static_cast<std::size_t>(byte)];
        if (std::find(at.begin() + 1, at.end(), static_cast<std::uint32_t>(n)) != at.end()) continue;
        for (std::size_t b = 1; b < at.size(); ++b) at[b] += at[b - 1];
        if (other.empty()) other.resize(n);
        for (const Keyed& k : keyed) other[at[(k.prefix >> (8 * byte)) & 0xFF]++] = k;
        keyed.swap(other);
    }
    for (std::size_t k = 0; k < n;) {
        std::size_t e = k + 1;
        while (e < n && keyed[e].prefix == keyed[k].prefix) ++e;
        if (e - k > 1) std::sort(keyed.begin() + static_cast<std::ptrdiff_t>(k), keyed.begin() + static_cast<std::ptrdiff_t>(e), less);
        k = e;
    }
    std::vector<std::uint32_t> order(n);
    for (std::size_t k = 0; k < n; ++k) order[k] = keyed[k].at;
    return order;
}

} // namespace

std::vector<std::uint32_t> StableTextOrder(const KeyedList<TDecl_Obj>& list) {
    if (TextsSorted(list)) return {};
    const std::size_t n = static_cast<std::size_t>(list.Count());
    std::unordered_map<std::string_view, std::uint32_t> ids;
    std::vector<std::string_view> texts;
    std::vector<std::uint32_t> idOf(n);
    for (std::size_t i = 0; i < n; ++i) {
        const auto [it, fresh] = ids.try_emplace(list[static_cast<int>(i)].Text, static_cast<std::uint32_t>(texts.size()));
        if (fresh) {
            texts.push_back(it->first);
            if (texts.size() > n / 4 + 64) return PrefixSortedOrder(list);
        }
        idOf[i] = it->second;
    }
    std::vector<std::uint32_t> order(n);
    std::vector<std::uint32_t> byText(texts.size());
    std::iota(byText.begin(), byText.end(), 0U);
    std::sort(byText.begin(), byText.end(), [&](std::uint32_t a, std::uint32_t b) { return texts[a] < texts[b]; });
    // The first place of each text's items, in text order.
    std::vector<std::uint32_t> count(texts.size(), 0);
    for (std::uint32_t id : idOf) ++count[id];
    std::vector<std::uint32_t> at(texts.size());
    std::uint32_t next = 0;
    for (std::uint32_t id : byText) {
        at[id] = next;
        next += count[id];
    }
    for (std::size_t i = 0; i < n; ++i) order[at[idOf[i]]++] = static_cast<std::uint32_t>(i);
    return order;
}

namespace {

void SortRows(int key, KeyedList<TDecl_Obj>& list, const KeyedList<TDecl_Obj>::Comparer& compare,
              std::vector<std::uint32_t>* placeOf) {
    if (placeOf) placeOf->clear();
    if (key < skPk || key > skProducer) return;
    const int n = list.Count();
    // The list's own text order compares upper-cased code points (UTF-8 byte order is
    // code point order). Keys are mostly digits; fold only when some key has a letter
    // that folding changes, and then fold each key once instead of in every comparison.
    // Whether every key is such, and whether the keys are in byte order already, is noted
    // as each is set: the keys are not visited again for it.
    bool plain = true, inOrder = true;
    for (int i = 0; i < n; ++i) {
        PrefetchRowAhead(list, i);
        const TDecl_Obj* o = list.Objects(i);
        list.SetString(i, o ? SortKeyText(key, o->Data) : std::string());
        if (compare) continue;
        const std::string& text = list.Strings(i);
        plain = plain && IsAsciiNoLower(text);
        inOrder = inOrder && (i == 0 || !(text < list.Strings(i - 1)));
    }
    if (compare) {
        list.CustomSort(compare);
        return;
    }
    auto sign = [](int r) { return r < 0 ? -1 : r > 0 ? 1 : 0; };
    if (plain) {
        // Keys are distinct but for a few new rows: straight to the sort that suits them.
        const std::vector<std::uint32_t> order =
            key == skPk ? (inOrder ? std::vector<std::uint32_t>() : PrefixSortedOrder(list))
                        : StableTextOrder(list);
        if (placeOf) {
            placeOf->resize(static_cast<std::size_t>(n));
            if (order.empty())
                std::iota(placeOf->begin(), placeOf->end(), 0U);
            else
                for (std::size_t k = 0; k < order.size(); ++k) (*placeOf)[order[k]] = static_cast<std::uint32_t>(k);
        }
        if (order.empty()) list.SetSorted(false);
        else list.Permute(order);
        return;
    }
    std::vector<std::string> folded(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) folded[static_cast<std::size_t>(i)] = text::UpperCase(list.Strings(i));
    list.CustomSort([&folded, &sign](const KeyedList<TDecl_Obj>&, int a, int b) {
        return sign(folded[static_cast<std::size_t>(a)].compare(folded[static_cast<std::size_t>(b)]));
    });
}

} // namespace

void SortSLCol(int key, KeyedList<TDecl_Obj>& list, const KeyedList<TDecl_Obj>::Comparer& compare) {
    SortRows(key, list, compare, nullptr);
}

void SortSLCol(int key, KeyedList<TDecl_Obj>& list, std::vector<std::uint32_t>& placeOf) {
    SortRows(key, list, nullptr, &placeOf);
}

int CompareDeclDateAsc(const KeyedList<TDecl_Obj>& list, int a, int b) {
    const TDecl_Obj* x = list.Objects(a);
    const TDecl_Obj* y = list.Objects(b);
    const TDateTime dx = x ? x->Data.DeclDate : 0, dy = y ? y->Data.DeclDate : 0;
    return dx < dy ? -1 : dx > dy ? 1 : 0;
}

} // namespace dh
