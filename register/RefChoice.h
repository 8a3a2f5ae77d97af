#pragma once
// What a row chosen from the reference books look-up enters into the register row being
// edited: the codes the user would otherwise type (the EAN13, or the supplier's INN and
// KPP), so that the editor fills the rest of the row and checks it exactly as after typing.
#include <string>
#include <utility>
#include <vector>

#include "core/GlobalConst.h"
#include "core/TextGrid.h"

namespace dh {

// One cell to enter: real column and text.
using TRegisterEntry = std::pair<int, std::string>;

// `result` holds the texts of the chosen row (kind 0 product: column 1 EAN13 ... 8 producer
// KPP; kind 1 supplier: 1 name, 2 INN, 3 KPP, 4 address). A product gives its EAN13 and,
// when the row has a quantity, that quantity again so that the decalitres follow the new
// volume; a supplier (receipts and returns to supplier only) its INN, then its KPP.
// Nothing for a tab that takes no such row (sales, moves, suppliers on returns from buyers
// and write-offs).
std::vector<TRegisterEntry> ReferenceChoiceEntries(const TextGrid& reg, int row, TTypeForm tab, int kind,
                                                   const std::vector<std::string>& result);

} // namespace dh
