#pragma once
// Copies a row chosen from the reference books look-up into the register row being edited.
#include <functional>
#include <string>
#include <vector>

#include "core/GlobalConst.h"
#include "core/ProgramState.h"
#include "core/TextGrid.h"
#include "platform/db/Database.h"

namespace dh {

// Writes one register cell; the editor's own cell entry or the grid's SetCell.
using TSetRegisterCell = std::function<void(int col, const std::string& text)>;

// `result` holds the texts of the chosen row (kind 0 product: column 1 EAN13 ... 8 producer
// KPP; kind 1 supplier: 1 name, 2 INN, 3 KPP, 4 address). Returns -1 when the tab takes
// nothing of that kind, otherwise the register row's cells are written through `set`
// (read back from `reg` row `row` for the quantity) and the result tells whether the row
// already had a key (a stored row that is now edited).
int CopyReferenceChoice(TProgramState& st, db::Database& ref, const TextGrid& reg, int row, TTypeForm tab, int kind,
                        const std::vector<std::string>& result, const TSetRegisterCell& set);

} // namespace dh
