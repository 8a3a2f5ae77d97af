#pragma once
// "Импорт справочника поставщика": a supplier's product DBF compared with the reference
// table. New products are listed on the first page with their missing or invalid values
// marked, to be completed through the choosers or in place and sent to the maker's
// exchange server as add requests; products whose volume or kind differ are listed on
// the second page, to be refreshed from the server.
#include <QDialog>
#include <functional>
#include <memory>
#include <string>

#include "core/FileDialogs.h"
#include "core/Messenger.h"
#include "core/ProgramState.h"
#include "core/Progress.h"
#include "core/TextGrid.h"

class QLineEdit;
class QPushButton;
class QTabWidget;

namespace dh {
class TExchangeLog;
}

namespace dh::ui {

class TGridView;

class TfmImportRefDBF : public QDialog {
    Q_OBJECT
public:
    TfmImportRefDBF(TProgramState& state, Messenger& messenger, QWidget* parent = nullptr);
    ~TfmImportRefDBF() override;

    // The file the screen imports; shown in le_FileName and loaded on show.
    std::string FileName;

    TextGrid& SG_New() { return new_; }
    TextGrid& SG_Cur() { return cur_; }
    TGridView* NewView() const { return SG_New_; }

    // The ports; the Qt ones unless set.
    void SetPorts(FileDialogs* dialogs, Progress* bar);
    // The exchange window's request grid (a grid of the screen's own when empty or null).
    std::function<TextGrid*()> QueryGrid;
    // Sends the request in a row of that grid to the maker's server as the exchange window
    // does; false when the server does not answer. May raise. Empty: requests are only
    // stored here.
    std::function<bool(int requestRow)> SendAddition;
    // The exchange log the product refresh writes to; a log of the screen's own when empty.
    std::function<TExchangeLog*()> ExchangeLog;

    // Runs the screen modally; exec() by default, replaced by tests.
    static std::function<int(TfmImportRefDBF&)> RunModal;

public slots:
    void FormShow();
    void btn1Click();  // "Добавить новые данные"
    void btn5Click();  // "Загрузить новый справочник"
    void btn8Click();  // "Обновить все записи"
    void SG_NewClick(int col, int row);
    void SelectFirstPage();

protected:
    void showEvent(QShowEvent* e) override;

private:
    void ShowFileName();
    void Load();

    TProgramState& st_;
    Messenger& msg_;
    TextGrid new_, cur_, ownQuery_;
    QLineEdit* le_FileName_;
    QPushButton *btn5_, *btn1_, *btn6_, *btn8_, *BitBtn1_, *btn7_;
    QTabWidget* pgcDBF_;
    TGridView *SG_New_, *SG_Cur_;
    std::unique_ptr<FileDialogs> ownDialogs_;
    FileDialogs* dialogs_;
    Progress* bar_ = nullptr;
};

} // namespace dh::ui
