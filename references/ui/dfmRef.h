#pragma once
// The reference books screen "Справочники": products, suppliers with their licences and
// producers in use or entered here, with the card for adding, copying and editing, the
// deletes, the refresh of the usage marks and from the maker's server, and the export.
// What the other screens show of a change here follows the change notice the writes send.
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "core/Desktop.h"
#include "core/FileDialogs.h"
#include "core/Messenger.h"
#include "core/ProgramState.h"
#include "core/Progress.h"
#include "core/TextGrid.h"
#include "references/RefBooks.h"

class QAction;
class QLineEdit;
class QMenu;
class QPushButton;
class QTabWidget;

namespace dh {
class TExchangeLog;
}

namespace dh::ui {

class TGridView;
class TfmImportRefDBF;
class TfmQuery;
class TfmWork;

class TfmRef : public QWidget {
    Q_OBJECT
public:
    TfmRef(TProgramState& state, Messenger& messenger, QWidget* parent = nullptr);
    ~TfmRef() override;

    TTypeRef TypeRef = fNoneRef;

    // Shows the dashboard ("Вернуться на главную").
    std::function<void()> ShowMain;
    // The find dialog on a grid; while empty "Найти" stays disabled.
    std::function<void(TGridView& view)> OpenFind;
    // Disables (false) and enables the main window while a server refresh runs.
    std::function<void(bool)> EnableMainWindow;
    // The ports; the Qt ones unless set.
    void SetPorts(FileDialogs* dialogs, Desktop* desktop, Progress* bar);

    TextGrid& SG_Product() { return product_; }
    TextGrid& SG_Saler() { return saler_; }
    TextGrid& SG_Prod() { return producer_; }
    // The card, created on first use; SetupCard runs once it is made.
    TfmQuery& Card();
    std::function<void(TfmQuery&)> SetupCard;
    // The exchange log the product updates write to (the exchange window's); a log of
    // their own when empty or null.
    std::function<TExchangeLog*()> ExchangeLog;

    // The DBF product import screen, created on first use of "Импорт DBF";
    // SetupDbfImport runs once it is made.
    TfmImportRefDBF& DbfImport();
    std::function<void(TfmImportRefDBF&)> SetupDbfImport;

    // Refills the active page's grid with the rows whose name contains `text` (literally);
    // an empty text lists every row again. Enter in edtSearch runs it.
    void SearchActiveGrid(const std::string& text);

public slots:
    void FormShow();
    void pgc1Change(int index);
    void Button1Click();
    void btn_FindClick();
    void btn1Click();
    void btn_AddRClick();
    void btn_CopyRClick();
    void btn_EditRClick();
    void btn_RefRClick();
    void btn_ImpClick();
    void N2Click();
    void N1Click();
    void N4Click();
    void mni_RefSalClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FillGrids();
    void AfterReferenceChange();
    TextGrid* ActiveGrid();
    TGridView* ActiveView();
    int FocusedRow();

    TProgramState& st_;
    Messenger& msg_;
    TextGrid product_, saler_, proizv_, producer_;
    TGridView *SG_Product_, *SG_Saler_, *SG_Proizv_, *SG_Prod_;
    QTabWidget* pgc1_;
    QPushButton *Button1_, *btn_Find_, *btn_AddR_, *btn1_, *btn_CopyR_, *btn_EditR_, *btn_RefR_, *btn_Imp_;
    QLineEdit* edtSearch_ = nullptr;
    QMenu* pmSG_;
    QAction *N2_, *N1_, *N4_, *mni_RefSal_;
    TfmQuery* card_ = nullptr;
    TfmImportRefDBF* dbfImport_ = nullptr;
    std::unique_ptr<FileDialogs> ownDialogs_;
    std::unique_ptr<Desktop> ownDesktop_;
    FileDialogs* dialogs_;
    Desktop* desktop_;
    Progress* bar_ = nullptr;
    int mouseRow_ = -1, mouseCol_ = -1;
};

// Joins the screen to the main window's "sb_Ref" button; every showing refills it.
// `setup` runs once the screen is made.
void RegisterRefScreen(TfmWork& work, TProgramState& state, Messenger& messenger,
                       std::function<void(TfmRef&)> setup = {});

} // namespace dh::ui
