/*
 * Pins down the product kind table ArrFNS and the functions built on it: the code list in the
 * program state, code mapping and lookup, combo entries, descriptions and generated EAN13 codes.
 * These meet in CreatePlaceholderProduct, which names a product after its kind, gives it a
 * generated code and stores it with its producer. The placeholder tests call FillFNSCodeList on
 * the state before asking for a product. The list of handled codes stands for one run, so it is
 * shared between calls of the same run and replaced for the next.
 */
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

#include "core/GlobalUtils.h"
#include "references/ProductKinds.h"
#include "references/RefRecords.h"
#include "tests/references/RefTestDb.h"

using namespace dh;

TEST(ProductKinds, TableHoldsFiftyNineEntriesWithTheirExactTexts) {
    ASSERT_EQ(ArrFNS.size(), 59u);
    std::set<std::string> codes;
    for (const char* e : ArrFNS) {
        std::string s(e);
        // Three characters of code, three of separator and at least one of name. Stopping here
        // keeps substr from throwing on a shorter entry.
        ASSERT_GE(s.size(), 7u) << s;
        EXPECT_EQ(s.substr(3, 3), " - ") << s;
        codes.insert(s.substr(0, 3));
    }
    // The set drops duplicates, so 59 codes from 59 entries means that none repeats.
    EXPECT_EQ(codes.size(), 59u) << "codes are unique";
    EXPECT_STREQ(ArrFNS[0], "200 - Водка");
    EXPECT_STREQ(ArrFNS[3], "229 - Коньяк и арманьяк, реализуемые в бутылках ");
    // Trailing and doubled blanks belong to the texts, so trimming the table would break these
    // comparisons.
    EXPECT_EQ(std::string(ArrFNS[9]), "235 - Коньяк коллекционный;" + std::string(35, ' '));
    EXPECT_STREQ(ArrFNS[50], "451 - Вина шампанские с защищенным гографическим указанием;");
    EXPECT_STREQ(ArrFNS[56], "500 - Пиво с  содержанием объемной  доли этилового спирта  свыше 0,5 %  и до 8,6%  включительно");
    EXPECT_STREQ(ArrFNS[58], "520 - Напитки,  изготавливаемые на  основе пива");
    int old = 0;
    // Each match adds 1. These nine old entries are the ones left out of the short lists, leaving
    // 50 of 59.
    for (const char* e : ArrFNS) old += std::string(e).find("(до 01.07.2012)") != std::string::npos;
    EXPECT_EQ(old, 9);
}

TEST(ProductKinds, FNSCodeListHoldsNamesWithIntegerCodes) {
    TProgramState st;
    FillFNSCodeList(st);
    ASSERT_EQ(st.SLFNSCode->Count(), 59);
    // The code prefix is cut from the name and kept as an integer tag at the same index as in
    // ArrFNS. The blank at the end of entry 3 survives.
    EXPECT_EQ(st.SLFNSCode->Strings(0), "Водка");
    EXPECT_EQ(st.SLFNSCode->Tags(0), 200);
    EXPECT_EQ(st.SLFNSCode->Strings(3), "Коньяк и арманьяк, реализуемые в бутылках ");
    EXPECT_EQ(st.SLFNSCode->Tags(58), 520);
    FillFNSCodeList(st);
    EXPECT_EQ(st.SLFNSCode->Count(), 59) << "refilling does not append";
}

// INN characters 3-10, the KPP and the kind make twenty digits; the second ten are added to the
// first ten digit by digit, and a two-digit sum has its digits added. For row one, 3456789012 and
// 3456789200 give 6813579212: 3+3=6, 5+5=10 gives 1, 9+9=18 gives 9. The check digit is not the
// standard one in general, so a library routine cannot replace it, although the row of zeros
// agrees: 2+3*7=23, and 7 makes 30.
TEST(ProductKinds, GenEan13FollowsItsOwnFoldingAndCheckDigit) {
    struct Case {
        const char *prefix, *inn, *kpp, *kind, *ean;
    } cases[] = {
        {"27", "1234567890", "123456789", "200", "2768135792127"},  // standard check digit would be 9
        {"29", "1234567890", "123456789", "500", "2968135795122"},
        {"27", "123456789012", "123456789", "200", "2768135792127"},  // INN characters 11-12 play no part
        {"28", "123456789099", "123456789", "200", "2868135792124"},  // the prefix weighs in the check digit
        {"27", "0000000000", "000000000", "000", "2700000000007"},
    };
    for (const auto& c : cases) EXPECT_EQ(GenEan13(c.prefix, c.inn, c.kpp, c.kind), c.ean) << c.prefix << c.inn << c.kind;
    // 9 + 9 folds to 9, 1 + 9 to 1.
    EXPECT_EQ(GenEan13("27", "0099999999", "999999999", "999").substr(2, 10), "9999999999");
    EXPECT_EQ(GenEan13("27", "0011111111", "999999999", "999").substr(2, 10), "1111111199");
}

