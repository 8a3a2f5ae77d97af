/*
 * Bounds-checks a cell position before reading its text; anything outside yields an empty string.
 */
#include "core/GridHelpers.h"

namespace dh {

std::string GetCurrentCell(const TextGrid& grid, int col, int row) {
    if (row < grid.FixedRows() || row >= grid.RowCount() || col < 1 || col >= grid.ColCount()) return {};
    return grid.Cell(col, row);
}

} // namespace dh
