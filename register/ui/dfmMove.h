#pragma once
// The register editor "Движение продукции": one tab per row kind with its grid, the
// toolbar that moves onto the tab shown, the quarter, division and working-date choosers,
// the status bar, the hint label and the sales movement box. The widget only shows the
// grids of its TMoveEditor and forwards what the user does; every rule sits there.
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/Clock.h"
#include "core/FileDialogs.h"
#include "core/Messenger.h"
#include "core/OrgSettingsStore.h"
#include "core/ProgramState.h"
#include "core/Progress.h"
#include "platform/db/Database.h"
#include "register/MoveEditor.h"
#include "register/ui/RegisterScreens.h"

class QAction;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QMenu;
class QStatusBar;
class QTabWidget;
class QToolButton;
class QVBoxLayout;

namespace dh::ui {

class TGridView;
class TCellEditorDelegate;
class TfmMoving;
class TfmAllOst;

class TfmMove : public QWidget {
    Q_OBJECT
public:
    TfmMove(TProgramState& state, db::Database& main, db::Database& ref, Messenger& messenger, const Clock& clock,
            TMoveEditorHooks hooks = {}, FileDialogs* dialogs = nullptr, Progress* bar = nullptr,
            QWidget* parent = nullptr);
    ~TfmMove() override;

    TMoveEditor& Editor() { return *editor_; }
    TGridView* View(int tab) const { return views_[static_cast<std::size_t>(tab)]; }
    TGridView* CurrentView() const;
    QString PanelText(int panel) const;  // status bar panels 1 … 5

    // "Вернуться на главную".
    std::function<void()> ShowMain;
    // Screens and dialogs of other libraries, set by whoever makes the editor. A toolbar
    // button or menu item whose hook is empty stays disabled.
    std::function<void(TfmMove&, bool replace)> FindReplace;  // btn_Find / btn_Replace
    std::function<void(TfmMove&)> AutoExpense;                 // btAutoRash
    std::function<void(TfmMove&)> PercentOfBalance;            // btnOst
    std::function<bool(TfmMove&, int page)> ReferenceChooser;  // N_Ref
    std::function<void(TfmMove&)> Import;                    // btn_Import (DBF, XLS, XML)
    // Runs a modal dialog; exec() by default, replaced by tests.
    std::function<int(QDialog&)> RunDialog;
    // The division chooser of "Замена КПП своей организ."; true with the chosen KPP.
    std::function<bool(const std::string& current, std::string& chosen)> ChooseKpp;

    // Applies the hooks' presence to the buttons (call after setting them).
    void ApplyToolbarState();
    // A cell written by the find and replace dialog: stored, checked and counted as the
    // user's own edit of it; false when the editor refuses the text.
    bool ReplaceCell(int col, int row, const std::string& text);

    // For the dashboard: shows tab `tab` as a click on it does (the tab-change handler
    // runs); takes quarter `index` chosen there and reloads the grids; fills the quarter
    // combo again from SLKvart after a change of the working year.
    void SelectTab(int tab);
    void SelectQuarter(int index);
    void LoadQuarterList(int index);
    // cbKPP from SLKpp with SelKpp selected (the main division when SelKpp left the list).
    void FillKppList();
    // Focus on the first column of the last data row (after an import).
    void FocusLastDataRow();
    // After a save that failed outside the toolbar (the leave check): the labels again and
    // the focus on the row whose write failed.
    void ShowFailedRow(int row);

public slots:
    void FormCreate();
    void FormShow();
    void ShowDataAll();
    void ShowDataGrid();
    // The leave check of the tab shown; false when its save failed (the tab stays).
    bool pgc1Changing();
    void pgc1Change(int index);
    void cbAllKvartChange(int index);
    void cbKPPChange(int index);
    void dtp_WorkDateChange();
    void btn_SaveClick();
    void btn_ImportClick();
    void btn_ExportClick();
    void btn_FindClick();
    void btn_ReplaceClick();
    void btn_CopyClick();
    void btn_PastClick();
    void btn_AddRClick();
    void btn_DelRClick();
    void btn_DelAllClick();
    void btn_DupRClick();
    void btAutoRashClick();
    void btnOstClick();
    void btn_FirstErrClick();
    void btn_LastErrClick();
    void N1Click();
    void N7Click();
    void N2Click();
    void N3Click();
    void N_RefClick();
    void mniN11Click();
    void mniN12Click();
    void mniN13Click();
    void mniN14Click();
    void N8Click();
    void pmRefPopup();
    void Button1Click();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* e) override;

private:
    void BuildTop(QVBoxLayout* root);
    void BuildToolbar();
    void BuildTabs(QVBoxLayout* root);
    void BuildMenu();
    QToolButton* AddButton(QWidget* group, const char* name, const char* caption, const char* hint,
                           void (TfmMove::*slot)());
    void ShowLabels();
    void ShowStatus();
    void SG_SelectCell(int col, int row);
    void SG_MouseDown(int col, int row);
    bool SG_CellValidate(int col, int row, const std::string& text);
    bool SG_KeyDown(int key, Qt::KeyboardModifiers mods);
    void FocusCell(int col, int row);
    void FocusFirstDataCell();
    // After a refill the status, hint and movement box show the selected row of the new
    // rows (the first one when the selection went with the old rows).
    void FollowSelection();
    void AfterEdit();
    void DeleteCurrentRow();
    void GotoError(bool forward);
    void MoveToolbarTo(int tab);

    TProgramState& st_;
    Messenger& msg_;
    FileDialogs* dialogs_;
    Progress* bar_;
    std::unique_ptr<OrgSettingsStore> settings_;
    std::unique_ptr<TMoveEditor> editor_;

    QComboBox* cbKPP_ = nullptr;
    QDateEdit* dtp_WorkDate_ = nullptr;
    QComboBox* cbAllKvart_ = nullptr;
    QWidget* pnl_Decl_ = nullptr;
    QTabWidget* pgc1_ = nullptr;
    std::array<QWidget*, TMoveEditor::kTabCount> pages_{};
    std::array<QVBoxLayout*, TMoveEditor::kTabCount> pageLayouts_{};
    std::array<TGridView*, TMoveEditor::kTabCount> views_{};
    std::array<QLabel*, TMoveEditor::kTabCount> errLabels_{};
    std::array<QToolButton*, tbButtonCount> buttons_{};
    std::vector<std::pair<QLabel*, std::vector<QToolButton*>>> captions_;
    QLabel* capMisc_ = nullptr;
    QLabel* lblRowErrPrih_ = nullptr;
    QGroupBox* GB_1_ = nullptr;
    TGridView* SG_Dvizh_ = nullptr;
    TGridView* SG_1_ = nullptr;
    QStatusBar* sb_ = nullptr;
    std::array<QLabel*, 6> panels_{};
    QMenu* pmRef_ = nullptr;
    QAction *mniN11_ = nullptr, *mniN12_ = nullptr, *mniN13_ = nullptr, *N_Ref_ = nullptr, *mniN14_ = nullptr,
            *N3_ = nullptr, *N2_ = nullptr, *N1_ = nullptr, *N7_ = nullptr, *N8_ = nullptr;
    TfmMoving* fmMoving_ = nullptr;
    TfmAllOst* fmAllOst_ = nullptr;
    int clickCol_ = -1, clickRow_ = -1;
    int refPage_ = -1;
    bool filling_ = false;
    std::uint64_t selections_ = 0;  // SG_SelectCell's runs, for FocusCell
    bool closing_ = false;
};


} // namespace dh::ui
