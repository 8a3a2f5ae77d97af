#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "declarations/DeclXmlBytes.h"
#include "declarations/Form78.h"
#include "platform/text/Text.h"
#include "register/ExactTotals.h"
#include "register/Movements.h"
#include "register/RegisterRows.h"

using namespace dh;

namespace {

TDateTime QB() { return EncodeDate(2021, 4, 1); }
TDateTime QE() { return EncodeDate(2021, 6, 30); }

// A register whose rows come in no order, with what makes two orders of the same rows
// differ in a file: row keys repeated across divisions (ties of the key orders), suppliers
// (two with one key, two whose keys are one number) and products the declaration leaves
// out, a placeholder supplier, rows after the quarter, items without a row, and divisions
// whose texts differ in case or are not ASCII.
struct Register {
    FixedClock clock{EncodeDateTime(2021, 7, 10, 9, 0, 0)};
    TRowList rows{true};

    Register(unsigned seed, const std::vector<std::string>& kpps) {
        std::mt19937 rnd(seed);
        auto pick = [&](int n) { return static_cast<int>(rnd() % static_cast<unsigned>(n)); };
        const char* kinds[] = {"200", "401", "500"};
        std::vector<Shared<TProduction>> products;
        for (int i = 0; i < 10; ++i) {
            TProduction p;
            p.EAN13 = "46000000000" + std::to_string(10 + i);
            p.FNSCode = kinds[i % 3];
            p.Productname = i == 4 ? kProductNotFound : "Товар " + std::to_string(i);
            p.Capacity = 0.5L + 0.25L * (i % 4);
            p.prod.pId = std::to_string(1 + i % 4);
            p.prod.pInn = "770700000" + std::to_string(i % 4);
            p.prod.pKpp = "770701001";
            p.prod.pName = i == 7 ? kProducerNotFound : "Завод " + std::to_string(i % 4);
            products.emplace_back(p);
        }
        std::vector<Shared<TSaler>> suppliers;
        for (int i = 0; i < 7; ++i) {
            TSaler s;
            // Two records share one key, and two keys ("21", "021") are one number.
            s.sId = i == 6 ? "021" : std::to_string(20 + i % 5);
            s.sInn = i == 3 ? "1234567894" : "770800000" + std::to_string(i);
            s.sKpp = "770801001";
            s.sName = "Оптовик " + std::to_string(i);
            s.lic.dEnd = i == 2 ? EncodeDate(2021, 1, 1) : EncodeDate(2030, 1, 1);
            suppliers.emplace_back(s);
        }
        const TDateTime dates[] = {EncodeDate(2021, 1, 15), EncodeDate(2021, 4, 1), EncodeDateTime(2021, 5, 12, 14, 0, 0),
                                   EncodeDateTime(2021, 6, 30, 23, 0, 0), EncodeDate(2021, 7, 2)};
        for (int i = 0; i < 600; ++i) {
            if (i % 97 == 0) rows.Add("", nullptr);
            auto* o = new TDecl_Obj;
            TDeclaration& r = o->Data;
            r.pk = std::to_string(1000 + pick(40));
            r.SelfKpp = kpps[static_cast<std::size_t>(pick(static_cast<int>(kpps.size())))];
            r.TypeDecl = 1 + pick(7);
            r.RepDate = dates[pick(5)];
            r.DeclDate = r.RepDate - pick(3);
            r.DeclNum = "Н-" + std::to_string(pick(3));
            r.Amount = 1 + pick(30);
            r.product = products[static_cast<std::size_t>(pick(10))];
            r.forma = FormOfProductCode(r.product->FNSCode.str());
            r.sal = suppliers[static_cast<std::size_t>(pick(7))];
            rows.Add(r.pk.str(), o);
        }
    }
};

void Prepare(tForm7_8& b, bool f11, const TRowList& rows, const TMoveList& moves, const std::vector<std::string>& declared) {
    b.Src.dB = QB();
    b.Src.dE = QE();
    b.Src.CiKvart = 2;
    b.Src.CiYear = 2021;
    b.Src.NowYear_ = 2021;
    b.Src.f11 = f11;
    b.Src.SLAllDecl_ = &rows;
    b.Src.SLOborotKpp_ = &moves;
    b.Src.slkpp_ = declared;
}

std::string Lines(const TStringList& l) {
    std::string s;
    for (int i = 0; i < l.Count(); ++i) s += l.Strings(i) + "\n";
    return s;
}

// The groups made from the program's list `program` as it stands against those made from
// the run's list of the same rows.
void ExpectSameGroups(const Clock& clock, const TRowList& program, const std::vector<std::string>& declared, bool f11,
                      const std::string& what) {
    // The run's list: the rows up to the quarter's end, sorted by division as the
    // movements are computed.
    TRowList runRows(false);
    for (int i = 0; i < program.Count(); ++i)
        if (const TDecl_Obj* o = program.Objects(i); o && DateOf(o->Data.RepDate) <= QE())
            runRows.Add(program.Strings(i), program.Objects(i));
    TMoveList moves(true);
    BuildMovesPerKpp(moves, runRows, QB(), QE());

    tForm7_8 b(clock);
    Prepare(b, f11, runRows, moves, declared);
    TStringList skipped, negative;
    const TDeclXmlInput want = b.CollectXmlInput(skipped, negative);

    const std::shared_ptr<const tForm7_8::RowGroups> groups = b.GroupRowsByDivision(program);
    TStringList skipped2, negative2;
    const TDeclXmlInput got = b.CollectXmlInput(skipped2, negative2, nullptr, groups.get());

    EXPECT_EQ(Lines(skipped2), Lines(skipped)) << what;
    EXPECT_EQ(Lines(negative2), Lines(negative)) << what;
    ASSERT_EQ(got.Suppliers.size(), want.Suppliers.size()) << what;
    for (std::size_t i = 0; i < want.Suppliers.size(); ++i)
        EXPECT_EQ(got.Suppliers[i].sName.str(), want.Suppliers[i].sName.str()) << what;
    EXPECT_EQ(DeclXmlBytes(got), DeclXmlBytes(want)) << what;
}

}  // namespace

