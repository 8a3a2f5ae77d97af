#pragma once
// The declaration screen: the quarter, the form, primary or correction, the run that
// writes, signs and encrypts the declaration, the signing of an existing file, and the
// printable form in four grids with its workbook. The chosen quarter is the screen's own:
// its movements are computed into the screen's lists, never into the program-wide ones.
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <string>

#include "core/Clock.h"
#include "core/Desktop.h"
#include "core/FileDialogs.h"
#include "core/Messenger.h"
#include "core/ProgramState.h"
#include "declarations/DeclPeriod.h"
#include "declarations/DeclRun.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QTableView;
class QTimer;

namespace dh {

namespace ui {
class TfmWork;
class TGridModel;
}

class TDeclPrintForm;
class TfmCombination;


class TfmDecl : public QWidget {
    Q_OBJECT
public:
    // `dialogs` and `desktop` may be null: the screen then uses the Qt ones. `uploader`
    // keeps the server copies; null stores none.
    TfmDecl(TProgramState& st, Messenger& msg, const Clock& clock, FileDialogs* dialogs = nullptr,
            Desktop* desktop = nullptr, TDeclUploader* uploader = nullptr, QWidget* parent = nullptr);
    ~TfmDecl() override;

    // The dashboard ("Вернуться на главную" and a register with errors).
    std::function<void()> ShowMain;
    // The organisation card (requisites missing).
    std::function<void()> ShowOrgCard;
    // Runs the merge dialog; QDialog::exec by default, replaced by tests.
    std::function<void(TfmCombination&)> RunCombination;

    const TDeclPeriod& Period() const { return period_; }
    const TDeclPrintForm& PrintForm() const { return *print_; }
    // The file the last run wrote (empty when none).
    const std::string& LastFile() const { return lastFile_; }

    // Refills the quarter list: the working year changed.
    void CreateDecl();
    bool IsOrgDataIncomplete(bool& orgMissing, bool& kppMissing) const;
    bool CheckDeclRequisites();
    bool CheckMoveErrors();
    void AddTToXml(tToXml& src, const std::string& path) const;

public slots:
    void FormCreate();
    void FormShow();
    void FormDestroy();
    void cbAllKvartChange();
    void f11Click();
    void f12Click();
    void rb1Click();
    void rbKorClick();
    void tmr1Timer();
    void Button1Click();
    void FSRARClick();
    void FSRARMouseEnter();
    void FSRARMouseLeave();
    void SpeedButton1Click();
    void btn_printClick();
    void btn_excelClick();
    void btn1Click();
    void btn_declClick();

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // `groups`, when given, receives the rows' groups of forms 11 and 12 made for table 1.
    // `groups` and `collected`, when given, receive what the fill worked out for the run
    // (DeclaredMoves).
    void FillPrint(std::array<std::shared_ptr<const tForm7_8::RowGroups>, 2>* groups = nullptr,
                   TDeclCollected* collected = nullptr);
    void RefreshGrids();
    std::string StartFolder() const;

    TProgramState& st_;
    Messenger& msg_;
    const Clock& clock_;
    std::unique_ptr<FileDialogs> ownDialogs_;
    std::unique_ptr<Desktop> ownDesktop_;
    FileDialogs& dialogs_;
    Desktop& desktop_;
    TDeclUploader* uploader_;

    TDeclPeriod period_;
    std::unique_ptr<TDeclPrintForm> print_;
    std::string lastFile_;
    TfmCombination* fmCombination_ = nullptr;  // made on first use, owned as a child

    QLabel *lbTitle_, *FSRAR_;
    QPushButton *Button1_, *btn_decl_, *btn_print_, *btn_excel_, *SpeedButton1_, *btn1_;
    QRadioButton *rb1_, *rbKor_, *rb2_, *rbf43_, *f11_, *f12_;
    QSpinBox* seKor_;
    QComboBox* cbAllKvart_;
    QCheckBox *chk_1C_, *chk_declTL_;
    QTabWidget* pcPrint_;
    std::array<QTableView*, 4> grids_{};
    std::array<ui::TGridModel*, 4> models_{};
    QPlainTextEdit* memoErr_;
    QTimer* tmr1_;
};

// Joins the screen to the main window's "sb_Decl" button; null ports are the Qt ones.
void RegisterDeclScreen(ui::TfmWork& work, TProgramState& st, Messenger& msg, const Clock& clock,
                        TDeclUploader* uploader, FileDialogs* dialogs = nullptr, Desktop* desktop = nullptr);

} // namespace dh
