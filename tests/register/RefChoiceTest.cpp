/*
 * Checks which pairs of register column and text ReferenceChoiceEntries gives for a chosen product
 * or supplier row, depending on the tab.
 */
#include "register/RefChoice.h"

#include <gtest/gtest.h>

namespace dh::test {
namespace {

TEST(RefChoice, CodesToEnterByTabAndKind) {
    const std::vector<std::string> product{"1", "4600000000017", "200", "Водка", "40", "0,5",
                                           "ЗАВОД", "5900000002", "590001001"};
    // Only fields 2 and 3, counted from zero, are expected back, under columns 6 and 7.
    const std::vector<std::string> supplier{"1", "ООО Опт", "7702345672", "770101001", "Москва"};
    TextGrid reg(20, 3, 1, 1);
    reg.SetCell(8, 1, "6");   // a write-off quantity
    reg.SetCell(11, 1, "4");  // a receipt quantity; row 2 has none

    struct Case {
        TTypeForm tab;
        int kind, row;
        // An empty quantity cell yields no pair: fVPok on row 2 expects column 6 alone, while
        // fBrak on row 1 also expects {8, "6"}.
        std::vector<TRegisterEntry> entries;
    } cases[] = {
        {fBrak, 0, 1, {{6, "4600000000017"}, {8, "6"}}},
        {fVPok, 0, 2, {{6, "4600000000017"}}},
        {fPrihod, 0, 1, {{9, "4600000000017"}, {11, "4"}}},
        {fVPost, 1, 1, {{6, "7702345672"}, {7, "770101001"}}},
        {fRashod, 0, 1, {}},
        {fMove, 0, 1, {}},
        {fBrak, 1, 1, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReferenceChoiceEntries(reg, c.row, c.tab, c.kind, c.kind == 0 ? product : supplier), c.entries)
            << c.tab << " " << c.kind;
}

} // namespace
} // namespace dh::test
