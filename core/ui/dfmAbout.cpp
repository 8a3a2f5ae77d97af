/*
 * Lays out the about form at fixed positions over a painted gradient and drives it as a progress
 * window. ShowSplash or Show makes it visible; the caller then changes text, range and position,
 * and calls ProcessEvents so that the changes reach the screen while its own work keeps the event
 * loop from running.
 */
#include "core/ui/dfmAbout.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QProgressBar>
#include <QScreen>

namespace dh::ui {

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QString::fromUtf8("Информация о программе"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint);
    setFixedSize(483, 322);

    lbl2_ = new QLabel(QStringLiteral("Dravenholt"), this);
    lbl2_->setObjectName(QStringLiteral("lbl2"));
    QFont big = font();
    big.setPixelSize(40);
    big.setBold(true);
    lbl2_->setFont(big);
    lbl2_->setAlignment(Qt::AlignCenter);
    lbl2_->setGeometry(0, 70, 483, 60);

    lblVersion_ = new QLabel(this);
    lblVersion_->setObjectName(QStringLiteral("lbl_Version"));
    lblVersion_->setAlignment(Qt::AlignCenter);
    lblVersion_->setGeometry(0, 135, 483, 24);

    lHelp_ = new QLabel(this);
    lHelp_->setObjectName(QStringLiteral("lHelp"));
    lHelp_->setAlignment(Qt::AlignCenter);
    lHelp_->setWordWrap(true);
    lHelp_->setGeometry(20, 230, 443, 40);

    pb_ = new QProgressBar(this);
    pb_->setObjectName(QStringLiteral("PB"));
    pb_->setTextVisible(false);
    pb_->setStyleSheet(QStringLiteral("QProgressBar { background: #008000; border: 1px solid #004000; }"
                                      "QProgressBar::chunk { background: #00FF00; }"));
    pb_->setGeometry(20, 280, 443, 18);
    pb_->hide();

    for (QLabel* l : {lbl2_, lblVersion_, lHelp_}) {
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, Qt::white);
        l->setPalette(p);
    }
}

// The picture filling the form: a plain gradient with a frame.
void TAboutBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QLinearGradient g(0, 0, 0, height());
    g.setColorAt(0, QColor(0x1F, 0x4E, 0x3D));
    g.setColorAt(1, QColor(0x0B, 0x24, 0x1B));
    p.fillRect(rect(), g);
    p.setPen(QColor(0x9C, 0xC9, 0xA8));
    // The pen adds one pixel to the right and below, hence -7 against 6: on 483 by 322 the frame
    // runs from 6 to 476 across, leaving 6 pixels free on each side.
    p.drawRect(rect().adjusted(6, 6, -7, -7));
}

void TAboutBox::ShowSplash(const QString& version) {
    // A range of 0..0 makes Qt show a busy indicator instead of a share done.
    pb_->setRange(0, 0);
    pb_->setValue(0);
    pb_->show();
    if (QScreen* s = QGuiApplication::primaryScreen()) {
        QRect r = s->availableGeometry();
        // The usable area need not start at 0,0, so its corner is added: a width of 1920 starting
        // at 0 gives (1920 - 483) / 2 = 718.
        move(r.left() + (r.width() - width()) / 2, r.top() + (r.height() - height()) / 2);
    }
    show();
    lblVersion_->setText(version);
    ProcessEvents();
}

void TAboutBox::Show(const std::string& caption) {
    SetText(caption);
    pb_->show();
    show();
    ProcessEvents();
}

void TAboutBox::Hide() { hide(); }
void TAboutBox::SetText(const std::string& caption) { lHelp_->setText(QString::fromStdString(caption)); }
void TAboutBox::SetRange(int minimum, int maximum) { pb_->setRange(minimum, maximum); }
void TAboutBox::SetPosition(int position) { pb_->setValue(position); }
int TAboutBox::Position() const { return pb_->value(); }
// User input is held back, so no click or key can start other work in the middle of a load; it
// stays queued for later.
void TAboutBox::ProcessEvents() { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }

} // namespace dh::ui

#include "moc_dfmAbout.cpp"
