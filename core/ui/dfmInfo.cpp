/*
 * Asks a yes-or-no question in a modal dialog with a warning picture and turns the answer into a
 * number. Ask does the whole round: it builds the dialog, waits for it and maps the result.
 */
#include "core/ui/dfmInfo.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace dh::ui {

TfmInfo::TfmInfo(const std::string& text, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("fmInfo"));
    setWindowTitle(QString::fromUtf8("ПОДТВЕРЖДЕНИЕ"));
    setModal(true);
    auto* lay = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    auto* picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("Image1"));
    picture->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(48, 48));
    picture->setAlignment(Qt::AlignTop);
    QString shown = QString::fromStdString(text);
    // Only the line feed is left of a CR LF pair, so "a\r\nb" shows as two lines without a stray
    // character.
    shown.remove(QLatin1Char('\r'));
    lText_ = new QLabel(shown, this);
    lText_->setObjectName(QStringLiteral("lText"));
    lText_->setWordWrap(true);
    // A word-wrapped label can shrink to a narrow, tall column; the minimum keeps long questions
    // readable.
    lText_->setMinimumWidth(420);
    row->addWidget(picture);
    row->addWidget(lText_, 1);
    lay->addLayout(row);
    auto* buttons = new QHBoxLayout;
    auto* yes = new QPushButton(QString::fromUtf8("Да"), this);
    yes->setObjectName(QStringLiteral("btnYes"));
    auto* no = new QPushButton(QString::fromUtf8("Нет"), this);
    no->setObjectName(QStringLiteral("btnNo"));
    buttons->addStretch(1);
    buttons->addWidget(yes);
    buttons->addWidget(no);
    lay->addLayout(buttons);
    connect(yes, &QPushButton::clicked, this, &QDialog::accept);
    connect(no, &QPushButton::clicked, this, &QDialog::reject);
    // Enter on the freshly opened dialog declines, so confirming takes a deliberate choice.
    no->setDefault(true);
}

int TfmInfo::Ask(const std::string& text, QWidget* parent) {
    TfmInfo dlg(text, parent);
    return dlg.exec() == QDialog::Accepted ? 1 : 2;
}

} // namespace dh::ui

#include "moc_dfmInfo.cpp"
