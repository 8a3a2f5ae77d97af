/*
 * Checks how the period chosen for a declaration gets its movements, tabs, balances and error
 * counters, and when it may reuse results instead of computing them. Registers are built in memory
 * with Row, a quarter is chosen by its caption, and the outcome is flattened into a text
 * fingerprint for comparison with the program-wide computation. A planted value of -777 tells
 * lists that were kept or copied from lists computed anew. States holding rows need
 * CreateGlobalLists first and FreeGlobalLists at the end, and a hand-over must follow the
 * program-wide computation it hands over. The last tests also cover the error counters and the
 * messages about missing requisites.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string_view>
#include <vector>

#include "core/WorkingPeriod.h"
#include "declarations/DeclPeriod.h"
#include "register/Movements.h"

using namespace dh;

namespace {

// A row with product, supplier and invoice number filled in, so that an error counted in a test
// comes from what that test spoils. Division and product are the same by default, which puts the
// rows into a single movement unless a test changes one of them.
TDecl_Obj* Row(const char* pk, int type, TDateTime rep, long double amount, const char* num = "Н-1") {
    auto* o = new TDecl_Obj;
    TDeclaration& r = o->Data;
    r.pk = pk;
    r.TypeDecl = type;
    r.RepDate = r.DeclDate = rep;
    r.SelfKpp = "770101001";
    r.DeclNum = num;
    r.Amount = amount;
    r.forma = 11;
    TProduction p;
    p.EAN13 = "4600000000017";
    p.FNSCode = "200";
    p.Productname = "Водка";
    p.Capacity = 0.5L;
    p.prod.pId = "5";
    p.prod.pName = "Завод";
    r.product = p;
    TSaler s;
    s.sName = "Оптовик";
    // Well past the quarters used here, so the licence plays no part in the counts.
    s.lic.dEnd = EncodeDate(2030, 1, 1);
    r.sal = s;
    return o;
}

// Covers list sizes, balances and counters, enough to notice if a period's computation wrote into
// the program-wide lists.
std::string Fingerprint(const TProgramState& st) {
    std::string s = std::to_string(st.SLOborotKpp->Count()) + "/" + std::to_string(st.SLPrih->Count()) + "/" +
                    std::to_string(st.SLRash->Count()) + "/" + std::to_string(st.SLOstatkiKpp->Count());
    for (const auto& item : *st.SLOborotKpp)
        s += "|" + item.Text + ":" + std::to_string(static_cast<double>(item.Object->dv.ost0)) + ":" +
             std::to_string(static_cast<double>(item.Object->dv.ost1));
    for (int c : st.CountErr) s += "," + std::to_string(c);
    return s;
}

} // namespace

// The chosen quarter lives in the period's own lists; the program-wide lists, tab views
// and counters keep the working quarter.
TEST(DeclPeriod, ChosenQuarterLeavesTheProgramWideListsAlone) {
    TProgramState st;
    CreateGlobalLists(st);
    st.SLKpp->Add("770101001");
    // Across the quarters: 60 received and 80 sold close the first at -20. The second opens at -20
    // and closes at 30 after receipts of 40 and 10.
    st.SLAllDecl->Add("1", Row("1", 1, EncodeDate(2021, 2, 1), 60));
    st.SLAllDecl->Add("2", Row("2", 2, EncodeDate(2021, 3, 10), 80));  // more than there is
    st.SLAllDecl->Add("3", Row("3", 1, EncodeDate(2021, 4, 5), 40));
    st.SLAllDecl->Add("4", Row("4", 1, EncodeDate(2021, 5, 5), 10, ""));  // no invoice number
    // The working quarter: the second.
    RecomputeMovements(st, Kvart_Beg(2, 2021), Kvart_End(2, 2021));
    // Taken after the working quarter is computed and before the period does anything, for the
    // comparison below.
    const std::string before = Fingerprint(st);
    // The receipt of 5 May without an invoice number.
    ASSERT_EQ(st.CountErr[0], 1);
    ASSERT_EQ(st.CountErr[5], 1);  // opens negative

    TDeclPeriod p;
    // A caption without quarter number and year is refused.
    EXPECT_FALSE(p.SetCaption("квартал"));
    ASSERT_TRUE(p.SetCaption("1 квартал 2021 года"));
    EXPECT_EQ(p.Kvart, 1);
    EXPECT_EQ(p.Year, 2021);
    EXPECT_EQ(p.DBeg, EncodeDate(2021, 1, 1));
    EXPECT_EQ(p.DEnd, EncodeDate(2021, 3, 31));
    p.Recompute(st);
    EXPECT_EQ(Fingerprint(st), before);
    // One division and one product make one movement, even with several rows.
    ASSERT_EQ(p.Moves.Count(), 1);
    EXPECT_EQ(p.Moves.Objects(0)->dv.ost0, 0);
    EXPECT_EQ(p.Moves.Objects(0)->dv.ost1, -20);
    EXPECT_EQ(p.Prih.Count(), 1);
    EXPECT_EQ(p.Rash.Count(), 1);
    EXPECT_EQ(p.Balances.Count(), 1);
    // The receipt without a number belongs to May, so it must not be counted in the first quarter.
    EXPECT_EQ(p.CountErr[0], 0);
    EXPECT_EQ(p.CountErr[1], 1);  // the sale drives the balance below zero
    // Counter 6 stands for the negative closing balance, where counter 5 above stood for the
    // negative opening one.
    EXPECT_EQ(p.CountErr[6], 1);
    EXPECT_TRUE(HasMoveErrors(p.CountErr));
    FreeGlobalLists(st);
}

// Asked again with nothing changed since, the period keeps the lists it computed; a change
// told, a row added or removed, another division, the caption taken again: it computes.
TEST(DeclPeriod, ComputesAgainOnlyWhenSomethingChangedSince) {
    struct Case {
        const char* change;
        std::function<void(TProgramState&, TDeclPeriod&)> apply;
        // Whether the planted mark is expected to survive the second Recompute.
        bool kept;
    };
    const std::vector<Case> cases{
        {"nothing", [](TProgramState&, TDeclPeriod&) {}, true},
        {"a change told", [](TProgramState& st, TDeclPeriod&) { st.Notice.Send(TChange::RegisterRows); }, false},
        {"a row added",
         [](TProgramState& st, TDeclPeriod&) { st.SLAllDecl->Add("9", Row("9", 2, EncodeDate(2021, 2, 3), 1)); },
         false},
        {"a row removed", [](TProgramState& st, TDeclPeriod&) { st.SLAllDecl->Delete(1); }, false},
        {"a division added", [](TProgramState& st, TDeclPeriod&) { st.SLKpp->Add("770102001"); }, false},
        {"the caption taken again, its counters emptied",
         [](TProgramState&, TDeclPeriod& p) {
             // Emptied by hand, so the counter check at the end of the loop passes only if the
             // period really computes again.
             p.CountErr.fill(0);
             p.SetCaption("1 квартал 2021 года");
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        TProgramState st;
        CreateGlobalLists(st);
        st.SLKpp->Add("770101001");
        st.SLAllDecl->Add("1", Row("1", 1, EncodeDate(2021, 2, 1), 60));
        st.SLAllDecl->Add("2", Row("2", 2, EncodeDate(2021, 3, 10), 80));
        TDeclPeriod p;
        ASSERT_TRUE(p.SetCaption("1 квартал 2021 года"));
        p.Recompute(st);
        ASSERT_EQ(p.Moves.Count(), 1);
        // A mark no computation makes: it stays only with the lists kept.
        p.Moves.Objects(0)->dv.prih = -777;
        c.apply(st, p);
        p.Recompute(st);
        ASSERT_GE(p.Moves.Count(), 1);
        EXPECT_EQ(p.Moves.Objects(0)->dv.prih == -777, c.kept);
        // 60 received less 80 sold closes at -20, and one more sale makes it -21, so the counter
        // is 1. With the sale removed only the receipt is left and the counter must go back to 0.
        EXPECT_EQ(p.CountErr[6], st.SLAllDecl->Count() > 1 ? 1 : 0) << "the counters are those of the rows";
        FreeGlobalLists(st);
    }
}

namespace {

// Includes the row keys of the tabs in their order, so two periods holding the same rows in a
// different order do not match.
std::string PeriodFingerprint(const TDeclPeriod& p) {
    std::string s;
    for (const auto& item : p.Moves)
        s += "|" + item.Text + ":" + std::to_string(static_cast<double>(item.Object->dv.ost0)) + ":" +
             std::to_string(static_cast<double>(item.Object->dv.prih)) + ":" +
             std::to_string(static_cast<double>(item.Object->dv.ost1)) + ":" + item.Object->product->EAN13.str();
    for (const TRowList* l : {&p.Prih, &p.Rash, &p.VPost, &p.VPok, &p.Brak}) {
        s += "/";
        for (const auto& item : *l) s += item.Object->Data.pk.str() + ",";
    }
    for (const auto& item : p.Balances) s += "#" + item.Text;
    for (int c : p.CountErr) s += "," + std::to_string(c);
    return s;
}

} // namespace

// The working quarter's movements, computed program-wide and handed over, are copied while
// nothing changed since, and the copy is what the period computes; anything else, and the
// period computes. The hand-over stays for the register editor.
TEST(DeclPeriod, CopiesTheWorkingQuartersMovementsHandedOverWhileNothingChanged) {
    struct Case {
        const char* change;
        std::function<void(TProgramState&)> apply;
        const char* caption;
        // Whether the period is expected to take the program's movements over instead of computing
        // its own.
        bool copied;
    };
    const std::vector<Case> cases{
        {"nothing", [](TProgramState&) {}, "1 квартал 2021 года", true},
        {"nothing handed over", [](TProgramState& st) { st.MovementsHandOver = {}; }, "1 квартал 2021 года", false},
        {"a change told", [](TProgramState& st) { st.Notice.Send(TChange::RegisterRows); }, "1 квартал 2021 года",
         false},
        {"a row added",
         [](TProgramState& st) { st.SLAllDecl->Add("9", Row("9", 2, EncodeDate(2021, 2, 3), 1)); },
         "1 квартал 2021 года", false},
        {"a division added", [](TProgramState& st) { st.SLKpp->Add("770102001"); }, "1 квартал 2021 года", false},
        {"computed since for another period",
         [](TProgramState& st) { RecomputeMovements(st, Kvart_Beg(2, 2021), Kvart_End(2, 2021)); },
         "1 квартал 2021 года", false},
        {"another quarter chosen", [](TProgramState&) {}, "2 квартал 2021 года", false},
    };
    auto organisation = [](TProgramState& st) {
        CreateGlobalLists(st);
        st.SLKpp->Add("770101001");
        // The first product opens at 30, then 60 in, 100 sold and 5 returned close it at -15. The
        // sale of 5 May lies outside the first quarter.
        st.SLAllDecl->Add("1", Row("1", 1, EncodeDate(2020, 12, 1), 30));
        st.SLAllDecl->Add("2", Row("2", 1, EncodeDate(2021, 2, 1), 60));
        st.SLAllDecl->Add("3", Row("3", 2, EncodeDate(2021, 3, 10), 100));  // more than there is
        st.SLAllDecl->Add("4", Row("4", 3, EncodeDate(2021, 3, 11), 5));
        st.SLAllDecl->Add("5", Row("5", 2, EncodeDate(2021, 5, 5), 10));
        TDecl_Obj* other = Row("6", 1, EncodeDate(2021, 1, 20), 12);
        // Another bar code gives a second movement, and that is the one the mark is put on.
        other->Data.product.Edit().EAN13 = "4600000000031";
        st.SLAllDecl->Add("6", other);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        TProgramState st;
        organisation(st);
        RecomputeMovements(st, Kvart_Beg(1, 2021), Kvart_End(1, 2021));
        // Declares the movements just computed to be up to date for this quarter, so it has to
        // come after RecomputeMovements.
        HandOverMovements(st);
        // A mark no computation makes: it reaches the period only through a copy.
        ASSERT_EQ(st.SLOborotKpp->Count(), 2);
        // Placed in the program's own list after the hand-over, so a period that computes from the
        // rows never sees it.
        st.SLOborotKpp->Objects(1)->dv.prih = -777;
        c.apply(st);
        TDeclPeriod p;
        ASSERT_TRUE(p.SetCaption(c.caption));
        p.Recompute(st);
        ASSERT_GE(p.Moves.Count(), 1);
        // The count is checked first because the mark sits on the second movement, which has to
        // exist before it is read.
        const bool marked = p.Moves.Count() > 1 && p.Moves.Objects(1)->dv.prih == -777;
        EXPECT_EQ(marked, c.copied);
        // Even when copied, the movements live in the period's own list.
        EXPECT_NE(&p.Moves, st.SLOborotKpp.get());

        // Without the mark, the copy and the computation give one and the same period.
        TProgramState fresh;
        // A second state with the same rows and no mark, as the mark would make the copy differ
        // from a computation.
        organisation(fresh);
        RecomputeMovements(fresh, Kvart_Beg(1, 2021), Kvart_End(1, 2021));
        HandOverMovements(fresh);
        c.apply(fresh);
        TDeclPeriod copy, computed;
        ASSERT_TRUE(copy.SetCaption(c.caption));
        ASSERT_TRUE(computed.SetCaption(c.caption));
        const bool held = HandedOverMovementsHeld(fresh, Kvart_Beg(1, 2021), Kvart_End(1, 2021));
        // Choosing the second quarter changes nothing in the state. The hand-over of the first
        // quarter still holds there, although the period had no use for it.
        EXPECT_EQ(held, c.copied || std::string_view(c.caption) != "1 квартал 2021 года");
        copy.Recompute(fresh);
        // Asked after the period's Recompute: reading the hand-over must not have used it up.
        EXPECT_EQ(TakeHandedOverMovements(fresh, Kvart_Beg(1, 2021), Kvart_End(1, 2021)), held)
            << "the hand-over stays for the editor";
        // With the hand-over gone, the second period has to compute from the rows.
        fresh.MovementsHandOver = {};
        computed.Recompute(fresh);
        EXPECT_EQ(PeriodFingerprint(copy), PeriodFingerprint(computed));
        FreeGlobalLists(fresh);
        FreeGlobalLists(st);
    }
}

// A quarter not handed over is computed into the period's own lists: the movements, the
// rows of each tab in their order, the balances and the counters are those the program-wide
// computation of the same quarter gives, over rows of two divisions listed interleaved.
TEST(DeclPeriod, ComputesAQuarterAsTheProgramWideComputationDoes) {
    // In the first quarter the first division goes 30 - 20 + 1 - 2 = 9, and the second 4 - 6 - 5 =
    // -7. The second quarter opens with these balances, and the sale of 5 May takes the second
    // division to -17.
    auto organisation = [](TProgramState& st) {
        CreateGlobalLists(st);
        st.SLKpp->Add("770101001");
        st.SLKpp->Add("770102001");
        const struct {
            const char* pk;
            int type;
            TDateTime day;
            long double amount;
            bool second;  // at the second division
        } rows[] = {
            {"1", 1, EncodeDate(2020, 12, 1), 30, false}, {"2", 1, EncodeDate(2021, 1, 5), 4, true},
            {"3", 2, EncodeDate(2021, 2, 1), 20, false},  {"4", 2, EncodeDate(2021, 2, 2), 6, true},
            {"5", 3, EncodeDate(2021, 3, 11), 5, true},   {"6", 4, EncodeDate(2021, 3, 12), 1, false},
            {"7", 5, EncodeDate(2021, 3, 13), 2, false},  {"8", 2, EncodeDate(2021, 5, 5), 10, true},
        };
        for (const auto& r : rows) {
            TDecl_Obj* o = Row(r.pk, r.type, r.day, r.amount);
            if (r.second) o->Data.SelfKpp = "770102001";
            st.SLAllDecl->Add(r.pk, o);
        }
    };
    // The second quarter checks that earlier rows end up in the opening balances and out of the
    // tabs.
    for (const int quarter : {1, 2}) {
        SCOPED_TRACE(quarter);
        TProgramState st;
        organisation(st);
        TDeclPeriod p;
        ASSERT_TRUE(p.SetCaption(std::to_string(quarter) + " квартал 2021 года"));
        p.Recompute(st);

        TProgramState program;
        organisation(program);
        RecomputeMovements(program, Kvart_Beg(quarter, 2021), Kvart_End(quarter, 2021));
        TDeclPeriod want;
        // The movements still belong to the program's list. Without this, both lists would delete
        // the same objects.
        want.Moves.SetOwnsObjects(false);
        for (const auto& item : *program.SLOborotKpp) want.Moves.Add(item.Text, item.Object);
        const TRowList* tabs[] = {program.SLPrih.get(), program.SLRash.get(), program.SLVPost.get(),
                                  program.SLVPok.get(), program.SLBrak.get()};
        // Same order as tabs above, as the two arrays are paired by index.
        TRowList* into[] = {&want.Prih, &want.Rash, &want.VPost, &want.VPok, &want.Brak};
        for (std::size_t t = 0; t < 5; ++t)
            for (const auto& item : *tabs[t]) into[t]->Add(item.Text, item.Object);
        for (const auto& item : *program.SLOstatkiKpp) want.Balances.Add(item.Text, item.Object);
        want.CountErr = program.CountErr;
        EXPECT_EQ(PeriodFingerprint(p), PeriodFingerprint(want));
        EXPECT_EQ(p.CountErr[1], 1) << "the second division sells more than it holds";
        FreeGlobalLists(program);
        FreeGlobalLists(st);
    }
}

// Sets one counter at a time: indices 0 to 6 count as movement errors, index 7 does not, and all
// zeros give false.
TEST(DeclPeriod, MoveErrorsCountTheFirstSevenCounters) {
    for (std::size_t i = 0; i < 8; ++i) {
        std::array<int, 8> c{};
        c[i] = 1;
        EXPECT_EQ(HasMoveErrors(c), i < 7) << i;
    }
    EXPECT_FALSE(HasMoveErrors({}));
}

// Starts from complete data, spoils a field or several, and compares the whole list of messages,
// so an extra message fails the test as well as a missing one.
TEST(DeclPeriod, RequisitesMessagesAloneAndCombined) {
    auto complete = [](TProgramState& st) {
        TOrganization& o = st.CurOrg;
        o.Ruk = {"Иванов", "Иван", "Иванович"};
        o.Buh = {"Петрова", "Мария", "Ивановна"};
        o.NPhone = "(495) 000-00-00";
        o.SelfName = "ООО Ромашка";
        o.Address = "Москва";
        o.Email = "a@b.ru";
        o.Lic.SerLic = "РА";
        o.Lic.NumLic = "00123";
        o.Kpp0 = "770101001";
        TKpp k;
        k.KPP = "770101001";
        k.namename = "Магазин";
        k.IndexP = "101000";
        k.Codereg = "77";
        // Both divisions carry the same code, so the message about the second one's postcode names
        // 770101001 too.
        st.ArrKpp = {k, k};
    };
    // The message and, on its own line, the fields it names.
    auto Missing = [](const char* message, const char* fields) {
        return std::string(message) + "\n\rНе заполнено: " + fields;
    };
    struct Case {
        const char* name;
        void (*spoil)(TProgramState&);
        // Empty when nothing is missing.
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {"complete", [](TProgramState&) {}, {}},
        {"main KPP", [](TProgramState& st) { st.CurOrg.Kpp0 = ""; }, {kDeclNoMainKpp}},
        {"patronymic of the accountant", [](TProgramState& st) { st.CurOrg.Buh.BuhO = ""; },
         {Missing(kDeclNoOrgData, "отчество главного бухгалтера")}},
        {"licence body", [](TProgramState& st) { st.CurOrg.Lic.OrgLic = ""; },
         {Missing(kDeclNoOrgData, "кем выдана лицензия")}},
        {"e-mail", [](TProgramState& st) { st.CurOrg.Email = ""; }, {Missing(kDeclNoOrgData, "E-mail")}},
        {"second division's postcode", [](TProgramState& st) { st.ArrKpp[1].IndexP = ""; },
         {Missing(kDeclNoKppData, "КПП 770101001: индекс")}},
        {"region code", [](TProgramState& st) { st.ArrKpp[0].Codereg = ""; },
         {Missing(kDeclNoKppData, "КПП 770101001: код региона")}},
        {"both",
         [](TProgramState& st) {
             // Gaps in the organisation and in a division come as one combined message, with the
             // organisation's fields named first.
             st.CurOrg.NPhone = "";
             st.ArrKpp[0].namename = "";
         },
         {Missing(kDeclNoOrgAndKppData, "телефон, КПП 770101001: наименование")}},
        {"all three",
         [](TProgramState& st) {
             // The missing main KPP keeps a message of its own, placed before the combined one.
             st.CurOrg.Kpp0 = "";
             st.CurOrg.Address = "";
             st.ArrKpp[0].namename = "";
         },
         {kDeclNoMainKpp, Missing(kDeclNoOrgAndKppData, "адрес, КПП 770101001: наименование")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TProgramState st;
        complete(st);
        c.spoil(st);
        EXPECT_EQ(DeclRequisitesMessages(st), c.messages);
        // Only the returned value is compared: it must be true exactly when there is a message.
        bool org = true, kpp = true;
        EXPECT_EQ(IsOrgDataIncomplete(st, org, kpp), !c.messages.empty());
    }
}

// The declaration's click asks for the movements alone. For the working quarter handed over
// and unchanged since, the period copies them and takes the program's counters, leaving
// its tabs for the next Recompute, which then splits the rows against the copy; anything
// else computes in full. Either way the movements, balances and counters are those of a full
// computation, and so are the tabs once made.
TEST(DeclPeriod, MovementsAloneLeaveTheTabsOfAHandedOverQuarterForTheNextRecompute) {
    struct Case {
        const char* change;
        std::function<void(TProgramState&)> apply;
        const char* caption;
        // Expected after the movements alone were asked for: true when they were copied and the
        // tabs still wait to be made.
        bool tabsLeft;
    };
    const std::vector<Case> cases{
        {"nothing", [](TProgramState&) {}, "1 квартал 2021 года", true},
        {"nothing handed over", [](TProgramState& st) { st.MovementsHandOver = {}; }, "1 квартал 2021 года", false},
        {"a change told", [](TProgramState& st) { st.Notice.Send(TChange::RegisterRows); }, "1 квартал 2021 года",
         false},
        {"another quarter chosen", [](TProgramState&) {}, "2 квартал 2021 года", false},
    };
    // Rows in error on every tab, a negative closing balance, and rows of two products.
    auto organisation = [](TProgramState& st) {
        CreateGlobalLists(st);
        st.SLKpp->Add("770101001");
        // The first product closes the quarter at 30 + 60 - 100 + 5 + 1 - 2 = -6, because a
        // negative return or write-off adds to the stock. The odd amounts of rows 4, 5 and 6 put
        // an error on the last three tabs. The move in row 9 belongs to no tab.
        st.SLAllDecl->Add("1", Row("1", 1, EncodeDate(2020, 12, 1), 30));
        st.SLAllDecl->Add("2", Row("2", 1, EncodeDate(2021, 2, 1), 60, ""));  // no invoice number
        st.SLAllDecl->Add("3", Row("3", 2, EncodeDate(2021, 3, 10), 100));   // more than there is
        st.SLAllDecl->Add("4", Row("4", 3, EncodeDate(2021, 3, 11), -5));
        st.SLAllDecl->Add("5", Row("5", 4, EncodeDate(2021, 3, 12), 0));
        st.SLAllDecl->Add("6", Row("6", 5, EncodeDate(2021, 3, 13), -1));
        st.SLAllDecl->Add("7", Row("7", 2, EncodeDate(2021, 5, 5), 10));
        TDecl_Obj* other = Row("8", 1, EncodeDate(2021, 1, 20), 12);
        other->Data.product.Edit().EAN13 = "4600000000031";
        st.SLAllDecl->Add("8", other);
        st.SLAllDecl->Add("9", Row("9", 6, EncodeDate(2021, 2, 20), 2));
    };
    // What RecomputeMovements answers for: all but the tabs.
    auto movements = [](const TDeclPeriod& p) {
        // Leaves the tab rows out on purpose, since at the time of the first comparison they may
        // not be made yet.
        std::string s;
        for (const auto& item : p.Moves)
            s += "|" + item.Text + ":" + std::to_string(static_cast<double>(item.Object->dv.ost0)) + ":" +
                 std::to_string(static_cast<double>(item.Object->dv.ost1));
        for (const auto& item : p.Balances) s += "#" + item.Text;
        for (int c : p.CountErr) s += "," + std::to_string(c);
        return s;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        TProgramState st;
        organisation(st);
        RecomputeMovements(st, Kvart_Beg(1, 2021), Kvart_End(1, 2021));
        HandOverMovements(st);
        c.apply(st);
        TDeclPeriod full, lean;
        ASSERT_TRUE(full.SetCaption(c.caption));
        ASSERT_TRUE(lean.SetCaption(c.caption));
        // Serves as the yardstick. It runs on the same state before the lean period, which still
        // finds the hand-over in place.
        full.Recompute(st);
        EXPECT_TRUE(full.TabsMade());
        // The spoiled rows all lie in the first quarter, so only there must the five tab counters
        // and the closing one be above zero.
        if (std::string_view(c.caption) == "1 квартал 2021 года") {
            for (std::size_t t = 0; t < 5; ++t) EXPECT_GT(full.CountErr[t], 0) << "tab " << t;
            EXPECT_GT(full.CountErr[6], 0);
        }

        lean.RecomputeMovements(st);
        EXPECT_EQ(lean.TabsMade(), !c.tabsLeft);
        // The counters are compared as well, so they have to be right even while the tabs are
        // still empty.
        EXPECT_EQ(movements(lean), movements(full));
        if (c.tabsLeft) {
            for (const TRowList* l : {&lean.Prih, &lean.Rash, &lean.VPost, &lean.VPok, &lean.Brak})
                EXPECT_EQ(l->Count(), 0);
        }
        lean.RecomputeMovements(st);
        EXPECT_EQ(lean.TabsMade(), !c.tabsLeft) << "asked again, nothing more is made";

        // A mark no computation makes: the tabs made later split against the movements kept.
        ASSERT_GE(lean.Moves.Count(), 1);
        // Remembered so that the mark can be taken out again before the final comparison.
        const long double prih = lean.Moves.Objects(0)->dv.prih;
        lean.Moves.Objects(0)->dv.prih = -777;
        lean.Recompute(st);
        EXPECT_TRUE(lean.TabsMade());
        // Had Recompute built the movements again, the mark would be gone.
        EXPECT_EQ(lean.Moves.Objects(0)->dv.prih, -777);
        // The fingerprint prints this figure, so it is put back first.
        lean.Moves.Objects(0)->dv.prih = prih;
        EXPECT_EQ(PeriodFingerprint(lean), PeriodFingerprint(full));
        FreeGlobalLists(st);
    }
}
