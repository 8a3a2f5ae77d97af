/*
 * Checks the grouping of register rows for the declaration against a slow, plain recomputation.
 * Register fills a row list from a seeded generator and derives the movement list from a copy of
 * it; the form gets pointers to both, so the Register must outlive its use. CollectXmlInput then
 * yields divisions, product kinds and producers, and for each such group the test picks the
 * matching usable rows by a full scan and runs DvizenieOneEAN over them. The skipped rows and the
 * negative-movement list are compared as well.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "declarations/Form78.h"
#include "register/Movements.h"
#include "register/RegisterRows.h"

using namespace dh;

namespace {

// The quarter's end is midnight at the start of 30 June, while the register also has rows dated 30
// June 23:00, so the last day is tried with a time of day too.
TDateTime QB() { return EncodeDate(2021, 4, 1); }
TDateTime QE() { return EncodeDate(2021, 6, 30); }

// A register of three divisions (the third not declared) whose rows come in no order:
// divisions interleaved, products shared between rows or a record of their own, every row
// type, rows before, inside and after the quarter, and rows the declaration leaves out (a
// producer missing from the reference book, a supplier whose licence ran out).
struct Register {
    FixedClock clock{EncodeDateTime(2021, 7, 10, 9, 0, 0)};
    TRowList rows{true};
    TMoveList moves{true};

    explicit Register(unsigned seed) {
        // The mt19937 sequence is fixed by the C++ standard and pick takes a plain remainder, so a
        // seed gives the same draws with any standard library. The order of the pick calls is part
        // of the data: adding one changes all later rows.
        std::mt19937 rnd(seed);
        auto pick = [&](int n) { return static_cast<int>(rnd() % static_cast<unsigned>(n)); };
        const char* kpps[] = {"770101001", "770102001", "770103001"};
        const char* kinds[] = {"200", "401", "500"};
        const long double capacities[] = {0.5L, 0.7L, 0.75L, 1.0L, 0.33L, 1.75L};
        std::vector<Shared<TProduction>> products;
        // The remainders by 3 and by 4 pair each kind with each producer id exactly once over the
        // 12 products. Product 7, for example, gets kind "401" and producer id "4" and is the one
        // with the not-found name, while products 3 and 11 share its id under a usual name.
        for (int i = 0; i < 12; ++i) {
            TProduction p;
            // Eleven digits plus a number from 10 to 21 keeps the code at 13 digits.
            p.EAN13 = "46000000000" + std::to_string(10 + i);
            p.FNSCode = kinds[i % 3];
            p.Productname = "Товар " + std::to_string(i);
            p.Capacity = capacities[i % 6];
            p.prod.pId = std::to_string(1 + i % 4);
            p.prod.pInn = "770700000" + std::to_string(i % 4);
            p.prod.pKpp = "770701001";
            p.prod.pName = i == 7 ? kProducerNotFound : "Завод " + std::to_string(i % 4);
            products.emplace_back(p);
        }
        std::vector<Shared<TSaler>> suppliers;
        for (int i = 0; i < 3; ++i) {
            TSaler s;
            s.sId = std::to_string(20 + i);
            s.sInn = "770800000" + std::to_string(i);
            s.sKpp = "770801001";
            s.sName = "Оптовик " + std::to_string(i);
            s.lic.dEnd = i == 2 ? EncodeDate(2021, 1, 1) : EncodeDate(2030, 1, 1);
            suppliers.emplace_back(s);
        }
        // Two dates lie before the quarter, three inside and one after it; 31 March and 1 April
        // sit on either side of its start.
        const TDateTime dates[] = {EncodeDate(2021, 1, 15), EncodeDate(2021, 3, 31), EncodeDate(2021, 4, 1),
                                   EncodeDateTime(2021, 5, 12, 14, 0, 0), EncodeDateTime(2021, 6, 30, 23, 0, 0),
                                   EncodeDate(2021, 7, 2)};
        for (int i = 0; i < 400; ++i) {
            auto* o = new TDecl_Obj;
            TDeclaration& r = o->Data;
            // With 400 rows and only 300 possible keys, repeats are certain whatever the seed.
            r.pk = std::to_string(1000 + pick(300));  // repeated keys too
            r.SelfKpp = kpps[pick(3)];
            r.TypeDecl = 1 + pick(7);
            r.RepDate = dates[pick(6)];
            // The document may be up to two days older than the row, so a row of 1 April can carry
            // a document dated in March.
            r.DeclDate = r.RepDate - pick(3);
            r.DeclNum = "Н-" + std::to_string(pick(4));
            r.Amount = 1 + pick(30);
            const int p = pick(12);
            // Some rows carry their own copy of the product record.
            r.product = pick(4) == 0 ? Shared<TProduction>(products[static_cast<std::size_t>(p)].get())
                                     : products[static_cast<std::size_t>(p)];
            r.forma = FormOfProductCode(r.product->FNSCode.str());
            r.sal = suppliers[static_cast<std::size_t>(pick(3))];
            rows.Add(r.pk.str(), o);
        }
        TRowList copy(true);
        // The movement routine works on its own list with its own row objects, so the order and
        // contents of rows stay as generated.
        for (int i = 0; i < rows.Count(); ++i) copy.Add(rows.Strings(i), new TDecl_Obj{rows.Objects(i)->Data});
        BuildMovesPerKpp(moves, copy, QB(), QE());
    }
};

}  // namespace

// Each group's movement is that of the register's movement routine over the group's usable
// rows, and a group goes to the negative-movement list exactly when that movement does.
TEST(DeclGroups, MovementOfEachGroupIsThatOfItsUsableRows) {
    for (unsigned seed : {1u, 2u, 3u, 4u}) {
        for (bool f11 : {true, false}) {
            Register reg(seed);
            tForm7_8 b(reg.clock);
            b.Src.dB = QB();
            b.Src.dE = QE();
            b.Src.CiKvart = 2;
            b.Src.CiYear = 2021;
            b.Src.NowYear_ = 2021;
            b.Src.f11 = f11;
            b.Src.SLAllDecl_ = &reg.rows;
            b.Src.SLOborotKpp_ = &reg.moves;
            // Deliberately not in ascending order: Divisions[d] is matched with slkpp_[d] by index
            // below, so the output has to follow this list. The third division, 770103001, is
            // absent and must produce no group.
            b.Src.slkpp_ = {"770102001", "770101001"};
            TStringList skipped, negative;
            const TDeclXmlInput in = b.CollectXmlInput(skipped, negative);

            TRowList usable(true);
            TStringList usableErr;
            b.GetDataDecl(usable, usableErr, QB(), QE());
            // Without at least one rejected row the comparison of the two error lists would prove
            // nothing.
            ASSERT_GT(usableErr.Count(), 0);
            ASSERT_EQ(skipped.Count(), usableErr.Count());
            for (int i = 0; i < skipped.Count(); ++i) EXPECT_EQ(skipped.Strings(i), usableErr.Strings(i));

            ASSERT_EQ(in.Divisions.size(), 2u);
            int groups = 0, negatives = 0;
            for (std::size_t d = 0; d < in.Divisions.size(); ++d)
                for (const TDeclXmlKind& kind : in.Divisions[d].Kinds)
                    for (const TDeclXmlProducer& pr : kind.Producers) {
                        const std::string what = "seed " + std::to_string(seed) + " division " + b.Src.slkpp_[d] +
                                                 " kind " + kind.Code + " producer " + pr.ProducerId;
                        TRowList group(true);
                        for (int i = 0; i < usable.Count(); ++i) {
                            const TDeclaration& r = usable.Objects(i)->Data;
                            // Matching is by field values, not by product record, because some
                            // rows hold their own copy of the same product.
                            if (r.SelfKpp == b.Src.slkpp_[d] && r.product->FNSCode == kind.Code &&
                                r.product->prod.pId == pr.ProducerId)
                                group.Add(usable.Strings(i), new TDecl_Obj{r});
                        }
                        ++groups;
                        const auto move = DvizenieOneEAN(group, QB(), QE());
                        // A group without movement must be empty on both sides; the check comes
                        // before either result is dereferenced.
                        ASSERT_EQ(move != nullptr, pr.MoveDal.has_value()) << what;
                        if (!move) continue;
                        const TDvizenie& want = move->dv_dal;
                        const TDvizenie& got = *pr.MoveDal;
                        // The fields are compared exactly, with no rounding tolerance, so a
                        // different way of summing shows up here.
                        for (auto field : {&TDvizenie::ost0, &TDvizenie::prih, &TDvizenie::rash, &TDvizenie::vozv_post,
                                           &TDvizenie::vozv_pokup, &TDvizenie::brak, &TDvizenie::ost1,
                                           &TDvizenie::move_in, &TDvizenie::move_out})
                            EXPECT_EQ(got.*field, want.*field) << what;
                        if (tForm7_8::MinusMove(*move)) ++negatives;
                    }
            // Guards against an empty result, for which the loops above would pass without
            // checking a group.
            EXPECT_GT(groups, 4);
            // Each negative group adds three strings to the list, so two such groups make six.
            EXPECT_EQ(negative.Count(), 3 * negatives);
        }
    }
}
