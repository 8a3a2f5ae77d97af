#pragma once
// The address editor of one division: eleven address parts and the composed line.
#include <QDialog>

#include "core/GlobalConst.h"

class QLineEdit;
class QPushButton;

namespace dh::ui {

class TfmEditAdres : public QDialog {
    Q_OBJECT
public:
    explicit TfmEditAdres(QWidget* parent = nullptr);

    // The parts of `d`, with "643" and `region` standing in for an empty country and
    // region code.
    void Fill(const TKpp& d, const std::string& region = kDefaultRegion);
    // The region an organisation's INN was issued in (its first two digits), "59" when
    // the INN does not tell.
    static std::string RegionOfInn(const std::string& inn);
    static constexpr const char* kDefaultRegion = "59";
    // The eleven parts into `d`; the name, KPP and path stay.
    void Store(TKpp& d) const;
    QLineEdit* Edit(const char* name) const;

public slots:
    void leExit();

private:
    QLineEdit* AddEdit(const char* name, const QString& label, int maxLength);

    QLineEdit *leCountrycode_, *leIndexP_, *leCodereg_, *leRaipo_, *leCity_, *leNasPunkt_, *leStreet_, *leHouse_,
        *leStruct_, *leABC_, *leQuart_, *leFullAdr_;
    QPushButton *BitBtn1_, *BitBtn2_;
};

} // namespace dh::ui