// The run's list is the program's rows up to the quarter's end sorted by division; the
// groups made from the program's list as it stands must give the same file and the same
// skipped-data and negative-movement lines as those made from the run's list.
TEST(DeclRowGroups, FromTheProgramsListAsFromTheRunsSortedList) {
    struct Case {
        const char* what;
        std::vector<std::string> kpps;      // of the rows
        std::vector<std::string> declared;  // the divisions of the file
    };
    const Case cases[] = {
        {"nine-digit divisions", {"770103001", "770101001", "770102001"}, {"770102001", "770101001", "770103001"}},
        {"divisions differing in case or not ASCII",
         {"77010b001", "77010B001", "770101001", "7701Ж1001", "7701ж1001"},
         {"77010B001", "77010b001", "7701ж1001", "770101001"}},
    };
    for (const Case& c : cases)
        for (unsigned seed : {1u, 2u, 3u})
            for (bool f11 : {true, false}) {
                const std::string what = std::string(c.what) + ", seed " + std::to_string(seed) + (f11 ? ", form 11" : ", form 12");
                Register reg(seed, c.kpps);
                {
                    // The fixture holds rows the file leaves out.
                    TStringList lines;
                    const TMoveList noMoves(false);
                    tForm7_8 b(reg.clock);
                    Prepare(b, f11, reg.rows, noMoves, c.declared);
                    TRowList usable(true);
                    b.GetDataDecl(usable, lines, QB(), QE());
                    EXPECT_GT(lines.Count(), 0) << what;
                }
                ExpectSameGroups(reg.clock, reg.rows, c.declared, f11, what);
            }
}

