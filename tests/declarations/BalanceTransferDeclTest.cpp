#include <gtest/gtest.h>

#include "declarations/Form78.h"
#include "register/RegisterRows.h"
#include "register/RowChecks.h"

using namespace dh;

namespace {

// A receipt of the quarter from a supplier whose licence ran out on 01.01.2016, as the
// balance transfer's own supplier record has it.
TDeclaration Receipt(const char* inn, const char* kpp) {
    TDeclaration r;
    r.pk = "1";
    r.TypeDecl = 1;
    r.RepDate = EncodeDate(2021, 5, 10);
    r.DeclDate = r.RepDate;
    r.SelfKpp = "770102001";
    r.DeclNum = "П-1";
    r.Amount = 4;
    TProduction p;
    p.EAN13 = "4600000000017";
    p.FNSCode = "200";
    p.Productname = "Водка";
    p.prod.pName = "Завод";
    r.product = p;
    TSaler s;
    s.sInn = inn;
    s.sKpp = kpp;
    s.sName = "Перенос данных с КПП";
    s.lic.ser = "нет";
    s.lic.num = "нет";
    s.lic.dBeg = EncodeDate(2010, 1, 1);
    s.lic.dEnd = EncodeDate(2016, 1, 1);
    s.lic.RegOrg = "59";
    r.sal = s;
    return r;
}

}  // namespace

// The builder leaves a receipt out exactly when the row checks call its licence bad: the
// transfer supplier is exempt in both, any other holder of that licence is not.
TEST(BalanceTransferDecl, ReceiptsOfTheTransferSupplierAreDeclared) {
    FixedClock clock(EncodeDate(2021, 7, 5));
    tForm7_8 b(clock);
    b.Src.dB = EncodeDate(2021, 4, 1);
    b.Src.dE = EncodeDate(2021, 6, 30);
    const struct {
        const char* inn;
        const char* kpp;
        bool leftOut;
    } cases[] = {
        {kTransferSalerInn, kTransferSalerKpp, false},
        {kTransferSalerInn, "123400001", true},
        {"7701000001", kTransferSalerKpp, true},
    };
    for (const auto& c : cases) {
        const TDeclaration r = Receipt(c.inn, c.kpp);
        TStringList skipped;
        EXPECT_EQ(b.NoErrRowDel(r, skipped), c.leftOut) << c.inn << " " << c.kpp;
        EXPECT_EQ(skipped.Count(), c.leftOut ? 1 : 0) << c.inn << " " << c.kpp;

        TProgramState st;
        CreateGlobalLists(st);
        st.SLKpp->Add("770102001");
        const bool rowError = CheckRegisterRow(st, 1, r, nullptr, b.Src.dB, b.Src.dE);
        EXPECT_EQ(rowError, c.leftOut) << c.inn << " " << c.kpp;
        FreeGlobalLists(st);
    }
}
