#include <gtest/gtest.h>

#include "core/Checks.h"

using namespace dh;

namespace {

struct InnCase {
    const char *inn;
    bool ok;
    bool digits;
};

} // namespace

TEST(CheckInn10, WeighsTheFirstNineDigits) {
    const InnCase cases[] = {
        {"7707083893", true, true},   // tenth digit is the check digit
        {"7707083894", false, true},  // one off
        {"0274062111", true, true},   // leading zero is a digit like any other
        {"0000000000", false, false}, // the all-zero text is refused outright
        {"770708389", false, false},  // nine characters
        {"", false, false},
        {"77070838935", true, true},   // characters after the tenth are not weighed...
        {"7707083893x", false, false}, // ...but must be digits
        {"77O7083893", false, false},  // Latin O for a zero
        {"77070 3893", false, false},
        {"770708389Ж", false, false}, // ten characters, one Cyrillic
    };
    for (const auto &c : cases) {
        bool digits = !c.digits;
        EXPECT_EQ(CheckInn10(c.inn, digits), c.ok) << c.inn;
        EXPECT_EQ(digits, c.digits) << c.inn;
    }
}

TEST(CheckInn12, ChecksBothTrailingDigits) {
    const InnCase cases[] = {
        {"500100732259", true, true},   {"500100732258", false, true}, // 11th right, 12th wrong
        {"500100732359", false, true},                                 // 11th wrong
        {"000000000000", false, false}, {"50010073225", false, false}, // eleven characters
        {"50010073225a", false, false}, {"5001007322590", true, true}, // a thirteenth digit is not weighed
    };
    for (const auto &c : cases) {
        bool digits = !c.digits;
        EXPECT_EQ(CheckInn12(c.inn, digits), c.ok) << c.inn;
        EXPECT_EQ(digits, c.digits) << c.inn;
    }
}

TEST(CheckInnLen, TenOfAnythingOrTwelveDigits) {
    EXPECT_TRUE(CheckInnLen("7707083893"));
    EXPECT_TRUE(CheckInnLen("abcdefghij"));
    EXPECT_TRUE(CheckInnLen("Организаци")); // ten Cyrillic letters are twenty bytes
    EXPECT_TRUE(CheckInnLen("500100732259"));
    EXPECT_FALSE(CheckInnLen("50010073225a"));
    EXPECT_FALSE(CheckInnLen("770708389"));
    EXPECT_FALSE(CheckInnLen("77070838931"));
    EXPECT_FALSE(CheckInnLen(""));
}

TEST(CheckEan13, PlaceholdersAndThirteenDigits) {
    struct Case {
        const char *ean;
        bool ok;
        bool digits; // expected flag; placeholders leave the initial value (true here)
    } cases[] = {
        {"500", true, true},
        {"520", true, true},
        {"520   ", true, true},
        {"4600682000013", true, true},
        {"4600682000010", true, true}, // the check digit is not verified
        {"0000000000000", false, false},
        {"460068200001", false, false},
        {"46006820000133", false, false},
        {"460068200001X", false, false},
        {" 500", false, false},
        {"", false, false},
    };
    for (const auto &c : cases) {
        bool digits = true;
        EXPECT_EQ(CheckEan13(c.ean, digits), c.ok) << c.ean;
        EXPECT_EQ(digits, c.digits) << c.ean;
    }
    bool untouched = false;
    EXPECT_TRUE(CheckEan13("500", untouched));
    EXPECT_FALSE(untouched);
}

// What the user types: the rule above, and the standard check digit outside prefix 2.
TEST(CheckTypedEan13, CheckDigitOutsideThePrograms) {
    const std::pair<const char *, bool> cases[] = {
        {"4600682000010", false}, // the standard check digit would be 3
        {"4600682000013", true},
        {"4601234567817", true},
        {"4601234567818", false},
        {"2768135792127", true}, // the program's own codes carry a check digit of their own
        {"2900000000000", true},
        {"500", true},
        {"520   ", true},
        {"0000000000000", false},
        {"460068200001X", false},
        {"460068200001", false},
    };
    for (const auto &[ean, ok] : cases)
        EXPECT_EQ(CheckTypedEan13(ean), ok) << ean;
}

TEST(IsDigits, NonEmptyAndOnlyDigits) {
    EXPECT_TRUE(IsDigits("0123456789"));
    EXPECT_FALSE(IsDigits(""));
    EXPECT_FALSE(IsDigits("12 3"));
    EXPECT_FALSE(IsDigits("-1"));
    EXPECT_FALSE(IsDigits("１")); // a full-width digit is no digit
}

TEST(RestoreInn, PutsBackLostLeadingZeros) {
    EXPECT_EQ(RestoreInn("274062111"), "0274062111");
    EXPECT_EQ(RestoreInn("12345673"), "0012345673"); // eight characters: two zeros lost
    // The first digit that makes a valid INN wins, zero or not.
    EXPECT_EQ(RestoreInn("707083893"), "7707083893");
    EXPECT_EQ(RestoreInn("27406211"), "3027406211");
    // No digit repairs it: unchanged.
    EXPECT_EQ(RestoreInn("100000002"), "100000002");
}

TEST(RestoreInn, LeavesOtherLengthsAlone) {
    EXPECT_EQ(RestoreInn("7707083893"), "7707083893");
    EXPECT_EQ(RestoreInn("7707083894"), "7707083894"); // a wrong ten-digit INN is not "repaired"
    EXPECT_EQ(RestoreInn("500100732259"), "500100732259");
    EXPECT_EQ(RestoreInn("1234567"), "1234567");
    EXPECT_EQ(RestoreInn(""), "");
    EXPECT_EQ(RestoreInn("12345678901"), "12345678901");
}