TEST(ProductKinds, GenEan13RaisesOnAnythingButTwentyDigits) {
    // INN characters 3-8 give only six digits, so the total is 18 instead of 20. A KPP of eight
    // gives 19.
    EXPECT_THROW(GenEan13("27", "12345678", "123456789", "200"), std::invalid_argument);    // INN too short
    EXPECT_THROW(GenEan13("27", "1234567890", "12345678", "200"), std::invalid_argument);   // KPP too short
    EXPECT_THROW(GenEan13("27", "12345678A0", "123456789", "200"), std::invalid_argument);  // not a digit
    EXPECT_THROW(GenEan13("27", "1234567890", "", "200"), std::invalid_argument);
}

// The two directions are not inverses: 250 becomes 461, but it is 462 that leads back to 250, and
// both 239 and 252 become 242. A code with no entry for the direction asked comes back unchanged.
TEST(ProductKinds, MapKindCodeBothWays) {
    struct Case {
        const char* code;
        bool toOld;
        const char* mapped;
    } cases[] = {
        {"242", false, "232"}, {"400", false, "401"}, {"250", false, "461"}, {"230", false, "229"},
        {"239", true, "242"},  {"252", true, "242"},  {"462", true, "250"},  {"229", true, "230"},
        {"200", true, "200"},  {"200", false, "200"}, {"232", false, "232"}, {"242", true, "242"},
    };
    for (const auto& c : cases) EXPECT_EQ(MapKindCode(c.code, c.toOld), c.mapped) << c.code << " " << c.toOld;
}

// The result is a position in the list as displayed, so the same flag must be used for filling and
// for searching. 520 is entry 58 of the full list and 58-9=49 of the short one. An empty code
// gives -1 and does not match the first entry.
TEST(ProductKinds, FindKindIndexCountsOnlyTheEntriesShown) {
    EXPECT_EQ(FindKindIndex(ArrFNS, "231", true), 5);
    EXPECT_EQ(FindKindIndex(ArrFNS, "231", false), 4) << "230 is skipped";
    EXPECT_EQ(FindKindIndex(ArrFNS, "200", true), 0);
    EXPECT_EQ(FindKindIndex(ArrFNS, "520", true), 58);
    EXPECT_EQ(FindKindIndex(ArrFNS, "520", false), 49);
    EXPECT_EQ(FindKindIndex(ArrFNS, "230", false), -1) << "an old code is not in the short list";
    EXPECT_EQ(FindKindIndex(ArrFNS, "999", true), -1);
    EXPECT_EQ(FindKindIndex(ArrFNS, "", true), -1);
}

TEST(ProductKinds, ProductDescriptionWritesFiveDecimalsOnlyForFractions) {
    EXPECT_EQ(ProductDescription("Водка", 40, 0.5), "Водка;  40%; объем 0,50000л.");
    // Each number chooses its format by itself: the strength gets five decimals while the whole
    // volume gets none.
    EXPECT_EQ(ProductDescription("Пиво", 4.5, 1), "Пиво;  4,50000%; объем 1л.");
    EXPECT_EQ(ProductDescription("", 0, 0), ";  0%; объем 0л.");
}

namespace {

// Leaves the name and the EAN13 unset, because CreatePlaceholderProduct has to supply them. Edit()
// gives the writable product; the tests read it through the arrow.
TDeclaration PlaceholderRow(const char* kind, long double alc, long double cap) {
    TDeclaration row;
    TProduction& p = row.product.Edit();
    p.FNSCode = kind;
    p.AlcVol = alc;
    p.Capacity = cap;
    p.prod.pInn = "1234567894";
    p.prod.pKpp = "123456789";
    p.prod.pName = "ООО Завод";
    return row;
}

} // namespace

