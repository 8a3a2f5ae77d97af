/*
 * Shows the errors found in a supplier's XML file and can mail that file to support. The caller
 * sets fileName, sal and the lines, then calls FormCreate, which checks whether support can be
 * reached and sets the box accordingly. Button1Click sends if the box is ticked, then closes the
 * window.
 */
#include "transfer/ui/dfmErrXML.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "exchange/SupportMail.h"
#include "exchange/SupportReach.h"
#include "core/ui/QtText.h"

namespace dh::ui {

namespace {
}  // namespace

// A replaceable function, so that callers can have the window answered without running its event
// loop.
std::function<int(TfmErrXML&)> TfmErrXML::RunModal = [](TfmErrXML& d) { return d.exec(); };
std::string TfmErrXML::DefaultWebHost = kMakerWebHost;

TfmErrXML::TfmErrXML(TProgramState& state, Messenger& messenger, QWidget* parent)
    : QDialog(parent), WebHost(DefaultWebHost), st_(state), msg_(messenger) {
    setObjectName(QStringLiteral("fmErrXML"));
    setWindowTitle(U("Ошибки XML"));
    setModal(true);
    resize(640, 420);
    auto* top = new QVBoxLayout(this);
    mmo_err_ = new QPlainTextEdit(this);
    mmo_err_->setObjectName(QStringLiteral("mmo_err"));
    mmo_err_->setReadOnly(true);
    mmo_err_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mmo_err_->setLineWrapMode(QPlainTextEdit::NoWrap);
    top->addWidget(mmo_err_, 1);
    Ch_XML_ = new QCheckBox(U("Отправить XML файл поставщика в  ТЛ-КОРВЕНТ"), this);
    Ch_XML_->setObjectName(QStringLiteral("Ch_XML"));
    Ch_XML_->setChecked(true);
    top->addWidget(Ch_XML_);
    lbl_Ping_ = new QLabel(this);
    lbl_Ping_->setObjectName(QStringLiteral("lbl_Ping"));
    lbl_Ping_->setWordWrap(true);
    lbl_Ping_->hide();
    top->addWidget(lbl_Ping_);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    Button1_ = new QPushButton(U("Ok"), this);
    Button1_->setObjectName(QStringLiteral("Button1"));
    Button1_->setDefault(true);
    row->addWidget(Button1_);
    row->addStretch(1);
    top->addLayout(row);
    connect(Button1_, &QPushButton::clicked, this, &TfmErrXML::Button1Click);
}

void TfmErrXML::SetLines(const TStringList& lines) {
    QStringList out;
    for (int i = 0; i < lines.Count(); ++i) out << QString::fromStdString(lines.Strings(i));
    // Replaces the whole text, so a reused window does not keep the errors of the previous file.
    mmo_err_->setPlainText(out.join('\n'));
}

void TfmErrXML::FormCreate() {
    // The check can hold up the user until its timeout, so it runs once per window, and further
    // calls change nothing.
    if (checked_) return;
    checked_ = true;
    Ch_XML_->setChecked(true);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const TReachResult r = CheckSupportReachability(WebHost, st_.Settings.PingAddress, kSupportPingTimeoutMs);
    QApplication::restoreOverrideCursor();
    TimePing = r.TimePing;
    if (!r.Reachable) {
        // Without a connection the box is unticked and the reason shown, but the user may tick it
        // again and try.
        Ch_XML_->setChecked(false);
        lbl_Ping_->setText(QString::fromStdString(r.Message));
        lbl_Ping_->show();
    }
}

void TfmErrXML::Button1Click() {
    // With the box unticked, the button just closes the window.
    if (Ch_XML_->isChecked()) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        try {
            SendErrXmlMail(st_.CurOrg, st_.Settings, fileName, sal, st_.SLErrXML.get());
        } catch (const std::exception& e) {
            // Restored before the message, so that it does not appear under an hourglass; the
            // normal path has its own restore below.
            QApplication::restoreOverrideCursor();
            // The window stays open: the user may untick the box or try again.
            msg_.ShowMsg(std::string("Не удалось отправить XML файл в службу поддержки.\n\r") + e.what(), mkError);
            return;
        }
        QApplication::restoreOverrideCursor();
    }
    accept();
}

} // namespace dh::ui

#include "moc_dfmErrXML.cpp"