// Two receipts with one row key from suppliers whose keys are one number: the reference
// section lists the suppliers in the order their first receipts come in the run's list,
// sorted by division, whatever the program's order.
TEST(DeclRowGroups, SuppliersOfEqualNumbersInTheOrderOfTheRunsList) {
    FixedClock clock{EncodeDateTime(2021, 7, 10, 9, 0, 0)};
    TProduction product;
    product.EAN13 = "4600000000010";
    product.FNSCode = "200";
    product.Productname = "Товар";
    product.Capacity = 0.5L;
    product.prod.pId = "1";
    product.prod.pInn = "7707000001";
    product.prod.pKpp = "770701001";
    product.prod.pName = "Завод";
    const Shared<TProduction> p(product);
    auto supplier = [](const char* id, const char* name) {
        TSaler s;
        s.sId = id;
        s.sInn = "7708000001";
        s.sKpp = "770801001";
        s.sName = name;
        s.lic.dEnd = EncodeDate(2030, 1, 1);
        return Shared<TSaler>(s);
    };
    for (bool laterDivisionFirst : {true, false}) {
        TRowList program(true);
        const char* kpps[] = {"770102001", "770101001"};
        const Shared<TSaler> sals[] = {supplier("21", "Первый"), supplier("021", "Второй")};
        for (int k = 0; k < 2; ++k) {
            const int i = laterDivisionFirst ? k : 1 - k;
            auto* o = new TDecl_Obj;
            TDeclaration& r = o->Data;
            r.pk = "1000";
            r.SelfKpp = kpps[i];
            r.TypeDecl = 1;
            r.RepDate = r.DeclDate = EncodeDate(2021, 5, 10);
            r.DeclNum = "Н-1";
            r.Amount = 5;
            r.product = p;
            r.forma = 11;
            r.sal = sals[i];
            program.Add(r.pk.str(), o);
        }
        ExpectSameGroups(clock, program, {"770101001", "770102001"}, true,
                         laterDivisionFirst ? "the later division listed first" : "in division order");
    }
}

// Table 1 of the printable form needs the groups of both forms: made in one pass over the
// rows, each form's are those made for it alone, down to the skipped-data lines, the
// negative movements, the file and the product records met.
TEST(DeclRowGroups, BothFormsInOnePassAsEachFormAlone) {
    const std::vector<std::string> kpps{"77010b001", "77010B001", "770101001", "7701Ж1001"};
    const std::vector<std::string> declared{"77010B001", "770101001", "7701Ж1001", "77010b001"};
    for (unsigned seed : {1u, 2u, 3u, 4u}) {
        Register reg(seed, kpps);
        TMoveList moves(true);
        {
            TRowList runRows(false);
            for (int i = 0; i < reg.rows.Count(); ++i)
                if (const TDecl_Obj* o = reg.rows.Objects(i); o && DateOf(o->Data.RepDate) <= QE())
                    runRows.Add(reg.rows.Strings(i), reg.rows.Objects(i));
            BuildMovesPerKpp(moves, runRows, QB(), QE());
        }
        tForm7_8 both(reg.clock);
        Prepare(both, true, reg.rows, moves, declared);
        const auto groups = both.GroupRowsOfBothForms(reg.rows);
        for (bool f11 : {true, false}) {
            const std::string what = "seed " + std::to_string(seed) + (f11 ? ", form 11" : ", form 12");
            tForm7_8 b(reg.clock);
            Prepare(b, f11, reg.rows, moves, declared);
            const std::shared_ptr<const tForm7_8::RowGroups> alone = b.GroupRowsByDivision(reg.rows);
            const tForm7_8::RowGroups& inOnePass = *groups[f11 ? 0 : 1];
            TStringList skipped, negative, skipped2, negative2;
            const TDeclXmlInput want = b.CollectXmlInput(skipped, negative, nullptr, alone.get());
            const TDeclXmlInput got = b.CollectXmlInput(skipped2, negative2, nullptr, &inOnePass);
            EXPECT_GT(skipped.Count(), 0) << what;
            EXPECT_EQ(Lines(skipped2), Lines(skipped)) << what;
            EXPECT_EQ(Lines(negative2), Lines(negative)) << what;
            EXPECT_EQ(DeclXmlBytes(got), DeclXmlBytes(want)) << what;
            EXPECT_EQ(tForm7_8::ProductsOf(inOnePass), tForm7_8::ProductsOf(*alone)) << what;
        }
    }
}