TEST(PlaceholderProduct, NamedAfterTheKindAndStoredOncePerRun) {
    test::RefOrg o;
    FillFNSCodeList(o.st);
    TStringList handled;
    TDeclaration a = PlaceholderRow("200", 40, 0.5);
    CreatePlaceholderProduct(o.st, handled, o.Ref(), a);
    EXPECT_EQ(a.product->Productname, "Продукция группы 200. 'Водка'");
    EXPECT_EQ(a.product->ProductNameF, "Продукция группы 200. 'Водка';  40%; объем 0,50000л.");
    const std::string ean = GenEan13("27", "1234567894", "123456789", "200");
    EXPECT_EQ(a.product->EAN13, ean);
    // The stored product carries both LocRef and SelfMade as 1, and its producer is added to
    // Producer in the same call.
    EXPECT_EQ(o.Rows(o.Ref(), "SELECT EAN13, FNSCode, Productname, prodkod, prodcod, LocRef, SelfMade FROM Production"),
              ean + "|200|Продукция группы 200. 'Водка'|1234567894|123456789|1|1\n");
    EXPECT_EQ(o.Rows(o.Ref(), "SELECT PK, FullName, INN, KPP FROM Producer"), "1|ООО Завод|1234567894|123456789\n");

    // Another strength and volume: the same code; nothing more is stored.
    TDeclaration b = PlaceholderRow("200", 38, 0.7);
    // The code depends on the INN, KPP and kind only, so 38% and 0.7 l lead to the same product.
    // The row still receives its EAN13 although nothing is inserted.
    CreatePlaceholderProduct(o.st, handled, o.Ref(), b);
    EXPECT_EQ(b.product->EAN13, ean);
    EXPECT_EQ(o.One(o.Ref(), "SELECT COUNT(*) FROM Production"), "1");
    EXPECT_EQ(o.One(o.Ref(), "SELECT COUNT(*) FROM Producer"), "1");

    // A new run finds the product in the table and does not insert it again.
    TStringList nextRun;
    TDeclaration c = PlaceholderRow("200", 40, 0.5);
    CreatePlaceholderProduct(o.st, nextRun, o.Ref(), c);
    EXPECT_EQ(o.One(o.Ref(), "SELECT COUNT(*) FROM Production"), "1");
}

TEST(PlaceholderProduct, UnknownKindEndsWithDotAndBlank) {
    test::RefOrg o;
    FillFNSCodeList(o.st);
    TStringList handled;
    TDeclaration a = PlaceholderRow("999", 10, 1);
    CreatePlaceholderProduct(o.st, handled, o.Ref(), a);
    // With no name to quote, the quotation marks go too, but the blank after the dot stays.
    EXPECT_EQ(a.product->Productname, "Продукция группы 999. ");
}

TEST(PlaceholderProduct, BadProducerInnRaisesAndStoresNothing) {
    test::RefOrg o;
    FillFNSCodeList(o.st);
    TStringList handled;
    TDeclaration a = PlaceholderRow("200", 40, 0.5);
    // Characters 3-5 leave only 15 digits for GenEan13. The exception must come before the insert,
    // or a product without a usable code would remain in the table.
    a.product.Edit().prod.pInn = "12345";
    EXPECT_THROW(CreatePlaceholderProduct(o.st, handled, o.Ref(), a), std::invalid_argument);
    EXPECT_EQ(o.One(o.Ref(), "SELECT COUNT(*) FROM Production"), "0");
}

TEST(FillGroupCombo, WholeEntriesWithTheirCodes) {
    const auto all = FillGroupCombo(ArrFNS, true);
    ASSERT_EQ(all.size(), ArrFNS.size());
    EXPECT_EQ(all.front().first, ArrFNS.front());
    EXPECT_EQ(all.front().second, GroupCode(ArrFNS.front()));
    std::size_t older = 0;
    // Counts the old entries in the table itself, so the expected size follows ArrFNS when it
    // changes.
    for (const char* e : ArrFNS)
        if (std::string_view(e).find("01.07.2012") != std::string_view::npos) ++older;
    EXPECT_EQ(FillGroupCombo(ArrFNS, false).size(), ArrFNS.size() - older);
}
