/*
 * Turns a picked look-up row into an ordered list of cell entries, leaving the grid untouched.
 */
#include "register/RefChoice.h"

#include "core/GlobalUtils.h"

namespace dh {

namespace {

// A result with too few columns yields empty text.
std::string At(const std::vector<std::string>& v, std::size_t i) { return i < v.size() ? v[i] : std::string(); }

} // namespace

std::vector<TRegisterEntry> ReferenceChoiceEntries(const TextGrid& reg, int row, TTypeForm tab, int kind,
                                                   const std::vector<std::string>& result) {
    const bool returnsOrWriteOff = tab == fVPok || tab == fBrak;
    const bool receipts = tab == fPrihod || tab == fVPost;
    std::vector<TRegisterEntry> out;
    if (kind == 0 && (returnsOrWriteOff || receipts)) {
        // Receipt rows carry three supplier columns before the product, so EAN13 moves from 6 to 9
        // and quantity from 8 to 11.
        const int ean = returnsOrWriteOff ? 6 : 9;
        const int qty = returnsOrWriteOff ? 8 : 11;
        out.emplace_back(ean, At(result, 1));
        if (!Empty(reg.Cell(qty, row))) out.emplace_back(qty, reg.Cell(qty, row));
    } else if (kind == 1 && receipts) {
        out.emplace_back(6, At(result, 2));
        out.emplace_back(7, At(result, 3));
    }
    return out;
}

} // namespace dh
