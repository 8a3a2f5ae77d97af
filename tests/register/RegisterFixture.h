#pragma once
// A small working state for the register tests: one organisation with two divisions,
// the second quarter of 2021 as working period, and builders of rows with a known
// product and supplier.
#include <gtest/gtest.h>

#include <string>

#include "core/DateTime.h"
#include "core/GlobalConst.h"
#include "core/ProgramState.h"
#include "register/RegisterRows.h"

namespace dh::test {

inline constexpr const char* kKpp1 = "590101001";
inline constexpr const char* kKpp2 = "590102001";
inline constexpr const char* kEanA = "4600000000017";
inline constexpr const char* kEanB = "4600000000024";
inline constexpr const char* kSalerInn = "7707083893";  // a valid ten-digit INN
inline constexpr const char* kSalerKpp = "770701001";

inline TDateTime D(int y, int m, int d) { return EncodeDate(y, m, d); }

inline TProduction MakeProduct(const std::string& ean, long double capacity = 0.75L, const std::string& fns = "200") {
    TProduction p;
    p.EAN13 = ean;
    p.FNSCode = fns;
    p.Productname = "Водка " + ean;
    p.ProductNameF = "Водка " + ean + " 40 объем 0,75";
    p.AlcVol = 40;
    p.Capacity = capacity;
    p.prod.pId = "7";
    p.prod.pInn = "500100732259";
    p.prod.pKpp = "500101001";
    p.prod.pName = "Завод";
    return p;
}

inline TSaler MakeSaler(TDateTime licEnd) {
    TSaler s;
    s.sId = "3";
    s.sInn = kSalerInn;
    s.sKpp = kSalerKpp;
    s.sName = "Поставщик";
    s.lic.ser = "А";
    s.lic.num = "1";
    s.lic.dBeg = D(2019, 1, 1);
    s.lic.dEnd = licEnd;
    s.lic.RegOrg = "ФСРАР";
    return s;
}

class RegisterFixture : public ::testing::Test {
protected:
    void SetUp() override {
        CreateGlobalLists(st);
        st.CurOrg.Kpp0 = kKpp1;
        st.SLKpp->Add(kKpp1);
        st.SLKpp->Add(kKpp2);
        st.CurDBeg = D(2021, 4, 1);
        st.CurDEnd = D(2021, 6, 30);
        productA = MakeProduct(kEanA);
        productB = MakeProduct(kEanB, 0.5L, "263");
        saler = MakeSaler(D(2025, 1, 1));
    }

    // A clean row of `type`: known product and supplier, dated and reported on `day`.
    TDeclaration Row(int type, const std::string& pk, TDateTime day, long double amount,
                     const Shared<TProduction>* product = nullptr, const char* kpp = kKpp1) {
        TDeclaration r;
        NullDecl(st, r);
        r.pk = pk;
        r.TypeDecl = type;
        r.SelfKpp = kpp;
        r.DeclDate = day;
        r.RepDate = DateOf(day);
        r.Amount = amount;
        r.product = product ? *product : productA;
        r.forma = 11;
        r.DeclNum = "Н-" + pk;
        if (type == 1 || type == 3) r.sal = saler;
        return r;
    }
    // Adds a copy of the row to SLAllDecl and returns the stored row.
    TDeclaration& Add(const TDeclaration& r) {
        AddRowToMemory(st, r);
        return st.SLAllDecl->Objects(st.SLAllDecl->Count() - 1)->Data;
    }

    TProgramState st;
    Shared<TProduction> productA, productB;
    Shared<TSaler> saler;
};

} // namespace dh::test
