/*
 * Builds a fixed-size modeless window and moves its label and bar while long work keeps the
 * calling thread busy. The caller puts Show and Hide around the work, sets the range and position
 * in between, and calls ProcessEvents so that the changes get painted.
 */
#include "core/ui/dfmProgress.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>

namespace dh::ui {

TfmProgress::TfmProgress(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("fmProgress"));
    // CustomizeWindowHint with just the title hint leaves the title bar without a close button.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    setWindowTitle(QString::fromUtf8("Dravenholt"));
    setModal(false);
    lblcap_ = new QLabel(QString::fromUtf8("Подождите немного...."), this);
    lblcap_->setObjectName(QStringLiteral("lblcap"));
    lblcap_->setWordWrap(true);
    lblcap_->setAlignment(Qt::AlignCenter);
    pb_ = new QProgressBar(this);
    pb_->setObjectName(QStringLiteral("pb"));
    pb_->setRange(0, 100);
    pb_->setValue(0);
    auto* lay = new QVBoxLayout(this);
    lay->addWidget(lblcap_, 1);
    lay->addWidget(pb_);
    setFixedSize(420, 120);
}

void TfmProgress::Show(const std::string& caption) {
    // An empty caption keeps the text already on the label.
    if (!caption.empty()) SetText(caption);
    if (QScreen* s = QGuiApplication::primaryScreen()) {
        QRect g = s->availableGeometry();
        // Centres on the free screen area: 1920 pixels wide from 0 puts the left edge at (1920 -
        // 420) / 2 = 750.
        move(g.left() + (g.width() - width()) / 2, g.top() + (g.height() - height()) / 2);
    }
    if (mainWindow_) mainWindow_->setEnabled(false);
    show();
    raise();
    // Gets the window painted before the caller goes on with its work.
    ProcessEvents();
}

void TfmProgress::Hide() {
    hide();
    if (mainWindow_) mainWindow_->setEnabled(true);
}

void TfmProgress::SetText(const std::string& caption) { lblcap_->setText(QString::fromStdString(caption)); }

void TfmProgress::SetRange(int minimum, int maximum) { pb_->setRange(minimum, maximum); }

void TfmProgress::SetPosition(int position) { pb_->setValue(position); }

int TfmProgress::Position() const { return pb_->value(); }

void TfmProgress::ProcessEvents() { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }

} // namespace dh::ui

#include "moc_dfmProgress.cpp"
