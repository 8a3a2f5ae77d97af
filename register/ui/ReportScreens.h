#pragma once
// The report screens of the "Отчетность" group joined to the main window.
#include <QWidget>
#include <functional>

#include "core/Desktop.h"
#include "core/FileDialogs.h"
#include "core/Messenger.h"
#include "core/ProgramState.h"

namespace dh::ui {

class TfmMove;
class TfmWork;
class TfmReplace;

// Joins the balances ("sb_Ost"), turnover ("sb_Obor") and receipts by supplier
// ("sb_Saler") screens to their navigation buttons: each is made on its first use and kept,
// and follows the change notice (a new working year starts it over).
// Without ports of the caller's, the Qt file dialogs and desktop are used.
void RegisterReportScreens(TfmWork& work, TProgramState& state, Messenger& messenger, TfmReplace* replace,
                           FileDialogs* dialogs = nullptr, Desktop* desktop = nullptr);

// The register editor's "Найти" (the find page on the grid shown) and "Замена" (the
// replace page: only in the cells the editor lets the user edit, each replaced cell stored,
// checked and counted as the user's edit), through the main window's dialog.
std::function<void(TfmMove&, bool replace)> EditorFindReplace(QWidget* mainWindow);

} // namespace dh::ui
