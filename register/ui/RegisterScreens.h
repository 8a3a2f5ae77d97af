#pragma once
// The register's screens joined to the main window, for the start-up to call.
#include "core/Clock.h"
#include "core/FileDialogs.h"
#include "core/Messenger.h"
#include "core/ProgramState.h"

namespace dh::ui {

class TfmWork;

// Joins the register editor to the main window's "sb_MoveProduction" button, its leave
// check and its navigation lock.
void RegisterMoveEditor(TfmWork& work, TProgramState& state, Messenger& messenger, const Clock& clock,
                        FileDialogs* dialogs = nullptr);

} // namespace dh::ui
