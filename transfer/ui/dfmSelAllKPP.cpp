/*
 * Keeps a list of tick boxes in step with ListSelKpp, where row i, mark i and entry i of SLKpp
 * belong together. Showing the dialog copies the marks into the rows, and a tick by the user goes
 * straight back into the marks. Filling the rows raises the same signal as a tick, so filling_
 * silences the handler meanwhile. The methods reach the marks through Marks(), which first fits
 * them to the division list.
 */
#include "transfer/ui/dfmSelAllKPP.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include "transfer/Journal.h"
#include "core/ui/QtText.h"

namespace dh::ui {

namespace {
} // namespace

TfmSelAllKPP::TfmSelAllKPP(TProgramState& state, OrgSettingsStore& settings, QWidget* parent)
    : QDialog(parent), st_(state), settings_(settings) {
    setObjectName(QStringLiteral("fmSelAllKPP"));
    setWindowTitle(U("Выбор КПП для формирования журнала"));
    auto* root = new QVBoxLayout(this);
    chklst_KPP_ = new QListWidget(this);
    chklst_KPP_->setObjectName(QStringLiteral("chklst_KPP"));
    // Two columns of divisions, as many rows as they need.
    chklst_KPP_->setFlow(QListView::TopToBottom);
    chklst_KPP_->setWrapping(true);
    chklst_KPP_->setResizeMode(QListView::Adjust);
    chklst_KPP_->setGridSize(QSize(150, 24));
    chklst_KPP_->setMinimumSize(320, 200);
    chklst_KPP_->setContextMenuPolicy(Qt::CustomContextMenu);
    root->addWidget(chklst_KPP_, 1);
    menu_ = new QMenu(this);
    menu_->setObjectName(QStringLiteral("pm1"));
    QAction* all = menu_->addAction(U("Выделить все"));
    all->setObjectName(QStringLiteral("N1"));
    QAction* none = menu_->addAction(U("Снять все веделение"));
    none->setObjectName(QStringLiteral("N2"));
    connect(all, &QAction::triggered, this, &TfmSelAllKPP::N1Click);
    connect(none, &QAction::triggered, this, &TfmSelAllKPP::N2Click);
    // A scroll area reports this point in viewport coordinates, so it is mapped from the viewport
    // and not from the list itself.
    connect(chklst_KPP_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { menu_->popup(chklst_KPP_->viewport()->mapToGlobal(p)); });

    auto* buttons = new QHBoxLayout;
    auto* ok = new QPushButton(U("OK"), this);
    ok->setObjectName(QStringLiteral("btn_Ok"));
    auto* cancel = new QPushButton(U("Отмена"), this);
    cancel->setObjectName(QStringLiteral("btn_Cancel"));
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    root->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(chklst_KPP_, &QListWidget::itemChanged, this, &TfmSelAllKPP::chklst_KPPClickCheck);
    // Filling here as well makes ListSelKpp exist as soon as the dialog is constructed, which
    // TfmJournal relies on.
    FormShow();
}

std::vector<int>& TfmSelAllKPP::Marks() {
    if (!st_.ListSelKpp) st_.ListSelKpp = std::make_unique<std::vector<int>>();
    const int n = st_.SLKpp ? st_.SLKpp->Count() : 0;
    // New positions start marked and surplus ones are cut from the end: marks 0, 1 become 0, 1, 1
    // with three divisions and just 0 with one. Marks go by position, not by the division's code.
    st_.ListSelKpp->resize(static_cast<std::size_t>(n), 1);
    return *st_.ListSelKpp;
}

void TfmSelAllKPP::showEvent(QShowEvent* e) {
    FormShow();
    QDialog::showEvent(e);
}

void TfmSelAllKPP::FormShow() {
    const std::vector<int>& marks = Marks();
    filling_ = true;
    const int n = static_cast<int>(marks.size());
    // Rows are made again only when their number differs; the loop below renews every text, so
    // replaced divisions still show correctly.
    if (chklst_KPP_->count() != n) {
        chklst_KPP_->clear();
        for (int i = 0; i < n; ++i) {
            auto* item = new QListWidgetItem(QString::fromStdString("КПП " + st_.SLKpp->Strings(i)), chklst_KPP_);
            // Without the selectable flag a row can be ticked but not highlighted.
            item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
        }
    }
    for (int i = 0; i < n; ++i) {
        QListWidgetItem* item = chklst_KPP_->item(i);
        item->setText(QString::fromStdString("КПП " + st_.SLKpp->Strings(i)));
        item->setCheckState(marks[static_cast<std::size_t>(i)] ? Qt::Checked : Qt::Unchecked);
    }
    filling_ = false;
}

void TfmSelAllKPP::chklst_KPPClickCheck(QListWidgetItem* item) {
    if (filling_ || !item) return;
    std::vector<int>& marks = Marks();
    const int i = chklst_KPP_->row(item);
    if (i >= 0 && i < static_cast<int>(marks.size()))
        marks[static_cast<std::size_t>(i)] = item->checkState() == Qt::Checked ? 1 : 0;
}

// Writes the marks itself, because filling_ keeps the change handler from doing so.
void TfmSelAllKPP::SetAll(bool checked) {
    std::vector<int>& marks = Marks();
    filling_ = true;
    for (int i = 0; i < chklst_KPP_->count(); ++i) {
        chklst_KPP_->item(i)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
        if (i < static_cast<int>(marks.size())) marks[static_cast<std::size_t>(i)] = checked ? 1 : 0;
    }
    filling_ = false;
}

void TfmSelAllKPP::N1Click() { SetAll(true); }
void TfmSelAllKPP::N2Click() { SetAll(false); }

// OK, Cancel and Escape all end here, so the marks are stored whichever way the dialog closes. The
// result only tells the caller whether to go on; Cancel does not undo ticks.
void TfmSelAllKPP::done(int result) {
    StoreCheckKppJourn(Marks(), settings_);
    QDialog::done(result);
}

} // namespace dh::ui

#include "moc_dfmSelAllKPP.cpp"
