#pragma once
// The organisation card: the requisites of the declarant (written to the organisation's
// ini file the moment an edit is left) and one panel per division (written to self_adres
// the moment a division edit is left or the address editor closes).
#include <QWidget>
#include <functional>
#include <string>

#include "core/Messenger.h"
#include "core/ProgramState.h"

class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;

namespace dh::ui {

class TfmEditAdres;
class TfmWork;

// Yellow while the edit's text equals `def`, else the normal window colour.
void MarkEditDefault(const QString& def, QLineEdit* edit);
// For a masked edit: yellow while its text contains `def` or a blank.
void MarkMaskEditDefault(const QString& def, QLineEdit* edit);
// True when the edit carries the yellow mark.
bool IsMarked(const QLineEdit* edit);

class TfmOrg : public QWidget {
    Q_OBJECT
public:
    TfmOrg(TProgramState& state, Messenger& messenger, QWidget* parent = nullptr);

    // Shows the dashboard (the "Вернуться на главную" button).
    std::function<void()> ShowMain;
    // Runs the address editor; QDialog::exec by default, replaced by tests.
    std::function<int(TfmEditAdres&)> RunEditor;
    // The folder standing for the current user's registry (the legacy store).
    std::string RegistryRoot;

    void ShowOrgData();
    void BuildKppPanels();

public slots:
    void butReftClick();
    void LabeledEditClick(QLineEdit* edit);
    void LabeledNameEditExit(QLineEdit* edit);
    void eNameOrgExit();
    void eAdressExit();
    void eTelExit();
    void eEmailExit();
    void eFRukExit();
    void eIRukExit();
    void eORukExit();
    void eFBuhExit();
    void eIBuhExit();
    void eOBuhExit();
    void eLicSerExit();
    void eLicNumExit();
    void dtpLicDBegExit();
    void dtpLicDEndExit();
    void eTelChange();
    void Button1Click();
    void SpeedButton1Click();
    // Asks for the KPP of a new division and adds it.
    void btnAddKppClick();
    // Retires the division of the panel the clicked button belongs to, after a question.
    void btnDelKppClick(int index);
    void pMainResize();
    void pPeopleResize();
    void pTelEmailResize();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* AddEdit(QWidget* parent, const char* name);
    void RequisiteExit(QLineEdit* edit, const char* key);
    bool WriteSetting(const char* key, const std::string& value);
    int PanelIndex(QLineEdit* edit, QLineEdit** kppEdit, QLineEdit** addrEdit, QLineEdit** nameEdit) const;
    void SaveDivision(int i);

    TProgramState& st_;
    Messenger& msg_;
    QWidget *pMain_ = nullptr, *pPeople_ = nullptr, *pTelEmail_ = nullptr, *pTel_ = nullptr;
    QGroupBox* gbRuk_ = nullptr;
    QLineEdit *eInn_, *eNameOrg_, *eAdress_, *eTel_, *eEmail_, *eFRuk_, *eIRuk_, *eORuk_, *eFBuh_, *eIBuh_, *eOBuh_,
        *eLicSer_, *eLicNum_;
    QDateEdit *dtpLicDBeg_, *dtpLicDEnd_;
    QPushButton *butReft_, *Button1_, *SpeedButton1_, *btnAddKpp_;
    QScrollArea* sbKPP_ = nullptr;
    QWidget* kppHost_ = nullptr;
};

// Joins the card to the main window's "sb_Org" button; every showing refreshes it.
// `divisionsChanged` runs after a division was added or retired.
void RegisterOrgCard(TfmWork& work, TProgramState& state, Messenger& messenger);

} // namespace dh::ui
