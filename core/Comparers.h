#pragma once
// Comparers for KeyedList::CustomSort: the list and two item indexes -> -1, 0, 1.
#include "core/Conversions.h"
#include "core/DateTime.h"
#include "core/KeyedList.h"

namespace dh {
namespace detail {

// An item's text as a number; a text that is no number counts as 0.
inline long double ItemNumber(const std::string &s) {
    long double v = 0;
    return TryStrToFloatAny(s, v) ? v : 0;
}

template <class V> int Sign3(const V &a, const V &b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

} // namespace detail

template <class T> int CompNumAsc(const KeyedList<T> &list, int i, int j) {
    return detail::Sign3(detail::ItemNumber(list.Strings(i)), detail::ItemNumber(list.Strings(j)));
}

template <class T> int CompNumDesc(const KeyedList<T> &list, int i, int j) {
    return -CompNumAsc(list, i, j);
}

// Items read as date-times; a text that is no date raises std::invalid_argument.
template <class T> int CompDateAsc(const KeyedList<T> &list, int i, int j) {
    return detail::Sign3(StrToDateTime(list.Strings(i)), StrToDateTime(list.Strings(j)));
}

template <class T> int CompDateDesc(const KeyedList<T> &list, int i, int j) {
    return -CompDateAsc(list, i, j);
}

// By the integer each item carries (its Tag).
template <class T> int CompObjAsc(const KeyedList<T> &list, int i, int j) {
    return detail::Sign3(list.Tags(i), list.Tags(j));
}

} // namespace dh
