#pragma once
// KeyedList: a list of texts, each with an optional object and an integer tag, kept in
// insertion order or sorted; duplicates allowed. An owning list deletes its objects when
// items go; a view (not owning) deletes nothing. Look-ups by text ignore letter case,
// Cyrillic included.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/HugePages.h"
#include "platform/text/Text.h"

namespace dh {

struct TNoObject {};

template <class T = TNoObject>
class KeyedList {
public:
    struct Item {
        std::string Text;
        T* Object = nullptr;
        std::int64_t Tag = 0;  // the integer carried as an item's object by some lists
    };
    // A list of a million register rows fills its items on huge pages.
    using Items = std::vector<Item, HugePageAllocator<Item>>;
    // Comparer for CustomSort: the list and two item indexes -> -1, 0, 1.
    using Comparer = std::function<int(const KeyedList&, int, int)>;

    explicit KeyedList(bool ownsObjects = false) : owns_(ownsObjects) {}
    ~KeyedList() { Clear(); }
    KeyedList(const KeyedList&) = delete;
    KeyedList& operator=(const KeyedList&) = delete;

    bool OwnsObjects() const { return owns_; }
    void SetOwnsObjects(bool owns) { owns_ = owns; }

    int Count() const { return static_cast<int>(items_.size()); }
    bool Empty() const { return items_.empty(); }

    const Item& operator[](int i) const { return items_.at(static_cast<std::size_t>(i)); }
    Item& operator[](int i) { return items_.at(static_cast<std::size_t>(i)); }
    const std::string& Strings(int i) const { return (*this)[i].Text; }
    void SetString(int i, std::string text) { (*this)[i].Text = std::move(text); }
    T* Objects(int i) const { return (*this)[i].Object; }
    void SetObject(int i, T* obj) { (*this)[i].Object = obj; }
    std::int64_t Tags(int i) const { return (*this)[i].Tag; }

    // Adds at the end, or at the sorted position when the list is sorted. Returns the index.
    int Add(std::string text, T* obj = nullptr, std::int64_t tag = 0) {
        int at = Count();
        if (sorted_) {
            auto it = std::upper_bound(items_.begin(), items_.end(), text, [](const std::string& t, const Item& it2) {
                return text::CompareText(t, it2.Text) < 0;
            });
            at = static_cast<int>(it - items_.begin());
        }
        items_.insert(items_.begin() + at, Item{std::move(text), obj, tag});
        return at;
    }
    int AddTag(std::string text, std::int64_t tag) { return Add(std::move(text), nullptr, tag); }
    void Insert(int i, std::string text, T* obj = nullptr, std::int64_t tag = 0) {
        items_.insert(items_.begin() + i, Item{std::move(text), obj, tag});
    }

    // Removes one item; an owning list deletes its object.
    void Delete(int i) {
        Item& it = (*this)[i];
        if (owns_) delete it.Object;
        items_.erase(items_.begin() + i);
    }
    // Removes one item without deleting its object, which is returned.
    T* Extract(int i) {
        T* obj = (*this)[i].Object;
        items_.erase(items_.begin() + i);
        return obj;
    }
    // Empties the list; an owning list deletes its objects, a view does not.
    void Clear() {
        if (owns_)
            for (auto it = items_.rbegin(); it != items_.rend(); ++it) delete it->Object;
        items_.clear();
    }
    // Frees every object (whatever the ownership) from the last item to the first and
    // empties the list.
    void FreeObjectsAndClear() {
        for (auto it = items_.rbegin(); it != items_.rend(); ++it) {
            delete it->Object;
            it->Object = nullptr;
        }
        items_.clear();
    }

    // First index whose text equals `text` ignoring case; -1 when absent.
    int IndexOf(std::string_view text) const {
        if (sorted_) {
            int i;
            return Find(text, i) ? i : -1;
        }
        for (int i = 0; i < Count(); ++i)
            if (text::SameText(items_[static_cast<std::size_t>(i)].Text, text)) return i;
        return -1;
    }
    int IndexOfObject(const T* obj) const {
        for (int i = 0; i < Count(); ++i)
            if (items_[static_cast<std::size_t>(i)].Object == obj) return i;
        return -1;
    }
    int IndexOfTag(std::int64_t tag) const {
        for (int i = 0; i < Count(); ++i)
            if (items_[static_cast<std::size_t>(i)].Tag == tag) return i;
        return -1;
    }

