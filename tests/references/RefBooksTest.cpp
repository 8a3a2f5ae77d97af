/*
 * Tests the reference books from reading to saving: grids of products, producers and suppliers,
 * the chooser lists, the field checks of the card and SaveRefCard. The RefBooks fixture fills a
 * small reference database and sets the quarter; its tests fill one shared grid and read it back
 * by column. RefCardSave builds on the same rows and adds the two card pages and the grid of
 * requests. Saving goes by mode: a copy or an edit is written to the database directly, while a
 * new entry is first offered to the SendNew hook. The field checks need no database and run as
 * plain tests.
 */
#include "references/RefBooks.h"

#include <gtest/gtest.h>

#include "core/DateTime.h"
#include "references/RefCaches.h"
#include "references/RefCard.h"
#include "references/RefChoosers.h"
#include "tests/references/RefTestDb.h"

namespace dh::test {
namespace {

// The rows differ in LocRef and SelfMade because the grids select by them. Two producers share an
// INN, as do two suppliers, so a lookup by INN alone would mix them up.
class RefBooks : public ::testing::Test {
protected:
    RefOrg org;
    TextGrid grid;

    RefBooks() {
        // The first quarter of 2026. The licence dates below are set around its first day.
        org.st.CurDBeg = EncodeDate(2026, 1, 1);
        org.st.CurDEnd = EncodeDate(2026, 3, 31);
        org.Exec(org.Ref(),
                 "INSERT INTO Producer (PK, FullName, INN, KPP, RegionCode, Address, LocRef) VALUES "
                 "(1, 'ЗАВОД ВОСТОК', '5900000001', '590001001', '59', 'Пермь', 1), "
                 "(2, 'Завод Запад', '5900000001', '590002002', '59', 'Кунгур', 0), "
                 "(3, 'Чужой', '7700000002', '770001001', '77', 'Москва', 0)");
        // 4600000000031 names a producer that has no row, and 4600000000048 is neither used nor
        // self-made. The names differ by a single "%" or "_", so a search that treats these as
        // wildcards finds too much.
        org.Exec(org.Ref(),
                 "INSERT INTO Production (EAN13, FNSCode, Productname, AlcVol, Capacity, LocRef, SelfMade, prodkod, "
                 "prodcod) VALUES "
                 "('4600000000017', '200', 'Водка 100% зерно', 40, 0.5, 1, 0, '5900000001', '590001001'), "
                 "('4600000000024', '200', 'Водка 100 зерно', 40, 0.7, 0, 1, '5900000001', '590001001'), "
                 "('4600000000031', '200', 'Водка_ночь', 38.5, 1, 1, 0, '1111111111', '111101001'), "
                 "('4600000000048', '200', 'Водка ночь', 40, 1, 0, 0, '5900000001', '590001001')");
        // The keys are text: as strings '10' sorts before '9', as numbers after it.
        org.Exec(org.Ref(),
                 "INSERT INTO Saler (PK, OrgName, OrgINN, OrgKPP, Address, LocRef, SelfMade) VALUES "
                 "('9', 'Опт старый', '7701234567', '770101001', 'Москва', 1, 0), "
                 "('10', 'Опт новый', '7701234567', '770102002', 'Москва', 0, 1), "
                 "('2', 'Без лицензии', '5901234567', '590101001', 'Пермь', 1, 0), "
                 "('3', 'Не наш', '5909999999', '590101001', 'Пермь', 0, 0)");
        // Both licences carry the same supplier INN, so only saler_kpp tells which division each
        // belongs to.
        org.Exec(org.Ref(),
                 "INSERT INTO Saler_license (PK, saler_pk, ser, num, Date_start, Date_finish, regOrg, saler_kpp) "
                 "VALUES ('1', '7701234567', 'АБ', '1', '2020-01-01 00:00:00', '2025-12-31 00:00:00', 'ФС', "
                 "'770101001'), ('2', '7701234567', 'ВГ', '2', '2025-01-01 00:00:00', '2026-02-15 00:00:00', "
                 "'ФС', '770102002')");
    }

