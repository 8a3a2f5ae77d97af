#include "register/RefChoice.h"

#include <gtest/gtest.h>

#include <map>

#include "tests/references/RefTestDb.h"

namespace dh::test {
namespace {

TEST(RefChoice, ProductAndSupplierCellsByTabAndNothingElsewhere) {
    RefOrg org;
    org.Exec(org.Ref(), "INSERT INTO Producer (PK, FullName, INN, KPP) VALUES (1, 'ЗАВОД', '5900000001', '590001001')");
    const std::vector<std::string> product{"1", "4600000000017", "200", "Водка", "40", "0,5",
                                           "ЗАВОД", "5900000001", "590001001"};
    TextGrid reg(20, 2, 1, 1);
    reg.SetCell(8, 1, "6");   // the write-off quantity
    reg.SetCell(11, 1, "4");  // the receipt quantity
    reg.SetCell(19, 1, "NULL");

    struct Case {
        TTypeForm tab;
        int kind;
        int result;
        std::map<int, std::string> cells;
    } cases[] = {
        {fBrak, 0, 0,
         {{6, "4600000000017"}, {7, "Водка;  40,0%; объем 0,50л."}, {12, "5900000001"}, {13, "590001001"},
          {2, "200"}, {1, "11"}, {11, "ЗАВОД"}, {9, "0,30000"}}},
        {fPrihod, 0, 0,
         {{9, "4600000000017"}, {10, "Водка;  40,0%; объем 0,500л."}, {15, "5900000001"}, {16, "590001001"},
          {2, "200"}, {1, "11"}, {14, "ЗАВОД"}, {12, "0,20000"}}},
        {fVPost, 1, 0, {{6, "7701234567"}, {7, "770101001"}, {8, "ООО Опт"}}},
        {fRashod, 0, -1, {}},
        {fBrak, 1, -1, {}},
    };
    for (const auto& c : cases) {
        std::map<int, std::string> written;
        const auto& result = c.kind == 0 ? product
                                         : std::vector<std::string>{"1", "ООО Опт", "7701234567", "770101001", "Москва"};
        EXPECT_EQ(CopyReferenceChoice(org.st, org.Ref(), reg, 1, c.tab, c.kind, result,
                                      [&](int col, const std::string& t) { written[col] = t; }),
                  c.result)
            << c.tab;
        EXPECT_EQ(written, c.cells) << c.tab;
    }
    reg.SetCell(19, 1, "125");
    EXPECT_EQ(CopyReferenceChoice(org.st, org.Ref(), reg, 1, fBrak, 0, product, [](int, const std::string&) {}), 1);
}

} // namespace
} // namespace dh::test
