#pragma once
// The cached results of the formula cells of an Excel 97-2003 workbook, read from the
// workbook stream of its compound file (libfreexl reports formula cells as empty).
#include <string>
#include <string_view>
#include <vector>

#include "platform/workbook/Workbook.h"

namespace dh::wb::detail {

struct XlsFormulaCell {
    int Row = 0, Col = 0; // 1-based
    CellValue Value;      // a number, text or boolean; error results are left out
    std::string Format;   // a date format in the program's notation for dates, else empty
};

struct XlsFormulaSheet {
    std::string Name; // UTF-8, as the workbook names the worksheet
    std::vector<XlsFormulaCell> Cells;
};

// Reads the whole file's bytes; worksheets in the workbook's order. An encrypted workbook
// or one of another BIFF version gives no sheets. Raises WorkbookError with a short reason
// for a damaged file; never reads outside `file`.
std::vector<XlsFormulaSheet> XlsFormulaResults(std::string_view file);

} // namespace dh::wb::detail
