#pragma once
// "Выбор КПП для формирования журнала": which divisions the journal of several divisions
// takes. Each mark goes into ListSelKpp at once; closing the dialog stores them all as
// "CheckKppJourn".
#include <QDialog>

#include "core/OrgSettingsStore.h"
#include "core/ProgramState.h"

class QListWidget;
class QListWidgetItem;
class QMenu;

namespace dh::ui {

class TfmSelAllKPP : public QDialog {
    Q_OBJECT
public:
    TfmSelAllKPP(TProgramState& state, OrgSettingsStore& settings, QWidget* parent = nullptr);

    // The items from SLKpp (made again when the division list changed) with the marks of
    // ListSelKpp; called on every show.
    void FormShow();
    QListWidget* List() const { return chklst_KPP_; }
    QMenu* Menu() const { return menu_; }

public slots:
    void chklst_KPPClickCheck(QListWidgetItem* item);
    void N1Click();  // "Выделить все"
    void N2Click();  // "Снять все веделение"
    void done(int result) override;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void SetAll(bool checked);
    std::vector<int>& Marks();

    TProgramState& st_;
    OrgSettingsStore& settings_;
    QListWidget* chklst_KPP_;
    QMenu* menu_;
    bool filling_ = false;
};

} // namespace dh::ui
