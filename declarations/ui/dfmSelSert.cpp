/*
 * Shows the entries of st.ArrSert as buttons in a modal dialog and reports the choice through
 * st.SertSelected. Each show rebuilds one framed button per entry; typing in the filter hides or
 * shows the frames, and a click passes the entry's index to ChooseSert, which decides whether the
 * dialog closes as accepted. Frame i stands for ArrSert[i], so the array must keep its order while
 * the dialog is open.
 */
#include "declarations/ui/dfmSelSert.h"

#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "declarations/SelSertLogic.h"

namespace dh {

TfmSelSert::TfmSelSert(TProgramState& st, QWidget* parent) : QDialog(parent), st_(st) {
    setObjectName("fmSelSert");
    setWindowTitle(QString::fromUtf8("Выбор сертификата"));
    resize(640, 480);
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(QString::fromUtf8("Фильтр (ИНН или Наименование организаци)"), this);
    leFiltr_ = new QLineEdit(this);
    leFiltr_->setObjectName("leFiltr");
    leFiltr_->setPlaceholderText(label->text());
    label->setBuddy(leFiltr_);
    layout->addWidget(label);
    layout->addWidget(leFiltr_);
    sbBut_ = new QScrollArea(this);
    sbBut_->setObjectName("sbBut");
    sbBut_->setWidgetResizable(true);
    list_ = new QWidget(sbBut_);
    listLayout_ = new QVBoxLayout(list_);
    listLayout_->setContentsMargins(0, 0, 0, 0);
    listLayout_->setSpacing(0);
    // This stretch stays the last item: panels are inserted above it, so a short list gathers at
    // the top.
    listLayout_->addStretch(1);
    sbBut_->setWidget(list_);
    layout->addWidget(sbBut_, 1);
    connect(leFiltr_, &QLineEdit::textChanged, this, &TfmSelSert::leFiltrChange);
}

// FormShow clears SertSelected on showing, so a choice left from an earlier call cannot make this
// return true.
bool TfmSelSert::Choose(TProgramState& st, QWidget* parent) {
    TfmSelSert dlg(st, parent);
    return dlg.exec() == QDialog::Accepted && st.SertSelected;
}

void TfmSelSert::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

void TfmSelSert::FormShow() {
    st_.SertSelected = false;
    // Deleting a frame also deletes its button and takes it out of the layout, so the new panels
    // can be inserted from index 0 again.
    for (QFrame* p : panels_) delete p;
    panels_.clear();
    if (!st_.findecp) {
        // Closing from inside the show would be undone by the show itself.
        QTimer::singleShot(0, this, &QDialog::reject);
        return;
    }
    QFont font = this->font();
    font.setPointSize(11);
    for (std::size_t i = 0; i < st_.ArrSert.size(); ++i) {
        auto* panel = new QFrame(list_);
        panel->setObjectName(QString("pnSert%1").arg(i));
        panel->setFixedHeight(95);
        panel->setFont(font);
        auto* pl = new QVBoxLayout(panel);
        pl->setContentsMargins(0, 0, 0, 0);
        auto* button = new QPushButton(panel);
        button->setObjectName(QString("btnSert%1").arg(i));
        button->setFlat(true);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        const std::string caption = SertButtonCaption(st_.ArrSert[i]);
        // btnSertClick reads this index back to find the entry.
        button->setProperty("tag", static_cast<int>(i));
        button->setProperty("caption", QString::fromStdString(caption));
        // The caption's line breaks are "\n\r"; the carriage return has no place on screen.
        button->setText(QString::fromStdString(caption).remove('\r'));
        button->setStyleSheet("text-align: left; padding-left: 6px;");
        pl->addWidget(button);
        connect(button, &QPushButton::clicked, this, &TfmSelSert::btnSertClick);
        listLayout_->insertWidget(static_cast<int>(i), panel);
        panels_.push_back(panel);
    }
    // The filter text outlives a rebuild, so it is applied to the new panels as well.
    leFiltrChange(leFiltr_->text());
}

void TfmSelSert::leFiltrChange(const QString& text) {
    const std::string filter = text.toStdString();
    // Checking both sizes keeps the index valid if ArrSert has become shorter since the panels
    // were built.
    for (std::size_t i = 0; i < panels_.size() && i < st_.ArrSert.size(); ++i)
        panels_[i]->setVisible(SertPassesFilter(st_.ArrSert[i], filter));
}

void TfmSelSert::btnSertClick() {
    auto* button = qobject_cast<QPushButton*>(sender());
    if (!button) return;
    // When ChooseSert returns false the dialog stays open for another choice.
    if (ChooseSert(st_, button->property("tag").toInt())) accept();
}

} // namespace dh

#include "moc_dfmSelSert.cpp"