    // Takes data rows only, leaving out headings. The search test relies on a grid without data
    // giving an empty list.
    std::vector<std::string> Column(int col) const {
        std::vector<std::string> out;
        for (int r = grid.FirstDataRow(); r <= grid.LastDataRow(); ++r) out.push_back(grid.Cell(col, r));
        return out;
    }
};

TEST_F(RefBooks, ProductGridListsUsedAndOwnProductsWithTheirProducer) {
    FillProductReferenceGrid(grid, org.Ref());
    EXPECT_EQ(grid.Cell(6, 0), "Емккость");
    // A product is listed when LocRef or SelfMade is set: the second has only SelfMade, and the
    // fourth has neither and is left out.
    EXPECT_EQ(Column(2), (std::vector<std::string>{"4600000000017", "4600000000024", "4600000000031"}));
    // The producer is found by INN and KPP. A product without one stays in the grid with a blank
    // name.
    EXPECT_EQ(Column(7), (std::vector<std::string>{"ЗАВОД ВОСТОК", "ЗАВОД ВОСТОК", ""}));
    EXPECT_EQ(Column(5), (std::vector<std::string>{"40", "40", "38,5"}));
    EXPECT_EQ(Column(6), (std::vector<std::string>{"0,5", "0,7", "1"}));
    // A product that is not self-made has no check box at all, as opposed to an unticked one.
    EXPECT_FALSE(grid.HasCheckBox(1, 1));
    EXPECT_TRUE(grid.IsChecked(1, 2));
    EXPECT_TRUE(grid.OffersFilter(3));
    EXPECT_TRUE(grid.OffersFilter(8));
    EXPECT_FALSE(grid.OffersFilter(4));
    // The heading has 22 characters, hence 220. Counting UTF-8 bytes would give 430.
    EXPECT_EQ(grid.ColWidth(4), 220);  // ten pixels per character of "Наименование продукции"
    EXPECT_EQ(grid.Cell(0, 3), "3");
}

// In SQL LIKE "%" and "_" are wildcards, so they have to be escaped. Otherwise "100%" would also
// find "Водка 100 зерно" and "_" would find every product. The lower-case "водка" shows that case
// is ignored for Cyrillic too.
TEST_F(RefBooks, SearchTakesPercentAndUnderscoreLiterally) {
    struct Case {
        std::string search;
        std::vector<std::string> eans;
    } cases[] = {
        {"100%", {"4600000000017"}},
        {"_", {"4600000000031"}},
        {"водка", {"4600000000017", "4600000000024", "4600000000031"}},
        {"%", {"4600000000017"}},
        {"нет такой", {}},
    };
    for (const auto& c : cases) {
        FillProductReferenceGrid(grid, org.Ref(), c.search);
        EXPECT_EQ(Column(2), c.eans) << c.search;
    }
    FillSalerReferenceGrid(grid, org.Ref(), org.st.CurDBeg, "%");
    EXPECT_EQ(grid.DataRowCount(), 0);
    FillReferenceSearchGrid(grid, org.Ref(), 0, "_", "");
    EXPECT_EQ(grid.DataRowCount(), 0);  // the product with "_" has no producer row
    FillReferenceSearchGrid(grid, org.Ref(), 0, "100%", "");
    // The search grid keeps the EAN13 in column 1, the reference grid in column 2.
    EXPECT_EQ(Column(1), (std::vector<std::string>{"4600000000017"}));
}

TEST_F(RefBooks, SalerGridJoinsLicencesAndMarksThoseEndedBeforeTheQuarter) {
    FillSalerReferenceGrid(grid, org.Ref(), org.st.CurDBeg);
    // "Не наш" has neither LocRef nor SelfMade and is left out. A supplier without a licence keeps
    // its row, with the licence cells blank.
    EXPECT_EQ(Column(2), (std::vector<std::string>{"Без лицензии", "Опт старый", "Опт новый"}));
    EXPECT_EQ(Column(6), (std::vector<std::string>{"", "АБ", "ВГ"}));
    EXPECT_EQ(Column(9), (std::vector<std::string>{"", "31.12.2025", "15.02.2026"}));
    EXPECT_EQ(Column(11), (std::vector<std::string>{"2", "9", "10"}));
    EXPECT_EQ(grid.RowColor(1), clNone);
    // The licence ended on 31.12.2025, one day before the quarter begins.
    EXPECT_EQ(grid.RowColor(2), clLime);
    EXPECT_EQ(grid.RowColor(3), clNone);  // ends inside the quarter

    const TSaler none = SalerFromGrid(org.st, grid, 1);
    // Without a licence the dates fall back to the bounds of the quarter, and the empty id shows
    // that no stored licence stands behind them.
    EXPECT_EQ(none.lic.dBeg, org.st.CurDBeg);
    EXPECT_EQ(none.lic.dEnd, org.st.CurDEnd);
    EXPECT_EQ(none.lic.lId.str(), "");
    EXPECT_EQ(SalerFromGrid(org.st, grid, 2).lic.lId.str(), "1");
    const TSaler s = SalerFromGrid(org.st, grid, 3);
    EXPECT_EQ(s.sId.str(), "10");
    EXPECT_EQ(s.lic.lId.str(), "2") << "the licence row the grid row shows";
    EXPECT_EQ(s.lic.dEnd, EncodeDate(2026, 2, 15));

    FillProducerReferenceGrid(grid, org.Ref());
    // The grid is filled again with fewer rows, and nothing of the supplier list may remain.
    EXPECT_EQ(Column(3), (std::vector<std::string>{"ЗАВОД ВОСТОК"}));
}

TEST_F(RefBooks, ProducersAndSuppliersForTheChoosers) {
    const auto producers = LoadProducerTexts(org.Ref());
    EXPECT_EQ(FilterTexts(producers, "восток"), (std::vector<std::string>{"5900000001 - ЗАВОД ВОСТОК"}));
    // An empty filter keeps all three, including producers with LocRef 0: unlike the grids, the
    // choosers are not limited to entries in use.
    EXPECT_EQ(FilterTexts(producers, "").size(), 3u);
    // Splits at the first " - " only, so a name may contain the separator itself.
    EXPECT_EQ(SplitInnName("5900000001 - Завод - Запад"),
              (std::pair<std::string, std::string>{"5900000001", "Завод - Запад"}));
    EXPECT_EQ(ProducerKpps(org.Ref(), "5900000001"),
              (std::vector<std::pair<std::string, std::string>>{{"590001001", "Пермь"}, {"590002002", "Кунгур"}}));
    // An address needs both INN and KPP, since the two divisions of this producer are in different
    // towns.
    EXPECT_EQ(ProducerAddress(org.Ref(), "5900000001", "590002002"), "Кунгур");
    // One entry per INN, named after its largest key (10 above 9 as numbers).
    EXPECT_EQ(LoadSalerTexts(org.Ref()),
              (std::vector<std::string>{"5901234567 - Без лицензии", "5909999999 - Не наш",
                                        "7701234567 - Опт новый"}));
    EXPECT_EQ(SalerKpps(org.Ref(), "7701234567"), (std::vector<std::string>{"770101001", "770102002"}));
}

TEST_F(RefBooks, DivisionChoicesByPurpose) {
    // The organisation's own KPP is put in the middle, so choosing it or leaving it out cannot be
    // confused with taking the first or last item.
    for (const char* k : {"590201001", "590101001", "590301001"}) org.st.SLKpp->Add(k);
    org.st.CurOrg.Kpp0 = "590101001";
    const TKppChoice xml = KppChoices(org.st, fKppXML);
    EXPECT_EQ(xml.Items.size(), 3u);
    EXPECT_EQ(xml.Items[static_cast<std::size_t>(xml.Selected)], "590101001");
    // For this purpose the organisation's own KPP is left out and the first of the others is
    // selected.
    const TKppChoice move = KppChoices(org.st, fKppCorrectEan);
    EXPECT_EQ(move.Items, (std::vector<std::string>{"590201001", "590301001"}));
    EXPECT_EQ(move.Selected, 0);
    // Counts in the whole SLKpp list, where 590301001 is 2; in the reduced choice above it would
    // be 1.
    EXPECT_EQ(KppIndex(org.st, "590301001"), 2);
    EXPECT_EQ(KppIndex(org.st, "000000000"), -1);
}

// An ordinary EAN13 needs the standard check digit: 460123456781 weighs 24+3*23=93, so it ends in
// 7 and not 8. 2768135792127 passes although the standard digit would be 9, because it is a code
// made by GenEan13. For the INN 7701234560 the weighted sum is 176, which 11 divides, so the last
// digit is 0. With the codes 500 and 520 the volume is not checked, and strength may be anything
// from 0 to 100 inclusive.
TEST(RefCardChecks, FieldRules) {
    struct Case {
        TRefCardField field;
        std::string text, ean;
        bool valid;
    } cases[] = {
        {rfEan, "4601234567817", "", true},  {rfEan, "460000000001", "", false}, {rfEan, "510", "", true},
        {rfEan, "4601234567818", "", false}, {rfEan, "2768135792127", "", true},
        {rfEan, "500", "", true},            {rfOrgKpp, "770101001", "", true}, {rfOrgKpp, "000000000", "", false},
        {rfOrgKpp, "77010100", "", false},   {rfOrgKpp, "77010100a", "", false}, {rfOrgInn, "7701234560", "", true},
        {rfOrgInn, "7701234561", "", false}, {rfCapacity, "0,5", "", true},     {rfCapacity, "0", "", false},
        {rfCapacity, ",", "", false},        {rfCapacity, "0,0", "", false},    {rfCapacity, "", "520", true},
        {rfCapacity, "0", "500", true},      {rfAlcVol, "0", "", true},         {rfAlcVol, "100", "", true},
        {rfAlcVol, "100,1", "", false},      {rfAlcVol, ".", "", false},        {rfAlcVol, "4.5", "", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RefCardFieldValid(c.field, c.text, c.ean), c.valid) << c.field << " '" << c.text << "'";
}

// Page 0 is the product, page 1 the organisation. A field not checked yet does not make its page
// invalid, and checking a field again replaces its earlier outcome.
TEST(RefCardChecks, EachFieldKeepsItsOwnOutcome) {
    TRefCardChecks checks;
    checks.Check(rfOrgInn, "7701234561");
    checks.Check(rfOrgKpp, "770101001");  // a later valid field does not clear the INN
    EXPECT_FALSE(checks.PageValid(1));
    EXPECT_TRUE(checks.PageValid(0));
    checks.Check(rfOrgInn, "7701234560");
    EXPECT_TRUE(checks.PageValid(1));
    checks.Check(rfCapacity, "0");
    EXPECT_FALSE(checks.PageValid(0));
}

// The key is judged against the text left once the selection is replaced. A second separator is
// refused at the end of "0,5" but accepted when the selection covers the existing comma. Backspace
// has to pass, or the field could not be corrected.
TEST(RefCardChecks, NumberKeys) {
    struct Case {
        std::string text;
        int selStart, selLength;
        char32_t key;
        bool accepted;
    } cases[] = {
        {"0,5", 3, 0, U'.', false}, {"0,5", 1, 1, U'.', true}, {"0", 1, 0, U',', true}, {"0,5", 0, 0, U'7', true},
        {"", 0, 0, U'a', false},    {"0,5", 3, 0, U'\b', true}, {"05", 1, 0, U'-', false}, {"0,5", 0, 3, U',', true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NumberKeyAccepted(c.text, c.selStart, c.selLength, c.key), c.accepted) << c.text;
}

// Both pages are filled with valid data, so each test changes only the field it is about. The
// requests grid collects a line of text for the save attempts.
class RefCardSave : public RefBooks {
protected:
    TextGrid requests{3, 2, 1, 1};
    TRefCardProduct product;
    TRefCardOrg orgPage;

    RefCardSave() {
        requests.SetFooter(true);
        PrepareQueryGrid(requests);
        product = {"Новая", "200", "2900000000017", "40", "0,5", "ЗАВОД ВОСТОК", "5900000001", "590001001", "Пермь"};
        orgPage = {"Опт третий", "7701234560", "770103003", "Москва", "", "", "", 0, 0};
        // Has to follow the assignment, which leaves the licence fields empty. It fills in the
        // series "нет" and the dates 2010-01-01 to 2016-12-31 that the organisation test finds
        // stored.
        SetBeerLicenceDefaults(orgPage);
    }
    // Page 0 saves the product and page 1 the organisation. Copy and edit are called without
    // hooks, so SaveRefCard must manage with empty ones in those modes.
    bool Save(TTypeRef mode, int page, const TRefCardSaveHooks& hooks = {}) {
        return SaveRefCard(org.st, org.Ref(), org.msg, requests, mode, page, product, orgPage, hooks);
    }
};

TEST_F(RefCardSave, CopyStoresOnceAndBoxCodesKeepTheirKindAndVolumeOne) {
    EXPECT_TRUE(Save(fCopyRef, 0));
    EXPECT_EQ(org.msg.LastText(), kRefUpdated);
    EXPECT_EQ(requests.Cell(1, requests.LastDataRow()), "Добавление EAN13 2900000000017");
    EXPECT_FALSE(Save(fCopyRef, 0));  // the code exists now
    EXPECT_EQ(org.msg.LastText(), kRefRecordUpdateFailed);

    // For a box code the card's kind and volume are overridden: 200 becomes 510 and 0,7 becomes 1.
    product.Ean = "510";
    product.Capacity = "0,7";
    EXPECT_TRUE(Save(fCopyRef, 0));
    EXPECT_EQ(org.Rows(org.Ref(), "SELECT FNSCode, Productname, Capacity FROM Production WHERE EAN13 = '510'"),
              "510|Новая|1.0\n");

    product.Kind.clear();
    const int before = requests.DataRowCount();
    EXPECT_FALSE(Save(fCopyRef, 0));
    // The failed attempt still adds a line to the requests, with empty text, so the count grows by
    // one.
    EXPECT_EQ(requests.DataRowCount(), before + 1);
    EXPECT_EQ(requests.Cell(1, requests.LastDataRow()), "");
}

TEST_F(RefCardSave, OrganisationModes) {
    EXPECT_TRUE(Save(fCopyRef, 1));
    // Joining on INN and KPP proves that the supplier and its licence were stored under the same
    // pair.
    EXPECT_EQ(org.Rows(org.Ref(), "SELECT s.OrgName, l.ser, l.Date_start, l.Date_finish FROM Saler s JOIN "
                                  "Saler_license l ON l.saler_pk = s.OrgINN AND l.saler_kpp = s.OrgKPP WHERE "
                                  "s.OrgKPP = '770103003'"),
              "Опт третий|нет|2010-01-01 00:00:00|2016-12-31 00:00:00\n");
    EXPECT_FALSE(Save(fCopyRef, 1));  // stored already

    orgPage.Ser = "ЕЖ";
    orgPage.End = EncodeDate(2030, 1, 1);
    // The edit changes the licence already stored: the query returns a single value with the new
    // series and end date.
    EXPECT_TRUE(Save(fEditRef, 1));
    EXPECT_EQ(org.One(org.Ref(), "SELECT ser || ' ' || Date_finish FROM Saler_license WHERE saler_kpp = '770103003'"),
              "ЕЖ 2030-01-01 00:00:00");
    // Editing is refused for the product page, and fNoneRef is refused even for the organisation
    // page.
    EXPECT_FALSE(Save(fEditRef, 0));
    EXPECT_FALSE(Save(fNoneRef, 1));
    EXPECT_EQ(org.msg.LastText(), kRefRecordUpdateFailed);
}

TEST_F(RefCardSave, NewEntryGoesToTheServerAndIsKeptHereWhenAskingFails) {
    int sentRow = -1, saved = 0;
    TRefCardSaveHooks hooks;
    // The hook receives the row of the request in the requests grid, so it must be written there
    // before the call.
    hooks.SendNew = [&](int row) {
        sentRow = row;
        return true;
    };
    hooks.Saved = [&] { ++saved; };
    EXPECT_TRUE(Save(fNewRef, 0, hooks));
    EXPECT_EQ(requests.Cell(1, sentRow), "Добавление EAN13 2900000000017");
    // An entry the server has accepted is not stored locally. It is only remembered in
    // MasQueryProd, with the kind and the name joined in one text.
    EXPECT_EQ(org.One(org.Ref(), "SELECT COUNT(*) FROM Production WHERE EAN13 = '2900000000017'"), "0");
    EXPECT_EQ(org.st.MasQueryProd.at(1).at(0), "200Новая");
    EXPECT_EQ(saved, 1);

    // An answer of false is a failure, unlike the exception below: there the server could not be
    // asked, so the product is kept in the local table and the save succeeds.
    hooks.SendNew = [](int) { return false; };
    EXPECT_FALSE(Save(fNewRef, 0, hooks));
    EXPECT_EQ(org.msg.LastText(), kRefRecordUpdateFailed);

    // The return type is spelled out because a body that only throws would be deduced as void and
    // would not fit a hook returning bool.
    hooks.SendNew = [](int) -> bool { throw std::runtime_error("no connection"); };
    EXPECT_TRUE(Save(fNewRef, 0, hooks));
    // The volume typed as "0,5" is stored as a number, so it reads back with a point.
    EXPECT_EQ(org.One(org.Ref(), "SELECT Capacity FROM Production WHERE EAN13 = '2900000000017'"), "0.5");
}

} // namespace
} // namespace dh::test