// The printable form's table 2 reads the quarter's receipts tab. The grouping's pass, which
// goes through the same rows, lists them on the way: the rows the split of the quarter puts
// on the receipts tab, in its order, with their texts, also around null items and the rows
// before and after the quarter.
TEST(DeclRowGroups, ReceiptsTakenOnTheWayAreTheSplitsReceiptsTab) {
    const std::vector<std::string> kpps{"77010b001", "77010B001", "770101001"};
    for (unsigned seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(seed);
        Register reg(seed, kpps);
        TProgramState st;
        CreateGlobalLists(st);
        st.SLAllDecl->Swap(reg.rows);
        TMoveList moves(true);
        {
            TRowList runRows(false);
            for (int i = 0; i < st.SLAllDecl->Count(); ++i)
                if (const TDecl_Obj* o = st.SLAllDecl->Objects(i); o && DateOf(o->Data.RepDate) <= QE())
                    runRows.Add(st.SLAllDecl->Strings(i), st.SLAllDecl->Objects(i));
            BuildMovesPerKpp(moves, runRows, QB(), QE());
        }
        TRowList split(false);
        std::array<int, 8> counters{};
        SplitRowsByTypeAndCountErrors(st, {&split, nullptr, nullptr, nullptr, nullptr}, counters, moves, QB(), QE());

        tForm7_8 b(reg.clock);
        Prepare(b, true, *st.SLAllDecl, moves, kpps);
        TRowList receipts(false);
        b.GroupRowsOfBothForms(*st.SLAllDecl, &receipts);
        ASSERT_GT(split.Count(), 0);
        ASSERT_EQ(receipts.Count(), split.Count());
        for (int i = 0; i < split.Count(); ++i) {
            EXPECT_EQ(receipts.Strings(i), split.Strings(i)) << i;
            EXPECT_EQ(receipts.Objects(i), split.Objects(i)) << i;
        }
        FreeGlobalLists(st);
    }
}

// Table 1 needs of the other form only the records it declares: made alone, from groups
// made without the receipts the file's deliveries need, they are the records that form's
// whole input gives, figure for figure and in order.
TEST(DeclRowGroups, RecordsDeclaredAloneAreThoseOfTheWholeInput) {
    const std::vector<std::string> kpps{"77010b001", "77010B001", "770101001", "7701Ж1001"};
    const std::vector<std::string> declared{"77010B001", "770101001", "7701Ж1001", "77010b001"};
    auto figures = [](const TMoveList& l) {
        std::string s;
        for (const auto& item : l) {
            const TMove& m = *item.Object;
            s += item.Text + "|" + m.SelfKpp.str() + "|" + m.FNS.str() + "|" + std::to_string(m.forma) + "|" +
                 m.product->EAN13.str();
            for (const TDvizenie* d : {&m.dv, &m.dv_dal})
                for (long double v : {d->ost0, d->prih, d->rash, d->vozv_post, d->vozv_pokup, d->brak, d->ost1,
                                      d->move_in, d->move_out})
                    s += ":" + std::to_string(static_cast<double>(v));
            s += "\n";
        }
        return s;
    };
    for (unsigned seed : {1u, 2u, 3u, 4u}) {
        Register reg(seed, kpps);
        TMoveList moves(true);
        {
            TRowList runRows(false);
            for (int i = 0; i < reg.rows.Count(); ++i)
                if (const TDecl_Obj* o = reg.rows.Objects(i); o && DateOf(o->Data.RepDate) <= QE())
                    runRows.Add(reg.rows.Strings(i), reg.rows.Objects(i));
            BuildMovesPerKpp(moves, runRows, QB(), QE());
        }
        for (bool f11 : {true, false}) {
            const std::string what = "seed " + std::to_string(seed) + (f11 ? ", form 11" : ", form 12");
            tForm7_8 b(reg.clock);
            Prepare(b, f11, reg.rows, moves, declared);
            const auto whole = b.GroupRowsOfBothForms(reg.rows);
            TMoveList want(true), got(true);
            TStringList skipped, negative;
            b.CollectXmlInput(skipped, negative, nullptr, whole[f11 ? 0 : 1].get(), &want);
            // Groups made for a run of the other form.
            tForm7_8 other(reg.clock);
            Prepare(other, !f11, reg.rows, moves, declared);
            const auto lean = other.GroupRowsOfBothForms(reg.rows, nullptr, true);
            b.CollectDeclared(lean[f11 ? 0 : 1].get(), got);
            EXPECT_GT(want.Count(), 0) << what;
            EXPECT_EQ(figures(got), figures(want)) << what;
            // Handed to a whole input, such groups give way to groups of its own.
            TStringList skipped2, negative2;
            const TDeclXmlInput in = b.CollectXmlInput(skipped2, negative2, nullptr, lean[f11 ? 0 : 1].get());
            EXPECT_EQ(DeclXmlBytes(in), DeclXmlBytes(b.CollectXmlInput(skipped, negative))) << what;
        }
    }
}

