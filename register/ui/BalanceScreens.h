#pragma once
// The balance dialogs joined to the screens that open them: the automatic expense and the
// kept percentages to the register editor, the opening-balance correction to whoever asks
// (the dashboard's "Корректировка остатков").
#include <QDialog>
#include <functional>

#include "core/Desktop.h"
#include "core/FileDialogs.h"
#include "core/Messenger.h"
#include "core/ProgramState.h"

namespace dh::ui {

class TfmMove;
class TfmCorOst;

// Sets the editor's AutoExpense (TfmAutoRash) and PercentOfBalance (TfmProcent) hooks;
// each dialog is made once, owned by the editor, and run through the editor's RunDialog.
// With a messenger the balance template buttons of the manual balances work, through
// `dialogs` (the Qt file dialogs without) and `desktop` (the Qt desktop without).
void JoinBalanceDialogs(TfmMove& editor, TProgramState& state, Messenger* messenger = nullptr,
                        FileDialogs* dialogs = nullptr, Desktop* desktop = nullptr);

// Shows TfmCorOst modally, made once as a child of `owner`: the dialog selects the quarter
// `quarter` gives (an entry of SLKvart) and runs `closed` when it closes. `run` runs it
// (exec() when empty). False when a database is not open.
bool OpenBalanceCorrection(QWidget& owner, TProgramState& state, Messenger& messenger, std::function<int()> quarter,
                           std::function<void()> closed, const std::function<int(QDialog&)>& run = {});

} // namespace dh::ui