    // Binary search of a sorted list: true when found; `index` is the first match or the
    // insertion point.
    bool Find(std::string_view text, int& index) const {
        auto it = std::lower_bound(items_.begin(), items_.end(), text, [](const Item& a, std::string_view t) {
            return text::CompareText(a.Text, t) < 0;
        });
        index = static_cast<int>(it - items_.begin());
        return it != items_.end() && text::CompareText(it->Text, text) == 0;
    }

    bool Sorted() const { return sorted_; }
    void SetSorted(bool sorted) {
        if (sorted && !sorted_) Sort();
        sorted_ = sorted;
    }
    // Stable sort by text ignoring case.
    void Sort() {
        const auto less = [](const Item& a, const Item& b) { return text::CompareText(a.Text, b.Text) < 0; };
        // A list just put in this order by its keys (SortSLCol, then marked sorted) costs one
        // pass instead of a sort's allocation and moves.
        if (!std::is_sorted(items_.begin(), items_.end(), less)) std::stable_sort(items_.begin(), items_.end(), less);
    }
    void CustomSort(const Comparer& cmp) {
        // Sort a permutation so the comparer sees the list as it was.
        std::vector<int> order(items_.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return cmp(*this, a, b) < 0; });
        Items sortedItems;
        sortedItems.reserve(items_.size());
        for (int i : order) sortedItems.push_back(std::move(items_[static_cast<std::size_t>(i)]));
        items_ = std::move(sortedItems);
        sorted_ = false;
    }
    // Stable sort by `less` on two items, for a comparison that needs no positions: it
    // moves the items themselves instead of sorting a permutation through a std::function.
    template <class Less>
    void StableSortItems(Less less) {
        // A list already in order (sorted again after an edit elsewhere) costs one pass.
        if (!std::is_sorted(items_.begin(), items_.end(), less)) std::stable_sort(items_.begin(), items_.end(), less);
        sorted_ = false;
    }
    // Puts the items in the order given: item i becomes the item that was at order[i];
    // `order` holds every index once.
    void Permute(const std::vector<std::uint32_t>& order) {
        const std::size_t n = order.size();
        std::vector<bool> placed(n, false);
        bool rearrangement = n == items_.size();
        for (std::size_t k = 0; k < n && rearrangement; ++k) {
            rearrangement = order[k] < n && !placed[order[k]];
            if (rearrangement) placed[order[k]] = true;
        }
        if (!rearrangement) {
            // Not every item once: a new list of the items named.
            Items out;
            out.reserve(n);
            for (std::size_t k = 0; k < n; ++k) out.push_back(std::move(items_.at(order[k])));
            items_ = std::move(out);
            sorted_ = false;
            return;
        }
        // In place, cycle by cycle: a list of a quarter's rows is megabytes that a copy
        // would take fresh.
        // A cycle visits the items in no order memory knows: the item a few steps on along
        // the cycle is asked for while this one moves.
        placed.assign(n, false);
        for (std::size_t start = 0; start < n; ++start) {
            if (placed[start]) continue;
            Item held = std::move(items_[start]);
            std::size_t j = start;
            std::size_t ahead = start;
            for (int k = 0; k < 8; ++k) ahead = order[ahead];
            for (;;) {
                placed[j] = true;
                __builtin_prefetch(&items_[ahead]);
                __builtin_prefetch(reinterpret_cast<const char*>(&items_[ahead]) + sizeof(Item) - 1);
                ahead = order[ahead];
                const std::size_t from = order[j];
                if (from == start) {
                    items_[j] = std::move(held);
                    break;
                }
                items_[j] = std::move(items_[from]);
                j = from;
            }
        }
        sorted_ = false;
    }
    void Exchange(int i, int j) { std::swap((*this)[i], (*this)[j]); }