// The records declared against each group's rows added one by one in list order, as
// MoveOfRows adds them: amounts and capacities that are whole numbers of their places and
// ones that are not (added as they are, in order), sums too large for one machine word,
// types that move no total, date-times on either side of the quarter's first and last
// millisecond and before the epoch, and row keys of every kind (empty, negative, longer
// than eight digits, letters differing in case) deciding each record's product.
TEST(DeclRowGroups, RecordsDeclaredAreTheirGroupsRowsAddedOneByOne) {
    const std::vector<std::string> kpps{"770101001", "770102001", "770109001"};
    const std::vector<std::string> declared{"770102001", "770101001"};
    const char* keys[] = {"", "-1", "-12", "7", "70", "700", "12345678", "123456789", "1234567890", "a7", "A7", "b"};
    const long double capacities[] = {0.5L, 0.75L, 1.0L / 3, 0.7L / 3};
    const long double amounts[] = {1, 2, 6, 2.5L, 1.0L / 3, 7e-10L, 3.5e9L, 3.9e9L};
    const long double ms = 1.0L / 86400000;
    const TDateTime dates[] = {-5.5,
                               static_cast<TDateTime>(QB() - ms),
                               static_cast<TDateTime>(QB() - 0.4L * ms),
                               QB(),
                               EncodeDateTime(2021, 5, 12, 14, 0, 0),
                               static_cast<TDateTime>(QE() + 1 - 0.6L * ms),
                               static_cast<TDateTime>(QE() + 1 - 0.4L * ms),
                               QE() + 1,
                               EncodeDate(2021, 7, 2)};
    TSaler s;
    s.sId = "20";
    s.sInn = "7708000001";
    s.sKpp = "770801001";
    s.sName = "Оптовик";
    s.lic.dEnd = EncodeDate(2030, 1, 1);
    const Shared<TSaler> supplier(s);
    for (unsigned seed : {1u, 2u, 3u, 4u, 5u}) {
        std::mt19937 rnd(seed);
        auto pick = [&](int n) { return static_cast<int>(rnd() % static_cast<unsigned>(n)); };
        std::vector<Shared<TProduction>> products;
        for (int i = 0; i < 12; ++i) {
            TProduction p;
            p.EAN13 = "46000000000" + std::to_string(10 + i);
            p.FNSCode = i % 3 == 2 ? "500" : "200";
            p.Productname = "Товар " + std::to_string(i);
            p.Capacity = capacities[i % 4];
            // Each kind and producer has products of both kinds of capacity.
            p.prod.pId = std::to_string(1 + i / 3 % 2);
            p.prod.pInn = "770700000" + std::to_string(i / 3 % 2);
            p.prod.pKpp = "770701001";
            p.prod.pName = "Завод " + std::to_string(i / 3 % 2);
            products.emplace_back(p);
        }
        TRowList rows(true);
        for (int i = 0; i < 900; ++i) {
            if (i % 101 == 0) rows.Add("", nullptr);
            auto* o = new TDecl_Obj;
            TDeclaration& r = o->Data;
            r.pk = keys[pick(12)];
            r.SelfKpp = kpps[static_cast<std::size_t>(pick(3))];
            r.TypeDecl = pick(10);
            r.RepDate = dates[pick(9)];
            r.DeclDate = r.RepDate;
            r.DeclNum = "Н-1";
            // The large amounts come seldom, so that most sums stay within a word.
            r.Amount = amounts[pick(8) < 6 ? pick(6) : 6 + pick(2)];
            r.product = products[static_cast<std::size_t>(pick(12))];
            r.forma = FormOfProductCode(r.product->FNSCode.str());
            r.sal = supplier;
            rows.Add(r.pk.str(), o);
        }
        // Each group's rows one by one.
        struct Want {
            ExactDvizenie dv, dal;
            ExactTotal open, openDal;
            const TDeclaration* first = nullptr;
        };
        // Texts without lower-case or non-ASCII letters compare byte by byte.
        auto keyLess = [](const TDeclaration& a, const TDeclaration& b) {
            const std::string x = a.pk.str(), y = b.pk.str();
            auto plain = [](const std::string& t) {
                return std::none_of(t.begin(), t.end(), [](char c) {
                    const auto u = static_cast<unsigned char>(c);
                    return u >= 0x80 || (u >= 'a' && u <= 'z');
                });
            };
            return plain(x) && plain(y) ? x < y : text::CompareText(x, y) < 0;
        };
        std::map<std::string, Want> want;
        TRowList runRows(false);
        for (int i = 0; i < rows.Count(); ++i) {
            const TDecl_Obj* o = rows.Objects(i);
            if (!o || DateOf(o->Data.RepDate) > QE()) continue;
            runRows.Add(rows.Strings(i), rows.Objects(i));
            const TDeclaration& r = o->Data;
            if (r.SelfKpp.str() == kpps[2]) continue;
            Want& w = want[r.SelfKpp.str() + "|" + r.product->FNSCode.str() + "|" + r.product->prod.pId.str()];
            const ExactTerms q(r.Amount, r.product->Capacity);
            if (DateOf(r.RepDate) < QB()) {
                w.open.AddSigned(TypeSign(r.TypeDecl), q.pieces);
                w.openDal.AddSigned(TypeSign(r.TypeDecl), q.litres);
            } else {
                w.dv.AddToPeriod(r.TypeDecl, q.pieces);
                w.dal.AddToPeriod(r.TypeDecl, q.litres);
            }
            if (!w.first || keyLess(r, *w.first)) w.first = &r;
        }
        TMoveList moves(true);
        BuildMovesPerKpp(moves, runRows, QB(), QE());
        const FixedClock clock(EncodeDateTime(2021, 7, 10, 9, 0, 0));
        tForm7_8 b(clock);
        Prepare(b, true, rows, moves, declared);
        TMoveList got(true);
        DeclaredMoves(b.Src, clock, got);
        auto figures = [](const TMove& m) {
            std::string s = m.SelfKpp.str() + "|" + m.FNS.str() + "|" + m.product->EAN13.str();
            char buf[64];
            for (const TDvizenie* d : {&m.dv, &m.dv_dal})
                for (long double v : {d->ost0, d->prih, d->rash, d->vozv_post, d->vozv_pokup, d->brak, d->ost1,
                                      d->move_in, d->move_out}) {
                    std::snprintf(buf, sizeof buf, ":%.21Lg", v);
                    s += buf;
                }
            return s;
        };
        std::vector<std::string> wanted, gotten;
        for (auto& [key, w] : want) {
            w.dv.Close(w.open);
            w.dal.Close(w.openDal);
            TMove m;
            m.dv = w.dv.Rounded(false, OkruglDataDecl);
            m.dv_dal = w.dal.Rounded(true, OkruglDataDecl);
            if (!IsNotNullDecl(m)) continue;
            m.SelfKpp = w.first->SelfKpp;
            m.FNS = w.first->product->FNSCode;
            m.product = w.first->product;
            wanted.push_back(figures(m));
        }
        for (const auto& item : got) gotten.push_back(figures(*item.Object));
        std::sort(wanted.begin(), wanted.end());
        std::sort(gotten.begin(), gotten.end());
        EXPECT_GE(wanted.size(), 6u) << "seed " << seed;
        EXPECT_EQ(gotten, wanted) << "seed " << seed;
    }
}
