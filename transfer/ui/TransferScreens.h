#pragma once
// The journal ("sb_journ") and statistics ("sb_Statictic") screens joined to the main
// window: each is made on its first use and kept, and takes a new working year's quarters
// from the change notice.
#include "core/Clock.h"
#include "core/Desktop.h"
#include "core/FileDialogs.h"
#include "core/Messenger.h"
#include "core/ProgramState.h"

namespace dh::ui {

class TfmWork;

// Without ports of the caller's, the Qt file dialogs and desktop are used.
void RegisterJournalAndStatistics(TfmWork& work, TProgramState& state, Messenger& messenger, const Clock& clock,
                                  FileDialogs* dialogs = nullptr, Desktop* desktop = nullptr);

} // namespace dh::ui