    // "name=value" items.
    std::string Names(int i) const {
        const std::string& s = Strings(i);
        auto p = s.find('=');
        return p == std::string::npos ? std::string() : s.substr(0, p);
    }
    std::string ValueFromIndex(int i) const {
        const std::string& s = Strings(i);
        auto p = s.find('=');
        return p == std::string::npos ? std::string() : s.substr(p + 1);
    }
    int IndexOfName(std::string_view name) const {
        for (int i = 0; i < Count(); ++i) {
            const std::string& s = items_[static_cast<std::size_t>(i)].Text;
            auto p = s.find('=');
            if (p != std::string::npos && text::SameText(std::string_view(s).substr(0, p), name)) return i;
        }
        return -1;
    }
    std::string Values(std::string_view name) const {
        int i = IndexOfName(name);
        return i < 0 ? std::string() : ValueFromIndex(i);
    }

    std::vector<std::string> Texts() const {
        std::vector<std::string> out;
        out.reserve(items_.size());
        for (const Item& it : items_) out.push_back(it.Text);
        return out;
    }

    // Fills the list anew over its old items, whose texts keep their storage: a list of
    // texts too long to be held in place, refilled with texts as long, allocates none.
    // The old objects go first, from the last item to the first (deleted when the list owns
    // them or `freeObjects` asks, as ClearSL does); while the refill lives, the old items
    // not written over yet wait after the new ones without objects, and when it ends they
    // go. Nothing else may add to or take from the list meanwhile. A sorted list is emptied
    // first and filled by Add.
    class Refill {
    public:
        Refill(KeyedList& list, bool freeObjects) : list_(list), inPlace_(!list.sorted_) {
            const bool free = freeObjects || list_.owns_;
            for (auto it = list_.items_.rbegin(); it != list_.items_.rend(); ++it) {
                if (free) delete it->Object;
                it->Object = nullptr;
            }
            if (!inPlace_) list_.items_.clear();
        }
        ~Refill() {
            if (inPlace_ && used_ < list_.items_.size())
                list_.items_.erase(list_.items_.begin() + static_cast<std::ptrdiff_t>(used_), list_.items_.end());
        }
        Refill(const Refill&) = delete;
        Refill& operator=(const Refill&) = delete;

        // Adds the text `a` followed by `b` (texts of another list or none) with `obj`.
        void Add(std::string_view a, std::string_view b, T* obj) {
            if (!inPlace_) {
                std::string text;
                text.reserve(a.size() + b.size());
                list_.Add(std::move(text.append(a).append(b)), obj);
                return;
            }
            if (used_ == list_.items_.size()) list_.items_.emplace_back();
            Item& item = list_.items_[used_++];
            item.Text.reserve(a.size() + b.size());
            item.Text.assign(a).append(b);
            item.Object = obj;
            item.Tag = 0;
        }
        void Add(std::string_view text, T* obj) { Add(text, {}, obj); }
        // Room for `n` items in all.
        void Reserve(int n) { list_.Reserve(n); }

    private:
        KeyedList& list_;
        bool inPlace_;
        std::size_t used_ = 0;
    };

    auto begin() { return items_.begin(); }
    auto end() { return items_.end(); }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }
    void Reserve(int n) { items_.reserve(static_cast<std::size_t>(n)); }
    // Gives the pages of the room reserved beyond the items back to the system (a list of a
    // million rows' room lies on pages of its own): they are faulted in again as items come.
    void ReleaseUnusedRoom() {
        ReleaseUnusedHugeAware(items_.data(), items_.size() * sizeof(Item), items_.capacity() * sizeof(Item));
    }
    // Trades items, ownership and order with `other`.
    void Swap(KeyedList& other) noexcept {
        items_.swap(other.items_);
        std::swap(owns_, other.owns_);
        std::swap(sorted_, other.sorted_);
    }

private:
    Items items_;
    bool owns_ = false;
    bool sorted_ = false;
};

using TStringList = KeyedList<TNoObject>;

// Frees the object of each item and deletes the item, from the last to the first.
// The list stays allocated and empty.
template <class T>
void ClearSL(KeyedList<T>* list) {
    if (list && list->Count() > 0) list->FreeObjectsAndClear();
}
template <class T>
void ClearSL(KeyedList<T>& list) { ClearSL(&list); }

// When the list exists: ClearSL, then the list itself is freed.
template <class P>
void FreeStringList(P& list) {
    if (list) {
        ClearSL(list.get());
        list.reset();
    }
}

} // namespace dh
