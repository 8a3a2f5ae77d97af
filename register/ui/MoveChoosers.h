#pragma once
// The reference books' choosers in the register editor: the division chooser of the move
// to another division and the look-up behind "Добавить из справочника".
#include "core/ProgramState.h"

namespace dh::ui {

class TfmMove;

// Sets the editor's ChooseKpp and ReferenceChooser hooks.
void SetReferenceChoosers(TfmMove& editor, TProgramState& state);

} // namespace dh::ui
