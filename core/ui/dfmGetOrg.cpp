/*
 * Lets the user pick the organisation and the working year and writes the choices straight into
 * the shared program state. FormCreate fills the year and the list, cbb_OrgInnChange hands the
 * chosen item to SelectChooserItem, and each button slot copies the year into NowYear before it
 * closes the dialog. The state therefore changes on the cancel button too, and the caller has to
 * go by the dialog result.
 */
#include "core/ui/dfmGetOrg.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

#include "core/OrgSettings.h"
#include "core/ProgramSettings.h"
#include "platform/shell/Shell.h"

namespace dh::ui {

// The window flags give a title bar without a close button. State, messenger and clock are kept by
// reference and must outlive the dialog.
TfmGetOrg::TfmGetOrg(TProgramState& state, Messenger& messenger, const Clock& clock, TCertificatePicker picker,
                     QWidget* parent, std::string programFolder, std::string registryRoot)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      st_(state),
      msg_(messenger),
      clock_(clock),
      picker_(std::move(picker)),
      folder_(programFolder.empty() ? ProgramFolderOf(state) : std::move(programFolder)),
      regRoot_(registryRoot.empty() ? LegacyRegistryRoot() : std::move(registryRoot)) {
    setObjectName("fmGetOrg");
    // Needed before FormCreate, which reads the last organisation from this file.
    programIni_ = ProgramIniFile(folder_);
    auto* grid = new QGridLayout(this);
    lbl1_ = new QLabel(QString::fromUtf8("Выберите ИНН организации из списка:"), this);
    lbl1_->setObjectName("lbl1");
    cbb_OrgInn_ = new QComboBox(this);
    cbb_OrgInn_->setObjectName("cbb_OrgInn");
    lbl_Org_ = new QLabel(this);
    lbl_Org_->setObjectName("lbl_Org");
    lbl_Org_->setWordWrap(true);
    lb1_ = new QLabel(QString::fromUtf8("Год"), this);
    lb1_->setObjectName("lb1");
    edt1_ = new QSpinBox(this);
    edt1_->setObjectName("edt1");
    edt1_->setMinimum(2010);
    btn_Ok_ = new QPushButton("Ok", this);
    btn_Ok_->setObjectName("btn_Ok");
    btn_Ok_->setDefault(true);
    Button1_ = new QPushButton(QString::fromUtf8("Отмена"), this);
    Button1_->setObjectName("Button1");
    btn1_ = new QPushButton(QString::fromUtf8("ЭЦП"), this);
    btn1_->setObjectName("btn1");
    grid->addWidget(lbl1_, 0, 0, 1, 3);
    grid->addWidget(cbb_OrgInn_, 1, 0, 1, 3);
    grid->addWidget(lbl_Org_, 2, 0, 1, 3);
    grid->addWidget(lb1_, 3, 0);
    grid->addWidget(edt1_, 3, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btn1_);
    buttons->addStretch();
    buttons->addWidget(btn_Ok_);
    buttons->addWidget(Button1_);
    grid->addLayout(buttons, 4, 0, 1, 3);
    setMinimumWidth(360);

    // Runs before the connections, so filling the controls triggers no slot. That is why
    // FormCreate calls cbb_OrgInnChange itself.
    FormCreate();
    connect(cbb_OrgInn_, &QComboBox::currentIndexChanged, this, &TfmGetOrg::cbb_OrgInnChange);
    connect(edt1_, &QSpinBox::valueChanged, this, &TfmGetOrg::edt1Change);
    connect(btn_Ok_, &QPushButton::clicked, this, &TfmGetOrg::btn_OkClick);
    connect(Button1_, &QPushButton::clicked, this, &TfmGetOrg::Button1Click);
    connect(btn1_, &QPushButton::clicked, this, &TfmGetOrg::btn1Click);
}

void TfmGetOrg::FormCreate() {
    setWindowTitle(QString::fromUtf8("Dravenholt версия ") + QString::fromStdString(shell::ProgramVersion()));
    const int year = YearOf(clock_.Now());
    // With a clock in 2024 the range is 2010 to 2024. A clock before 2010 leaves 2010 as the only
    // year, and setValue is clamped to it.
    edt1_->setMaximum(std::max(year, edt1_->minimum()));
    // The working year offered is the current one.
    edt1_->setValue(year);
    const std::vector<std::string> orgs = FindOrganisations(folder_, regRoot_);
    {
        // Should FormCreate run again after the connections, the change slot would otherwise fire
        // for a half-filled list. The block ends with this scope, before the explicit call below.
        const QSignalBlocker block(cbb_OrgInn_);
        cbb_OrgInn_->clear();
        for (const auto& o : orgs) cbb_OrgInn_->addItem(QString::fromStdString(o));
        // Goes last, so that the rows before it match the indexes of `orgs`, which the preselected
        // index relies on. With no organisations it is row 0.
        cbb_OrgInn_->addItem(QString::fromUtf8(kNewOrganisationItem));
        if (orgs.empty()) st_.NewOrgSelected = true;
        // The last organisation is read without writing the file back: cancel leaves no trace.
        cbb_OrgInn_->setCurrentIndex(orgs.empty() ? 0 : PreselectIndex(orgs, ReadLastInn(programIni_)));
    }
    cbb_OrgInnChange();
}

void TfmGetOrg::cbb_OrgInnChange() {
    // The item is identified by its text, so the text in the list must stay exactly what
    // SelectChooserItem expects.
    lbl_Org_->setText(QString::fromStdString(SelectChooserItem(st_, cbb_OrgInn_->currentText().toStdString(), programIni_)));
}

// CurYear follows the spin at each change, while NowYear is written only by the button slots.
void TfmGetOrg::edt1Change() { st_.CurYear = static_cast<std::uint16_t>(edt1_->value()); }

void TfmGetOrg::btn_OkClick() {
    st_.NowYear = static_cast<std::uint16_t>(edt1_->value());
    accept();
}

void TfmGetOrg::Button1Click() {
    st_.NowYear = static_cast<std::uint16_t>(edt1_->value());
    reject();
}

void TfmGetOrg::btn1Click() {
    // Written first, so ChooseOrgByCertificate already finds the chosen year in the state it is
    // given.
    st_.NowYear = static_cast<std::uint16_t>(edt1_->value());
    // Only the label depends on the result; the dialog is accepted either way.
    if (ChooseOrgByCertificate(st_, picker_, msg_, clock_, true, programIni_))
        lbl_Org_->setText(QString::fromStdString(st_.CurOrg.SelfName));
    accept();
}

} // namespace dh::ui

#include "moc_dfmGetOrg.cpp"
