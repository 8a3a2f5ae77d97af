#pragma once
// The register's screens joined to the main window, for the start-up to call.
#include <functional>

#include "core/Clock.h"
#include "core/FileDialogs.h"
#include "core/Messenger.h"
#include "core/ProgramState.h"
#include "core/TextGrid.h"

namespace dh::ui {

class TfmMove;
class TfmWork;

// Joins the register editor to the main window's "sb_MoveProduction" button, its leave
// check and its navigation lock; `setup` runs once the editor is made. `queryGrid` hands
// the grids the exchange window's request grid for the queries of unknown codes.
void RegisterMoveEditor(TfmWork& work, TProgramState& state, Messenger& messenger, const Clock& clock,
                        FileDialogs* dialogs = nullptr, std::function<void(TfmMove&)> setup = {},
                        std::function<TextGrid*()> queryGrid = {});

} // namespace dh::ui
