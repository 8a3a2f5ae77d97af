#pragma once
// The kept-balance percentages of the automatic expense.
#include "core/ProgramState.h"

namespace dh {

// Sets in SLProcOst ("code=percent" items) every product-kind code of the kind table to
// ProcOst11 when the kind belongs to form 11 and to ProcOst12 when it belongs to form 12;
// other items stay. SLProcOst is made when missing.
void FillProcOstList(TProgramState& st);

} // namespace dh
