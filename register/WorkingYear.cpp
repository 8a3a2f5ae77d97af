/*
 * Moves the program to another working year and keeps the register rows, the quarter and the grid
 * edits consistent on the way. ChangeWorkYear drives it: the leave check may save the editor, the
 * user confirms, ReadWorkingQuarter puts the new period into the shared program state, and
 * ReplaceRegisterRows loads by that state and swaps the lists. The period therefore has to be set
 * before the load, and is put back when the load fails. The rest replaces a division KPP in the
 * database or in the loaded rows, and picks the navigation colours.
 */
#include "register/WorkingYear.h"

#include <charconv>
#include <memory>

#include "core/WorkingPeriod.h"
#include "register/MoveEditor.h"
#include "register/Movements.h"
#include "register/RegisterLoad.h"

namespace dh {

namespace {

// Accepts only a string that is a number from end to end: "12" passes, while "", "12x" and "12 "
// do not. For "12x" `v` has already become 12 when false is returned, so a caller must not use `v`
// after a failure.
bool ToInt(const std::string& s, int& v) {
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    return !s.empty() && r.ec == std::errc() && r.ptr == s.data() + s.size();
}

} // namespace

void ReadWorkingQuarter(TProgramState& st, OrgSettingsStore& settings, const Clock& clock, int year) {
    const TDateTime now = clock.Now();
    const int calendarYear = YearOf(now);
    const int currentKvart = KvartOfMonth(MonthOf(now));

    int stored = 1;
    // The reset is needed because a failed parse may have left a partial number in `stored`.
    if (!ToInt(settings.ReadOrgSetting("Year", "1"), stored)) stored = 1;
    if (stored == 1) stored = calendarYear;

    // The year is set before the quarter's days are computed from it; a year that was
    // never set would give no valid date.
    const int workYear = year > 0 ? year : calendarYear;
    st.CurYear = static_cast<std::uint16_t>(workYear);

    int kvart = currentKvart;
    // The stored quarter belongs to the stored year only. With "Year" 1 and "Kvartal" 2 in
    // November 2024, work year 2024 gives quarter 2, while work year 2023 ignores the setting and
    // gives quarter 4, that of the current month.
    if (workYear == stored) {
        int k = 0;
        if (ToInt(settings.ReadOrgSetting("Kvartal", ""), k) && k >= 1 && k <= 4) kvart = k;
    }
    st.CurKvart = static_cast<std::uint16_t>(kvart);
    st.CurDBeg = Kvart_Beg(kvart, workYear);
    st.CurDEnd = Kvart_End(kvart, workYear);
}

bool RegisterGridModified(const TextGrid& grid) {
    // One marked row is enough, so the scan stops at the first; the last data row is included.
    for (int r = grid.FirstDataRow(); r <= grid.LastDataRow(); ++r)
        if (grid.RowChanged(r) || grid.CellColor(1, r) == clChangedRow || grid.RowColor(r) == clChangedRow)
            return true;
    return false;
}

TLeaveCheck RunLeaveCheck(TProgramState& st, TMoveEditor* editor, Messenger& msg, bool evenOutside) {
    TLeaveCheck out;
    // `evenOutside` lifts only the OutOfMove condition; without an editor there is never a
    // question.
    if ((st.OutOfMove && !evenOutside) || !editor) return out;
    if (!editor->Modified()) return out;
    // Set before the answer is known, so Asked is true for a refusal and for a failed save too.
    out.Asked = true;
    if (msg.ShowMsg("Сохранить изменения?", mkConfirm) == 1) {
        const TSaveResult r = editor->Save();
        out.SaveFailed = !r.Ok;
        out.FailedRow = r.FailedRow;
    } else {
        // Refilling the grid drops the edits the user chose not to keep. The hook is tested first
        // because calling an empty std::function throws.
        editor->ShowDataGrid();
        if (editor->Hooks.EnableNavigation) editor->Hooks.EnableNavigation(true);
    }
    return out;
}

bool AskSaveRegisterChanges(TProgramState& st, TMoveEditor* editor, Messenger& msg, bool evenOutside) {
    // SaveFailed is dropped here; a step that must stop on a failed save needs RunLeaveCheck
    // itself.
    return RunLeaveCheck(st, editor, msg, evenOutside).Asked;
}

TNavigationLook EnableNavigation(bool value) {
    TNavigationLook look;
    look.Enabled = value;
    look.GroupColor = value ? clNavUnlocked : clNavLocked;
    look.ButtonColor = value ? clNavUnlockedButton : clNavLockedButton;
    return look;
}

bool ReplaceRegisterRows(TProgramState& st, db::Database& main, db::Database& ref, Progress* bar,
                         std::string& error) {
    error.clear();
    TRowList rows(true);
    // During the load a fresh list stands in SLDeclSaler and the old one waits in `salers`. A
    // failed load swaps it back; after a good one the old list is destroyed on return, when the
    // views have already been emptied.
    auto salers = std::make_unique<KeyedList<TSaler_Obj>>(true);
    const bool ownSalers = st.SLDeclSaler != nullptr;
    if (ownSalers) st.SLDeclSaler.swap(salers);
    const bool any = LoadRegisterRows(st, main, ref, bar, [bar](const std::string& text) {
        if (bar) bar->SetText(text);
    }, rows, &error);
    // False with an empty `error` means a year without rows, not a failure: the code goes on and
    // the register becomes empty.
    if (!any && !error.empty()) {
        if (ownSalers) st.SLDeclSaler.swap(salers);
        return false;
    }
    // Views first: they point at the rows the owning lists free.
    if (st.SLOstatkiKpp) st.SLOstatkiKpp->Clear();
    for (auto* v : {st.SLPrih.get(), st.SLRash.get(), st.SLVPost.get(), st.SLVPok.get(), st.SLBrak.get(),
                    st.SLCurDecl.get()})
        if (v) v->Clear();
    if (st.SLMove) st.SLMove->Clear();
    if (st.SLOborotKpp) st.SLOborotKpp->Clear();
    if (st.SLDeclDel) st.SLDeclDel->Clear();
    if (st.SLOstOldAcz) st.SLOstOldAcz->Clear();
    if (st.SLAllDecl) st.SLAllDecl->Swap(rows);  // the rows read before go with `rows`
    LoadOstOldAcz(st, main);
    return true;
}

bool ChangeWorkYear(TProgramState& st, OrgSettingsStore& settings, const Clock& clock, Messenger& msg,
                    db::Database& main, db::Database& ref, Progress* bar, int year, TMoveEditor* editor,
                    const TYearSwitchHooks& hooks) {
    // Unsaved edits of the editor are offered for saving before the year's rows go.
    if (RunLeaveCheck(st, editor, msg, true).SaveFailed) return false;
    // The leave check has already run, so edits saved there stay saved even when the user declines
    // the switch here.
    if (msg.ShowMsg("Текущий год будет изменен.\n\rПродолжить?", mkConfirm) != 1) return false;

    // What the old year had, for a load that fails.
    struct TPeriod {
        std::uint16_t NowYear, CurKvart, CurYear;
        TDateTime CurDBeg, CurDEnd;
        int IndexKvart;
    };
    // Holds the period fields changed below. The rows need no copy, since ReplaceRegisterRows
    // leaves them alone until its read has succeeded.
    const TPeriod was{st.NowYear, st.CurKvart, st.CurYear, st.CurDBeg, st.CurDEnd, st.IndexKvart};

    // The load is given no year as an argument, only `st`, so the new period has to be in place
    // before it starts.
    st.NowYear = static_cast<std::uint16_t>(year);
    ReadWorkingQuarter(st, settings, clock, year);

    if (hooks.EnableMainWindow) hooks.EnableMainWindow(false);
    std::string error;
    bool loaded = false;
    {
        ProgressScope scope(bar, kLoadingDeclaration);
        try {
            ResolveUnknownReferences(st, ref);
        } catch (const std::exception&) {
            // The old year's rows keep what they carry; the new year's are resolved as read.
        }
        // A load that fails leaves the old year as it was.
        loaded = ReplaceRegisterRows(st, main, ref, bar, error);
        if (loaded) {
            BuildQuarterList(st, clock);
            int index = st.SLKvart->IndexOf(QuarterCaption(st.CurKvart, st.NowYear));
            // A quarter missing from the list falls back to the last entry. With an empty list
            // Count() - 1 is -1, which the next lines turn into an empty caption instead of an
            // access out of range.
            if (index < 0) index = st.SLKvart->Count() - 1;
            st.IndexKvart = index;
            const std::string caption = index >= 0 ? st.SLKvart->Strings(index) : std::string();
            SetWorkingQuarter(st, clock, settings, caption,
                              [&st](TDateTime b, TDateTime e) { RecomputeMovements(st, b, e); });
        }
    }
    // Runs for both outcomes, and before the error message, so the main window is usable again
    // when that is shown.
    if (hooks.EnableMainWindow) hooks.EnableMainWindow(true);
    // Going from 2023 to 2024 with a failed load puts every saved field back to 2023, which then
    // matches the rows still in memory.
    if (!loaded) {
        st.NowYear = was.NowYear;
        st.CurKvart = was.CurKvart;
        st.CurYear = was.CurYear;
        st.CurDBeg = was.CurDBeg;
        st.CurDEnd = was.CurDEnd;
        st.IndexKvart = was.IndexKvart;
        msg.ShowMsg("Данные за " + std::to_string(year) + " год не загружены, работа продолжается с " +
                        std::to_string(was.NowYear) + " годом.\n\r" + error,
                    mkError);
        return false;
    }
    // Sent last, so whoever reacts to it finds the new rows, quarter and movements in place. No
    // path that returns false gets here.
    st.Notice.Send(TChange::WorkingYear);
    return true;
}

// Changes the table only; rows already loaded keep the old KPP until ReplaceSelfKppRows is run.
// True is returned even if no row matched.
bool ReplaceSelfKppDB(const std::string& oldKpp, const std::string& newKpp, db::Database& db) {
    db::Statement q(db, "UPDATE Declaration SET SelfKPP = :New WHERE SelfKPP = :Old");
    q.Bind(":New", newKpp).Bind(":Old", oldKpp).Exec();
    return true;
}

bool ReplaceSelfKppRows(TProgramState& st, const std::string& oldKpp, const std::string& newKpp) {
    if (!st.SLAllDecl || st.SLAllDecl->Empty()) return false;
    // Entries without an object are skipped. The result tells that there were rows to look
    // through, not that one was changed.
    for (auto& it : *st.SLAllDecl)
        if (it.Object && it.Object->Data.SelfKpp == oldKpp) it.Object->Data.SelfKpp = newKpp;
    return true;
}

} // namespace dh
