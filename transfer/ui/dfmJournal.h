#pragma once
// "Журнал учета объема розничной продажи": the journal of the chosen quarter for one or
// several divisions, one tab per division, and its export into one workbook per division.
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/FileDialogs.h"
#include "core/Messenger.h"
#include "core/OrgSettingsStore.h"
#include "core/ProgramState.h"
#include "core/Progress.h"
#include "core/TextGrid.h"
#include "transfer/Journal.h"

class QComboBox;
class QDialog;
class QTabWidget;

namespace dh::ui {

class TGridView;
class TfmSelAllKPP;

class TfmJournal : public QWidget {
    Q_OBJECT
public:
    TfmJournal(TProgramState& state, Messenger& messenger, FileDialogs& dialogs, OrgSettingsStore& settings,
               Progress* bar, QWidget* parent = nullptr);
    ~TfmJournal() override;

    // "Вернуться на главную".
    std::function<void()> ShowMain;
    // Runs a modal dialog; exec() by default, replaced by tests.
    std::function<int(QDialog&)> RunDialog;

    const TJournalPeriod& Period() const { return period_; }
    int TabCount() const { return static_cast<int>(grids_.size()); }
    TextGrid& Grid(int tab) { return *grids_[static_cast<std::size_t>(tab)]; }
    bool TabShown(int tab) const;
    TfmSelAllKPP* Chooser() const { return chooser_; }
    // The files the last export wrote.
    const std::vector<std::string>& Exported() const { return exported_; }

public slots:
    // The quarter list again from SLKvart (after a change of the working year) and the
    // tabs from the current division list.
    void CreateJournal();
    void cbAllKvartChange();
    void sb_printClick();
    void sb_excelClick();
    void btn1Click();

protected:
    void showEvent(QShowEvent* e) override;

private:
    void BuildTabs();
    bool DivisionsChanged() const;
    void SetTabShown(int tab, bool shown);
    void Build(int tab);

    TProgramState& st_;
    Messenger& msg_;
    FileDialogs& dialogs_;
    OrgSettingsStore& settings_;
    Progress* bar_;
    TJournalPeriod period_;
    QComboBox* cbAllKvart_ = nullptr;
    QTabWidget* pgc_KPP_ = nullptr;
    std::vector<std::string> kpps_;
    std::vector<std::unique_ptr<TextGrid>> grids_;
    std::vector<TGridView*> views_;
    TfmSelAllKPP* chooser_ = nullptr;
    std::vector<std::string> exported_;
};

} // namespace dh::ui
