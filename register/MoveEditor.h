#pragma once
// The register editor without a widget: the six tab grids and the two grids of the
// sales movement box, the counters of new, changed and deleted rows, adding,
// duplicating, deleting and undoing rows, paste, the validation of an edited cell, the
// error navigation, the toolbar state, the quarter and division switches and the save.
// The screen shows the grids and forwards the user's actions; everything it needs to
// show (labels, status panels, hint, toolbar) is asked from here.
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/Clock.h"
#include "core/GlobalConst.h"
#include "core/Messenger.h"
#include "core/OrgSettingsStore.h"
#include "core/ProgramState.h"
#include "core/Progress.h"
#include "core/TextGrid.h"
#include "platform/db/Database.h"
#include "register/AutoExpense.h"
#include "register/RegisterGrids.h"

namespace dh {

// Cell editors of the grids.
enum TCellEditor { ceNone, cePlain, ceKppList, ceDate, ceTime, ceDigits, ceDecimal };

// Toolbar buttons, in the order of TToolbarState::Enabled.
enum TToolButton {
    tbSave, tbImport, tbExport, tbFind, tbReplace, tbCopy, tbPast, tbAddR, tbDelR, tbDelAll, tbDupR,
    tbAutoRash, tbOst, tbFirstErr, tbLastErr, tbButtonCount
};
struct TToolbarState {
    std::array<bool, tbButtonCount> Enabled{};
    bool MiscVisible = false;  // btAutoRash, btnOst and the caption panel "Разное"
};

// Items of the grids' popup menu.
struct TMenuState {
    bool FromBalances = false;   // mniN14
    bool FromReference = false;  // N_Ref
    bool Filters = false;        // mniN11, mniN12
    int ReferencePage = -1;      // the chooser's page for N_Ref: 0 suppliers, 1 products
};

// The result of a save.
struct TSaveResult {
    bool Ok = true;
    int FailedRow = -1;   // grid row whose write failed
    std::string Error;    // what failed
};

// Where the editor reaches the program: the hooks are optional. What the other screens
// show follows the notice: a quarter chosen here sends TChange::WorkingQuarter, a save,
// a move and a division replacement TChange::RegisterRows.
struct TMoveEditorHooks {
    // Locks (false) or unlocks (true) the main window's navigation.
    std::function<void(bool)> EnableNavigation;
    // The exchange window's request grid, creating the window when needed; empty for none.
    std::function<TextGrid*()> CreateQueryGrid;
    // Enables or disables the main window while the save runs.
    std::function<void(bool)> EnableMainWindow;
};

class TMoveEditor {
public:
    static constexpr int kTabCount = 6;

    TMoveEditor(TProgramState& st, db::Database& main, db::Database& ref, OrgSettingsStore& settings,
                const Clock& clock, Messenger& msg, Progress* bar = nullptr);
    ~TMoveEditor();
    TMoveEditor(const TMoveEditor&) = delete;
    TMoveEditor& operator=(const TMoveEditor&) = delete;

    TMoveEditorHooks Hooks;

    // --- grids ---
    TextGrid& Grid(int tab);                    // SG_Prih, SG_Rash, SG_VPost, SG_VPok, SG_Brak, SG_Moving
    TextGrid& MovementRows() { return dvizh_; }  // SG_Dvizh
    TextGrid& MovementSums() { return sums_; }   // SG_1
    int Tab() const;                            // CurTypeForm
    TextGrid& Current() { return Grid(Tab()); }

    // --- set-up and refills ---
    void FormCreate();                 // the quarter list, division, working date, ShowDataAll
    void ShowDataAll();                // recompute, fill the five grids, snapshot
    void ShowDataGrid();               // refill the tab shown from memory, snapshot
    void ChangeTab(int tab);           // pgc1Change (the leave check runs before)
    // cbAllKvartChange: index >= 0 is the chosen entry of SLKvart; -1 keeps the quarter
    // and reloads the view (after a save or a move).
    void ChangeQuarter(int index);
    // The working quarter changed elsewhere (the dashboard, the year switch): the working
    // date follows it and the view reloads as after ChangeQuarter(-1); nothing is told.
    void FollowWorkingQuarter();
    void ChangeKpp(const std::string& kpp);  // cbKPPChange, stored under "KPP"
    const std::vector<std::string>& KppList() const;  // SLKpp
    std::vector<std::string> QuarterList() const;     // SLKvart
    TDateTime WorkDate() const { return workDate_; }
    void SetWorkDate(TDateTime d) { workDate_ = d; }
    bool ReadOnlyQuarter() const;      // entry 0: the fourth quarter of the previous year
    int QuarterIndex() const;          // the working quarter's entry of QuarterList()

