#pragma once
// Small helpers screens call on a TextGrid.
#include <string>

#include "core/TextGrid.h"

namespace dh {

// The text of the focused cell (real column and row) when the row lies from the first
// data row to the last row and the column from 1 to the last one; empty otherwise.
std::string GetCurrentCell(const TextGrid& grid, int col, int row);

} // namespace dh
