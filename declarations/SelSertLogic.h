#pragma once
// What the certificate chooser shows and does, without its widgets.
#include <string>

#include "core/GlobalConst.h"
#include "core/ProgramState.h"

namespace dh {

// The caption of a certificate's button in the chooser.
std::string SertButtonCaption(const TSert& sert);
// True when the certificate stays visible under the filter text: an empty filter, or the
// upper-cased filter occurring in its INN or its upper-cased organisation name.
bool SertPassesFilter(const TSert& sert, const std::string& filter);
// The user chose ArrSert[index]: it becomes CurSert, SertSelected is set, and a
// placeholder organisation INN takes the certificate's INN. False for a bad index.
bool ChooseSert(TProgramState& st, int index);

} // namespace dh
