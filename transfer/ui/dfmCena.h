#pragma once
// "Цены на алкогольную продукцию (для статистики)": the average prices per litre of the
// statistics, Russian and imported, one row per product group. Only OK stores them.
#include <QDialog>
#include <memory>

#include "core/Messenger.h"
#include "core/TextGrid.h"
#include "transfer/Statistics.h"

namespace dh::ui {

class TGridView;

class TfmCena : public QDialog {
    Q_OBJECT
public:
    TfmCena(TStatPrices& prices, Messenger& messenger, QWidget* parent = nullptr);
    ~TfmCena() override;

    TextGrid& Grid() { return *grid_; }
    TGridView* View() const { return SG_Cena_; }

public slots:
    void FormShow();
    void btn1Click();  // OK
    void btn3Click();  // "Обновить цены"

protected:
    void showEvent(QShowEvent* e) override;

private:
    void ShowTable();

    TCenaTable table_;
    Messenger& msg_;
    std::unique_ptr<TextGrid> grid_;
    TGridView* SG_Cena_ = nullptr;
};

} // namespace dh::ui