    // --- editing (real rows of the current grid) ---
    bool CanEditCell(int col, int row) const;
    TCellEditor EditorType(int col) const;
    // Whether a typed text suits the column's editor (digits, decimal, date, time, KPP).
    bool AcceptsText(int col, const std::string& text) const;
    // SG_CellValidate: stores and checks an edited cell; false (nothing changed) when the
    // cell is read-only or the text does not suit its editor.
    bool SetCellText(int col, int row, const std::string& text);
    // The checks of one edited cell (the text is already in the grid or handed in).
    void CheckErrSG(int tab, TextGrid& grid, const std::string& text, int row, int col);
    int AddRow();                      // btn_AddRClick; the new real row (-1 on the moves tab)
    int DuplicateRow(int row);         // btn_DupRClick; the copy's row, -1 when refused
    int DeleteRow(int row);            // btn_DelRClick / Ctrl+Y; the row to focus next
    void DeleteAllRows();              // btn_DelAllClick
    void UndoDelete(int row);          // N1Click
    void UndoDeleteAll();              // N7Click
    bool Paste(int col, int row, const std::string& text);  // btn_PastClick
    std::string CopyCell(int col, int row) const;           // btn_CopyClick
    // btn_FirstErrClick (forward false) / btn_LastErrClick: the marked cell to focus.
    bool FindError(bool forward, int fromRow, int& col, int& row) const;
    // Filters: "Очистить" clears the column's filter, "Минусы" keeps values below 0.
    void SelectFilter(int col, const std::string& entry);
    // Whether "Замена КПП своей организ." can act on the row: a stored, enabled row of a
    // register tab that is not a move, in a quarter that can be edited, with another
    // division to go to.
    bool CanMoveRowToDivision(int row) const;
    // N8Click after the division chooser: moves the row, reloads, tells the user. Unsaved
    // work of the editor is saved first, after the user agreed; otherwise nothing happens.
    bool MoveRowToDivision(int row, const std::string& kpp);
    // The moving dialog's OK: AddMoveRows with the dialog's divisions and the working date.
    // On false nothing was written and `error` says why (the dialog shows it).
    bool AddMoves(const TextGrid& dialogGrid, const std::string& source, const std::string& recipient,
                  std::string* error = nullptr);
    // mniN14Click after the all-balances dialog: the chosen balance into the current row.
    int AddFromBalance(int row, const TMove& balance);
    // Rows read by an import appended to the grid shown (receipts or returns to supplier,
    // both in the receipts layout): each is checked into that tab's own error list,
    // marked changed and counted new; the progress bar follows. The number appended.
    int AppendImportedRows(const TRowList& rows);

    // --- automatic expense ---
    // Movements of the working quarter from the loaded rows with the sales grid's rows in
    // place of the stored sales: unsaved and edited rows count, rows marked for deletion
    // do not. The program-wide lists are left as they are.
    std::vector<TMove> CurrentMovements();
    // One new sale row per line (division, product, quantity sold) in the sales grid while
    // it is shown; the number of rows added.
    int AddExpenseRows(const std::vector<TExpenseLine>& lines);

    // Rows an import appended to the grid of `tab`: counted as new rows, the navigation
    // locked, and every tab's error count taken again from its list.
    void RowsImported(int tab, int added);

    // --- save ---
    // btn_SaveClick: WriteChanges, then the view brought in line with memory (in place for
    // a save of few inserted or deleted rows, else by a reload of the quarter).
    TSaveResult Save();
    // The save's writes in one transaction and memory after the commit, without the
    // view's update that Save does next.
    TSaveResult WriteChanges();
    bool Modified() const;             // RegisterGridModified of the tab shown

    // --- what the screen shows ---
    TToolbarState ToolbarState() const;
    TMenuState MenuState(int col) const;
    TErrLabel ErrLabel(int tab) const;
    const TGridLabel& Hint() const { return hint_; }
    // SG_SelectCell: status panels 1 and 2, the hint and (sales) the movement box.
    void SelectCell(int col, int row);
    std::string StatusPanel(int panel) const;  // 1 … 5
    std::string MovementCaption() const { return boxCaption_; }
    int CountNew() const { return countNew_; }
    int CountEdit() const { return countEdit_; }
    int CountDeleted() const;

private:
    struct Impl;
    const TextGrid& GridC(int tab) const;
    // The grid of a tab from its rows; with `deferred`, the fill's requests for the server
    // are noted there instead of queued.
    void FillTab(int tab, TDeferredQueries* deferred = nullptr);
    // The five register tabs' grids, as FillTab of each in turn makes them, and then
    // `alongside`, which must not touch the sales grid or the request grid.
    void FillTabs(const std::function<void()>& alongside);
    // The moves tab from the quarter's move rows; null walks SLAllDecl for them.
    void FillMovesTab(const std::vector<const TDecl_Obj*>* moveRows = nullptr);
    void SetCurDecl();
    bool IsMoveRow(int row) const;
    bool MarkDeleted(int row);
    bool HasUnsavedWork() const;
    // The navigation stays locked exactly while the grids hold something unsaved.
    void FollowLock();
    void ReloadAfterSave();
    // The view following the last save in place; false when it must reload instead.
    bool ViewAfterSave();
    void UndoOne(int row);

    struct TKeptRow;
    struct TKept;
    std::unique_ptr<Impl> impl_;
    std::unique_ptr<TKept> kept_;
    TextGrid dvizh_, sums_;
    TGridLabel hint_;
    std::string boxCaption_;
    int countNew_ = 0, countEdit_ = 0;
    std::array<int, 5> errCount_{};
    int selRow_ = -1;
    TDateTime workDate_ = 0;
    bool takeComputed_ = false;  // the next ShowDataAll takes the movements held
};

} // namespace dh
