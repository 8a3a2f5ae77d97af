#pragma once
// The working quarter read from the organisation's settings at start and after a change of
// the working year; the switch of the working year with the reload of the register; the
// leave check of the register editor and the lock of the main window's navigation; the
// replacement of a division KPP in every register row.
#include <functional>
#include <string>

#include "core/Clock.h"
#include "core/GridColors.h"
#include "core/Messenger.h"
#include "core/OrgSettingsStore.h"
#include "core/ProgramState.h"
#include "core/Progress.h"
#include "core/TextGrid.h"
#include "platform/db/Database.h"

namespace dh {

class TMoveEditor;

// Sets CurYear to `year` (the current calendar year when `year` is not set), then CurKvart:
// the stored "Kvartal" when the stored "Year" (1 meaning the current calendar year) is
// `year` and "Kvartal" holds a quarter 1-4, otherwise the quarter of the current month;
// then CurDBeg and CurDEnd, the first and last day of that quarter. Nothing is written.
void ReadWorkingQuarter(TProgramState& st, OrgSettingsStore& settings, const Clock& clock, int year);

// What the year switch asks of the main window.
struct TYearSwitchHooks {
    // Enables or disables the main window while the new year loads.
    std::function<void(bool)> EnableMainWindow;
};

// Reads the working year's rows beside those in memory and puts them in their place (the
// views emptied first) with the old-stamp balances only when the read went through. A
// read that fails leaves the rows in memory as they were and gives false, `error` saying
// what failed.
bool ReplaceRegisterRows(TProgramState& st, db::Database& main, db::Database& ref, Progress* bar,
                         std::string& error);

// The switch of the working year to `year` (the dashboard's seYear). Runs the editor's
// leave check first (false when its save failed; nothing changed), then asks "Текущий год будет изменен.\n\rПродолжить?"; false when
// the answer was not "Да" (the caller sets the spin edit back to NowYear) and nothing
// changed. Otherwise the new year's rows are read beside the old ones; then NowYear, the
// working quarter, SLKvart and every register list are those of the new year, the
// movements are recomputed and the notice tells TChange::WorkingYear; true. A load that
// fails shows the error and leaves the old year, its rows and its quarter as they were;
// false.
bool ChangeWorkYear(TProgramState& st, OrgSettingsStore& settings, const Clock& clock, Messenger& msg,
                    db::Database& main, db::Database& ref, Progress* bar, int year, TMoveEditor* editor,
                    const TYearSwitchHooks& hooks = {});

// True when a data row carries the change mark or has the changed-row colour in cell 1.
bool RegisterGridModified(const TextGrid& grid);

// The leave check, run by every navigation button, the main window's close and the
// editor's tab change: nothing when OutOfMove is set, there is no editor or the grid
// shown holds no change; otherwise "Сохранить изменения?": "Да" saves, any other answer
// refills the tab shown from memory and unlocks the navigation. True when it asked.
// `evenOutside` asks also while another screen is shown (the year switch).
bool AskSaveRegisterChanges(TProgramState& st, TMoveEditor* editor, Messenger& msg, bool evenOutside = false);

// What the leave check did. When the user chose to save and the save failed, the step
// that asked (the close, the tab, quarter or year change, another screen) must not go
// ahead: the edits are still only in the grid, and FailedRow is the grid row whose write
// failed (-1 when it was not one row).
struct TLeaveCheck {
    bool Asked = false;
    bool SaveFailed = false;
    int FailedRow = -1;
};
TLeaveCheck RunLeaveCheck(TProgramState& st, TMoveEditor* editor, Messenger& msg, bool evenOutside = false);

// Colours of the navigation's roll-out groups, unlocked or locked.
struct TNavigationLook {
    bool Enabled = true;
    TColor GroupColor = 0;
    TColor ButtonColor = 0;
};
inline constexpr TColor clNavUnlocked = 0x00F0FFF1;
inline constexpr TColor clNavUnlockedButton = 0x00CBE2CB;
inline constexpr TColor clNavLocked = 0x00E5E5E5;
inline constexpr TColor clNavLockedButton = 0x00C0C0C0;
TNavigationLook EnableNavigation(bool value);

// SelfKPP := newKpp on every row of Declaration whose SelfKPP is oldKpp; true. Throws
// db::DbError: the caller handles it.
bool ReplaceSelfKppDB(const std::string& oldKpp, const std::string& newKpp, db::Database& db);
// The same on the rows of SLAllDecl; false when the list is empty or missing.
bool ReplaceSelfKppRows(TProgramState& st, const std::string& oldKpp, const std::string& newKpp);

} // namespace dh
