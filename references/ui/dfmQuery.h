#pragma once
// The product and organisation card "Запрос на добавление": adds a product or a supplier
// (sent to the maker's server), copies a product or edits a supplier's licence (written
// here). Opened by the reference books screen through OpenReferenceRequestForm.
#include <QDialog>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/GlobalConst.h"
#include "core/Messenger.h"
#include "core/ProgramState.h"
#include "core/TextGrid.h"
#include "references/RefBooks.h"
#include "references/RefCard.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTimer;

namespace dh::ui {

class TfmQuery : public QDialog {
    Q_OBJECT
public:
    TfmQuery(TProgramState& state, Messenger& messenger, QWidget* parent = nullptr);
    ~TfmQuery() override;

    // Why the card is opened (the reference books screen's TypeRef); read on save.
    TTypeRef TypeRef = fNoneRef;

    // The request grid the saves queue into: the exchange window's SG_Query once it
    // exists; until then the card's own.
    void SetQueryGrid(TextGrid* grid);
    TextGrid& SG_Query() { return *grid_; }

    // Sends a new entry's request row to the maker's server (see SendToServer); tests and
    // the exchange window replace it.
    std::function<bool(int requestRow)> SendNew;
    // Between sending the addition and connecting again.
    int ConnectDelayMs = 1000;
    // A successful save recomputes the movements and tells TChange::References.
    // Runs the card; QDialog::exec by default.
    std::function<int(QDialog&)> RunModal;

    // Fills the page (0 product, 1 organisation) for the mode (0 copy a product, 1 edit a
    // supplier, 2 new entry) from `row`, readies the request grid and runs the card. The
    // dialog's result; 0 when preparing failed (the card is then not shown).
    int OpenReferenceRequestForm(int page, int mode, const TDeclaration& row);

    // The default new-entry send: asks whether the server answers, marks the request row
    // prepared, runs the request exchange, waits, and runs it again for the answer.
    bool SendToServer(int requestRow);

public slots:
    void FormShow();
    void btSaveClick();
    void Timer1Timer();
    void leFiltrChange();
    void cbFullNameChange();
    void cbKPPChange();
    void cb_beerClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* Edit(QWidget* parent, const char* name);
    void CheckField(QLineEdit* edit, TRefCardField field);
    TRefCardProduct ProductFields() const;
    TRefCardOrg OrgFields() const;
    void ClearProducer();
    void SetBeer(bool on);

    TProgramState& st_;
    Messenger& msg_;
    // The supplier a licence edit was opened for: its licence is written for it alone,
    // whatever the organisation edits hold.
    bool editing_ = false;
    TRefCardOrg opened_;
    std::unique_ptr<TextGrid> ownGrid_;
    TextGrid* grid_ = nullptr;
    TRefCardChecks checks_;
    std::vector<std::string> producers_;

    QStackedWidget* nb_;
    QLineEdit *le0_NameProd_, *le0_EAN_, *le0_AlcVol_, *le0_Capacity_, *leFiltr_, *le0_Producer_, *le0_INN_,
        *le0_Adress_;
    QComboBox *cb0_Wap_, *cbFullName_, *cbKPP_;
    QLineEdit *le1_NameOrg_, *le1_Inn_, *le1_KPP_, *le1_adress_, *le1_Lic_, *le1_num_, *le1_org_;
    QCheckBox* cb_beer_;
    QDateEdit *dtp1_beg_, *dtp1_end_;
    QPushButton *btSave_, *btCancel_;
    QTimer* Timer1_;
};

} // namespace dh::ui
