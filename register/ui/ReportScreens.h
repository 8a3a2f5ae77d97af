#pragma once
// The report screens of the "Отчетность" group joined to the main window.
#include "core/Desktop.h"
#include "core/FileDialogs.h"
#include "core/Messenger.h"
#include "core/ProgramState.h"

namespace dh::ui {

class TfmWork;
class TfmReplace;

// Joins the balances ("sb_Ost"), turnover ("sb_Obor") and receipts by supplier
// ("sb_Saler") screens to their navigation buttons: each is made on its first use and kept.
// Without ports of the caller's, the Qt file dialogs and desktop are used.
void RegisterReportScreens(TfmWork& work, TProgramState& state, Messenger& messenger, TfmReplace* replace,
                           FileDialogs* dialogs = nullptr, Desktop* desktop = nullptr);

// Fills the report screens that exist again from the loaded rows (after a working-year
// switch): CreateOstatki, CreateOborot, CreateSaler.
void RecreateReportScreens(TfmWork& work);

} // namespace dh::ui
