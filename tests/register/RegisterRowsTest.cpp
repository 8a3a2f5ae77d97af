#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "register/RegisterRows.h"
#include "tests/register/RegisterFixture.h"

using namespace dh;
using namespace dh::test;

namespace {

TEST(SharedRecord, CopiesShareAndEditsCloneOnlyWhenShared) {
    Shared<TProduction> a = MakeProduct(kEanA);
    Shared<TProduction> b = a;
    EXPECT_TRUE(a.SameRecord(b));
    EXPECT_EQ(a.UseCount(), 2);

    b.Edit().EAN13 = kEanB;  // b leaves the shared record
    EXPECT_FALSE(a.SameRecord(b));
    EXPECT_EQ(a->EAN13, kEanA);
    EXPECT_EQ(b->EAN13, kEanB);
    EXPECT_EQ(a.UseCount(), 1);

    const TProduction* before = &a.get();
    a.Edit().Capacity = 1;  // sole holder: edited in place
    EXPECT_EQ(&a.get(), before);

    Shared<TProduction> empty;
    EXPECT_EQ(empty->EAN13, "");
    EXPECT_EQ(empty->Capacity, 0);
    EXPECT_EQ(empty.UseCount(), 0);
    empty.Edit().FNSCode = "200";
    EXPECT_EQ(empty->FNSCode, "200");
    EXPECT_EQ(Shared<TProduction>()->FNSCode, "");  // the default record is untouched
}

TEST(SharedRecord, RowCopiesShareTheirProductAndSupplier) {
    TDeclaration row;
    row.product = MakeProduct(kEanA);
    row.sal = MakeSaler(EncodeDate(2030, 1, 1));
    TDeclaration copy = row;
    EXPECT_TRUE(copy.product.SameRecord(row.product));
    EXPECT_TRUE(copy.sal.SameRecord(row.sal));
    EXPECT_TRUE(copy.Ost.SameRecord(row.Ost));
    copy.sal.Edit().sName = "Другой";
    EXPECT_EQ(row.sal->sName, "Поставщик");
    // A million loaded rows must fit in 512 bytes each, list items included.
    EXPECT_LE(sizeof(TDeclaration), 256u);
}

class RowsTest : public RegisterFixture {};

TEST_F(RowsTest, NullDeclAndNullSaler) {
    TDeclaration r;
    r.pk = "5";
    r.TypeDecl = 2;
    r.Amount = 3;
    r.Ost.Edit().Value = 2;
    r.product = MakeProduct(kEanA);
    r.sal = MakeSaler(D(2030, 1, 1));
    r.forma = 12;
    NullDecl(st, r);
    EXPECT_EQ(r.pk, "");
    EXPECT_EQ(r.SelfKpp, kKpp1);
    EXPECT_EQ(r.DeclDate, st.CurDEnd);
    EXPECT_EQ(r.RepDate, st.CurDEnd);
    EXPECT_EQ(r.TypeDecl, -1);
    EXPECT_EQ(r.Amount, 0);
    EXPECT_EQ(r.Ost->Value, 0);
    EXPECT_EQ(r.Ost->DateOst, st.CurDEnd);
    EXPECT_EQ(r.Ost->PK, "");
    EXPECT_EQ(r.forma, -1);
    EXPECT_EQ(r.product->EAN13, "");
    EXPECT_EQ(r.product->Capacity, 0);
    EXPECT_EQ(r.product->prod.pName, "");
    EXPECT_EQ(r.sal->sInn, "");
    EXPECT_EQ(r.sal->sName, "");
    EXPECT_EQ(r.sal->lic.RegOrg, "");
    EXPECT_EQ(r.sal->lic.dBeg, st.CurDBeg);
    EXPECT_EQ(r.sal->lic.dEnd, st.CurDEnd);

    // Empty rows share one empty supplier; editing one leaves the others alone.
    TDeclaration r2;
    NullDecl(st, r2);
    EXPECT_TRUE(r2.sal.SameRecord(r.sal));
    r2.sal.Edit().sInn = kSalerInn;
    EXPECT_EQ(r.sal->sInn, "");
    TDeclaration r3;
    NullDecl(st, r3);
    EXPECT_EQ(r3.sal->sInn, "");

    // Another working quarter gets its own empty supplier.
    st.CurDBeg = D(2021, 7, 1);
    st.CurDEnd = D(2021, 9, 30);
    TDeclaration r4;
    NullDecl(st, r4);
    EXPECT_EQ(r4.sal->lic.dEnd, D(2021, 9, 30));
    EXPECT_EQ(r.sal->lic.dEnd, D(2021, 6, 30));
}

TEST_F(RowsTest, AddRowToMemoryKeepsOldStampBalancesAboveZero) {
    TDeclaration sale = Row(2, "7", EncodeDateTime(2021, 5, 1, 10, 0, 0), 3);
    sale.Ost = TOstOldAcz{"70", "", 2, sale.DeclDate};
    AddRowToMemory(st, sale);
    TDeclaration plain = Row(2, "8", D(2021, 5, 2), 3);
    AddRowToMemory(st, plain);
    TDeclaration negative = Row(2, "9", D(2021, 5, 3), 3);
    negative.Ost.Edit().Value = -1;
    AddRowToMemory(st, negative);

    ASSERT_EQ(st.SLAllDecl->Count(), 3);
    EXPECT_EQ(st.SLAllDecl->Strings(0), "7");
    EXPECT_NE(&st.SLAllDecl->Objects(0)->Data, &sale);
    EXPECT_TRUE(st.SLAllDecl->Objects(0)->Data.product.SameRecord(sale.product));
    ASSERT_EQ(st.SLOstOldAcz->Count(), 1);
    EXPECT_EQ(st.SLOstOldAcz->Strings(0), std::string(kKpp1) + kEanA);
    EXPECT_EQ(st.SLOstOldAcz->Objects(0)->Data.Value, 2);
    EXPECT_EQ(st.SLOstOldAcz->Objects(0)->Data.PK, "70");
}

TEST_F(RowsTest, OldStampBalanceAttachesOnTheExactDateAndTimeOnly) {
    const std::string key = std::string(kKpp1) + kEanA;
    auto add = [&](const std::string& k, const char* pk, TDateTime when) {
        st.SLOstOldAcz->Add(k, new TOst_Obj{TOstOldAcz{pk, "", 4, when}});
    };
    const TDateTime saleTime = EncodeDateTime(2021, 5, 1, 10, 15, 30);
    add(key, "1", EncodeDateTime(2021, 5, 1, 10, 15, 0));           // same day, other time
    add(std::string(kKpp2) + kEanA, "2", saleTime);                  // other division
    add(std::string(kKpp1) + kEanB, "3", saleTime);                  // other product
    add(key, "4", saleTime);
    add(key, "5", saleTime);                                         // a later duplicate

    EXPECT_EQ(FindOstOldAcz(key, *st.SLOstOldAcz, saleTime), 3);
    EXPECT_EQ(FindOstOldAcz(key, *st.SLOstOldAcz, DateOf(saleTime)), -1);
    EXPECT_EQ(FindOstOldAcz(key, *st.SLOstOldAcz, saleTime + 1.0 / 86400), -1);
    EXPECT_EQ(FindOstOldAcz("590101001", *st.SLOstOldAcz, saleTime), -1);
    KeyedList<TOst_Obj> none(true);
    EXPECT_EQ(FindOstOldAcz(key, none, saleTime), -1);

    EXPECT_EQ(FindOstOldAczByPK(st, "4"), 3);
    EXPECT_EQ(FindOstOldAczByPK(st, "1"), 0);
    EXPECT_EQ(FindOstOldAczByPK(st, "6"), -1);
}

TEST_F(RowsTest, SortByRowKeyIsTextOrder) {
    for (const char* pk : {"9", "100", "10", "-1"}) Add(Row(2, pk, D(2021, 4, 2), 1));
    st.SLAllDecl->SetString(0, "anything");
    SortSLCol(skPk, *st.SLAllDecl);
    std::vector<std::string> want = {"-1", "10", "100", "9"};
    EXPECT_EQ(st.SLAllDecl->Texts(), want);
    for (const auto& item : *st.SLAllDecl) EXPECT_EQ(item.Object->Data.pk, item.Text);
}

// The sort that tells where the items went: the same order as SortSLCol, each item's place
// afterwards; nothing told for keys that fold (letters), which sort as SortSLCol sorts them.
TEST_F(RowsTest, SortByRowKeyTellsWhereEachItemWent) {
    const std::vector<std::vector<std::string>> cases = {
        {"9", "100", "10", "-1", "55"},  // shuffled
        {"1", "2", "3"},                 // in order already
        {"3", "2", "1"},                 // reversed
        {"7"},                           // one
        {},                              // none
        {"b2", "A1", "c3"},              // keys that fold
    };
    for (const auto& keys : cases) {
        SCOPED_TRACE(::testing::PrintToString(keys));
        TRowList told(true), plain(true);
        for (const std::string& k : keys) {
            const TDeclaration r = Row(2, k, D(2021, 4, 2), 1);
            told.Add("x", new TDecl_Obj{r});
            plain.Add("x", new TDecl_Obj{r});
        }
        std::vector<const TDecl_Obj*> before;
        for (const auto& item : told) before.push_back(item.Object);
        std::vector<std::uint32_t> placeOf{99};
        SortSLCol(skPk, told, placeOf);
        SortSLCol(skPk, plain);
        EXPECT_EQ(told.Texts(), plain.Texts());
        const bool folds = !keys.empty() && keys.back() == "c3";
        if (folds) {
            EXPECT_TRUE(placeOf.empty());
            continue;
        }
        ASSERT_EQ(placeOf.size(), keys.size());
        for (std::size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(told.Objects(static_cast<int>(placeOf[i])), before[i]) << i;
    }
}

TEST_F(RowsTest, SortByDivisionLeavesKppsAsTexts) {
    Add(Row(1, "1", D(2021, 4, 2), 1, &productA, kKpp2));
    Add(Row(1, "2", D(2021, 4, 2), 1, &productA, kKpp1));
    Add(Row(1, "3", D(2021, 4, 2), 1, &productA, kKpp2));
    SortSLCol(skSelfKpp, *st.SLAllDecl);
    std::vector<std::string> want = {kKpp1, kKpp2, kKpp2};
    EXPECT_EQ(st.SLAllDecl->Texts(), want);
    EXPECT_EQ(st.SLAllDecl->Objects(0)->Data.pk, "2");
    // Finding a row by key needs the key order back first.
    EXPECT_EQ(st.SLAllDecl->IndexOf("3"), -1);
    SortSLCol(skPk, *st.SLAllDecl);
    EXPECT_EQ(st.SLAllDecl->IndexOf("3"), 2);
}

TEST_F(RowsTest, EveryKeyBecomesTheItemText) {
    TDeclaration r = Row(1, "12", EncodeDateTime(2021, 4, 2, 9, 5, 0), 1);
    TDeclaration& stored = Add(r);
    (void)stored;
    struct Case {
        int key;
        std::string text;
    } cases[] = {
        {skPk, "12"},
        {skSelfKpp, kKpp1},
        {skEan, kEanA},
        {skSalerInnKpp, std::string(kSalerInn) + kSalerKpp},
        {skSalerKpp, kSalerKpp},
        {skFnsCode, "200"},
        {skDeclDate, "02.04.2021 09:05:00"},
        {skProducer, "7"},
    };
    for (const auto& c : cases) {
        SortSLCol(c.key, *st.SLAllDecl);
        EXPECT_EQ(st.SLAllDecl->Strings(0), c.text) << "key " << c.key;
    }
    // An unknown key changes nothing.
    SortSLCol(9, *st.SLAllDecl);
    EXPECT_EQ(st.SLAllDecl->Strings(0), "7");
}

TEST_F(RowsTest, SortByDocumentDateWithAndWithoutTheComparer) {
    Add(Row(2, "1", EncodeDateTime(2021, 5, 2, 8, 0, 0), 1));
    Add(Row(2, "2", EncodeDateTime(2021, 4, 30, 23, 0, 0), 1));
    Add(Row(2, "3", EncodeDateTime(2021, 5, 1, 12, 0, 0), 1));
    auto pks = [&] {
        std::vector<std::string> out;
        for (const auto& item : *st.SLAllDecl) out.push_back(item.Object->Data.pk);
        return out;
    };
    SortSLCol(skDeclDate, *st.SLAllDecl, CompareDeclDateAsc);
    EXPECT_EQ(pks(), (std::vector<std::string>{"2", "3", "1"}));
    // Without a comparer the texts decide: "01.05..." < "02.05..." < "30.04...".
    SortSLCol(skDeclDate, *st.SLAllDecl);
    EXPECT_EQ(pks(), (std::vector<std::string>{"3", "1", "2"}));
}

TEST_F(RowsTest, SortIgnoresLetterCase) {
    TDeclaration a = Row(1, "1", D(2021, 4, 2), 1);
    a.sal.Edit().sKpp = "б";
    TDeclaration b = Row(1, "2", D(2021, 4, 2), 1);
    b.sal.Edit().sKpp = "А";
    TDeclaration c = Row(1, "3", D(2021, 4, 2), 1);
    c.sal.Edit().sKpp = "а";
    Add(a);
    Add(b);
    Add(c);
    SortSLCol(skSalerKpp, *st.SLAllDecl);
    std::vector<std::string> pks;
    for (const auto& item : *st.SLAllDecl) pks.push_back(item.Object->Data.pk);
    EXPECT_EQ(pks, (std::vector<std::string>{"2", "3", "1"}));
}

// Mostly distinct texts take the packed-prefix sort: it must give exactly the order of a
// stable sort on the texts, also for texts sharing eight or more bytes, texts that are
// prefixes of others, embedded zero bytes, bytes above 0x7F and repeated texts.
TEST(StableTextOrder, MostlyDistinctTextsInTheOrderOfAStableSort) {
    std::vector<std::string> texts;
    for (int i = 0; i < 600; ++i) texts.push_back(std::to_string((i * 7919) % 1000));
    for (int i = 0; i < 200; ++i) texts.push_back("59010100" + std::to_string(i % 37));
    texts.insert(texts.end(), {"", "", "5", "59", "5901010", "59010100", std::string("5901\0", 5),
                               std::string("5901\0\0", 6), "5901\xD0\x90", "\xFF", "12345678", "123456789",
                               "1234567", "12345678"});
    KeyedList<TDecl_Obj> list;
    for (const std::string& t : texts) list.Add(t, nullptr);
    std::vector<std::uint32_t> want(texts.size());
    std::iota(want.begin(), want.end(), 0U);
    std::stable_sort(want.begin(), want.end(), [&](std::uint32_t a, std::uint32_t b) { return texts[a] < texts[b]; });
    EXPECT_EQ(StableTextOrder(list), want);
}

// Lists as a quarter's keys come (a division's rows in key order after another's, keys of
// 6 and 7 digits) are put in order a byte of their prefixes at a time: the order must be
// that of a stable sort, with equal texts in the list's order, texts sharing all their
// first eight bytes (no byte tells them apart), texts that are prefixes of others, and
// bytes that every text shares but one.
TEST(StableTextOrder, ListsOfAQuartersKeysGetTheOrderOfAStableSort) {
    auto run = [](int from, int count, int step, const std::string& head) {
        std::vector<std::string> out;
        for (int i = 0; i < count; ++i) out.push_back(head + std::to_string(from + i * step));
        return out;
    };
    auto join = [](std::initializer_list<std::vector<std::string>> parts) {
        std::vector<std::string> out;
        for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    std::vector<std::string> manyRuns, oneTooMany;
    // 400 texts in 25 runs of 16, and the same with two neighbours swapped.
    for (int r = 0; r < 25; ++r) {
        const auto part = run(100000 + r, 16, 25, "");
        manyRuns.insert(manyRuns.end(), part.begin(), part.end());
    }
    oneTooMany = manyRuns;
    std::swap(oneTooMany[3], oneTooMany[4]);
    const std::vector<std::vector<std::string>> cases = {
        join({run(559663, 300, 7, ""), run(559001, 300, 5, ""), run(822000, 200, 3, ""), run(100000, 50, 11, "")}),
        // 6- and 7-digit keys of one run in numeric order: not in text order.
        join({run(999900, 200, 1, ""), run(999950, 200, 1, "")}),
        // Equal texts in different runs, and texts equal in their first eight bytes.
        join({run(0, 300, 2, "59010100"), run(0, 300, 3, "59010100"), run(1, 299, 2, "59010100")}),
        join({run(10, 300, 1, ""), {"1", "10", "100", "1000", "10000"}, run(5, 300, 1, "")}),
        join({run(700000, 400, 1, ""), {"699999"}}),
        manyRuns,
        oneTooMany,
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::vector<std::string>& texts = cases[i];
        KeyedList<TDecl_Obj> list;
        for (const std::string& t : texts) list.Add(t, nullptr);
        std::vector<std::uint32_t> want(texts.size());
        std::iota(want.begin(), want.end(), 0U);
        std::stable_sort(want.begin(), want.end(), [&](std::uint32_t a, std::uint32_t b) { return texts[a] < texts[b]; });
        EXPECT_EQ(StableTextOrder(list), want) << "case " << i;
    }
}

TEST(TypeSign, SignOfEveryType) {
    int want[] = {0, 1, -1, -1, 1, -1, -1, 1, 0, 0};
    for (int t = 0; t <= 9; ++t) EXPECT_EQ(TypeSign(t), want[t]) << t;
}

} // namespace
