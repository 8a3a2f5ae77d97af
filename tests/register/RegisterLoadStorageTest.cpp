#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/Aside.h"
#include "core/DateTime.h"
#include "register/RegisterLoad.h"
#include "register/RegisterRows.h"
#include "references/RefCaches.h"
#include "tests/references/RefTestDb.h"

using namespace dh;

namespace {

// The organisation works in the second quarter of 2021.
void WorkInSecondQuarterOf2021(test::RefOrg& o) {
    o.st.CurOrg.Kpp0 = "590101001";
    o.st.NowYear = 2021;
    o.st.CurKvart = 2;
    o.st.CurDBeg = EncodeDate(2021, 4, 1);
    o.st.CurDEnd = EncodeDate(2021, 6, 30);
}

// Report and document dates stored as numbers, NULL, blobs and texts of any shape: the
// load takes the window's rows, their order and the opening balance as the database's
// own comparison and ORDER BY give them.
TEST(LoadRegisterRows, DatesOfEveryStorageClassFallAsTheDatabaseComparesThem) {
    test::RefOrg o;
    WorkInSecondQuarterOf2021(o);
    // Report date, document date, amount; SQL literals.
    const std::vector<std::vector<const char*>> rows = {
        {"'2021-05-01 00:00:00'", "'2021-05-02 10:00:00'", "'1'"},
        {"20210505", "'2021-05-01 00:00:00'", "'2'"},          // a number: before every text
        {"2.5", "NULL", "'4'"},
        {"NULL", "'2021-05-01 00:00:00'", "'8'"},              // compares with nothing
        {"X'32303231'", "'2021-05-01 00:00:00'", "'16'"},      // a blob: after every text
        {"'2021-01-01'", "20210101", "'32'"},                  // shorter than the bound: below it
        {"'2020-12-31 23:59:59'", "'2021-01-01 00:00:00'", "'64'"},
        {"'2021-12-31 23:59:59'", "X'00'", "'128'"},
        {"'2021-06-01 00:00:00'", "NULL", "'256'"},
        {"'2021-06-02 00:00:00'", "2.5", "'512'"},
        {"'2021-06-03 00:00:00'", "'не дата'", "'1024'"},
        {"'2022'", "'2021-05-01 00:00:00'", "'2048'"},          // digits: stored as a number
        {"'2021-07-07 07:07:07'", "'2021-07-07 07:07:07'", "'4096'"},
        {"'2022-01-01 00:00:00'", "'2021-05-01 00:00:00'", "'8192'"},  // the window's end: left out
    };
    for (const auto& r : rows)
        o.Exec(o.Main(), std::string("INSERT INTO Declaration (DeclType, ReportDate, SelfKPP, DeclNumber, DeclDate, "
                                     "SalerINN, SalerKPP, EAN13, Amount, IsGood, TM) VALUES ('1', ") +
                             r[0] + ", '590101001', 'Н-1', " + r[1] + ", 'NULL', 'NULL', '4600000000017', " + r[2] +
                             ", 1, '')");
    ASSERT_TRUE(LoadRegisterRows(o.st, o.Main(), o.Ref(), nullptr, nullptr, *o.st.SLAllDecl));

    const std::string start = DateTimeToSql(LoadWindowStart(o.st)), end = DateTimeToSql(EncodeDate(2022, 1, 1));
    std::vector<std::string> want;
    db::Statement q(o.Main(), "SELECT PK FROM Declaration WHERE ReportDate >= :B AND ReportDate < :E "
                              "ORDER BY DeclDate, PK");
    q.Bind(":B", start).Bind(":E", end);
    while (q.Step()) want.push_back(std::to_string(q.Int(0)));
    long double net = 0;
    db::Statement n(o.Main(), "SELECT Amount FROM Declaration WHERE ReportDate < :B");
    n.Bind(":B", start);
    while (n.Step()) net += std::stold(n.Text(0));

    std::vector<std::string> loaded;
    long double opening = 0;
    for (const auto& it : *o.st.SLAllDecl) {
        if (it.Text == kOpeningRowKey) opening += it.Object->Data.Amount;
        else loaded.push_back(it.Text);
    }
    EXPECT_EQ(loaded, want);
    EXPECT_EQ(opening, net);
    EXPECT_EQ(net, 2 + 4 + 32 + 64 + 2048);
}

// Date texts one byte away from the usual "YYYY-MM-DD HH:MM:SS", among usual ones, as
// report dates and as document dates: each row falls in or out of the window and takes
// its place in the order as the database compares the texts, and its dates read as the
// texts read. The bytes just below '0' and just above '9', and bytes of Cyrillic text,
// stand in digits' places; other bytes, in separators'.
TEST(LoadRegisterRows, DatesOneByteFromTheUsualTextFallAndOrderAsTheDatabaseSays) {
    test::RefOrg o;
    WorkInSecondQuarterOf2021(o);
    const std::vector<std::string> texts = {
        "2021-05-01 10:00:00", "2021-05-01T10:00:00", "2021-05-01 10:00:0/", "2021-05-01 10:00:0:",
        "2021-05-01 10:00:0;", "2021-05-01 10:00:0?", "2021/05-01 10:00:00", "2021-05-01 10-00:00",
        "2021-05-01 10:00 00", "2021-05-01 10:00:00 ", "2021-05-01 10:00:0", "2021-05-01  0:00:00",
        "2O21-05-01 10:00:00", "2021-05-01 10:0\xB0:00", "2021-05-01 10:60:00", "2021-02-30 10:00:00",
        "2020-12-31 23:59:5:", "2021-12-31 23:59:5:", "2021-12-31 23:59:59", "2022-01-01 00:00:0/",
        "2021-04-30 09:00:00", "2021-06-01 11:30:00", "0000-00-00 00:00:00", "9999-99-99 99:99:99",
    };
    {
        db::Transaction tx(o.Main());
        db::Statement ins(o.Main(), "INSERT INTO Declaration (DeclType, ReportDate, SelfKPP, DeclNumber, DeclDate, "
                                    "SalerINN, SalerKPP, EAN13, Amount, IsGood, TM) VALUES ('1', :R, '590101001', "
                                    "'Н-1', :D, 'NULL', 'NULL', '4600000000017', :A, 1, '')");
        for (std::size_t i = 0; i < texts.size(); ++i)
            for (std::size_t j = 0; j < 3; ++j) {
                // The text as the report date, as the document date, and as both.
                const std::string& other = texts[(i * 7 + j) % texts.size()];
                ins.Bind(":R", j == 1 ? "2021-05-03 00:00:00" : texts[i]);
                ins.Bind(":D", j == 0 ? other : texts[i]);
                ins.Bind(":A", std::to_string(1 << j));
                ins.Exec();
                ins.Reset();
            }
        tx.Commit();
    }
    ASSERT_TRUE(LoadRegisterRows(o.st, o.Main(), o.Ref(), nullptr, nullptr, *o.st.SLAllDecl));

    const std::string start = DateTimeToSql(LoadWindowStart(o.st)), end = DateTimeToSql(EncodeDate(2022, 1, 1));
    std::vector<std::string> want;
    std::map<std::string, std::pair<TDateTime, TDateTime>> dates;  // report and document dates by key
    db::Statement q(o.Main(), "SELECT PK, ReportDate, DeclDate FROM Declaration WHERE ReportDate >= :B AND "
                              "ReportDate < :E ORDER BY DeclDate, PK");
    q.Bind(":B", start).Bind(":E", end);
    while (q.Step()) {
        want.push_back(std::to_string(q.Int(0)));
        dates[want.back()] = {SqlToDateTime(q.Text(1)).value_or(0), SqlToDateTime(q.Text(2)).value_or(0)};
    }
    long double net = 0;
    db::Statement n(o.Main(), "SELECT Amount FROM Declaration WHERE ReportDate < :B");
    n.Bind(":B", start);
    while (n.Step()) net += std::stold(n.Text(0));

    std::vector<std::string> loaded;
    long double opening = 0;
    for (const auto& it : *o.st.SLAllDecl) {
        const TDeclaration& r = it.Object->Data;
        if (it.Text == kOpeningRowKey) {
            opening += r.Amount;
            continue;
        }
        loaded.push_back(it.Text);
        ASSERT_EQ(dates.count(it.Text), 1U) << it.Text;
        EXPECT_EQ(r.RepDate, dates[it.Text].first) << it.Text;
        EXPECT_EQ(r.DeclDate, dates[it.Text].second) << it.Text;
    }
    EXPECT_EQ(loaded, want);
    EXPECT_EQ(opening, net);
    EXPECT_GT(want.size(), texts.size());
    EXPECT_GT(net, 0);
}

// Customs numbers and divisions that differ only in their last byte, on either side of the
// sixteen bytes a text is compared by as two words, each after the other and apart: every
// row gets its own text, shared with the rows of the same text.
TEST(LoadRegisterRows, TextsAroundSixteenBytesKeepTheirOwnValue) {
    test::RefOrg o;
    WorkInSecondQuarterOf2021(o);
    const std::vector<std::string> customs = {"107020301501210",  "1070203015012100", "1070203015012101",
                                              "10702030150121001", "10702030150121002", "10702030/150121/0000001",
                                              "10702030/150121/0000002", "", "1070203015012110", "107020301501211"};
    const std::vector<std::string> divisions = {"590101001", "590101002", "5901010012345678", "5901010012345679",
                                                "59010100123456781"};
    {
        db::Transaction tx(o.Main());
        db::Statement ins(o.Main(), "INSERT INTO Declaration (DeclType, ReportDate, SelfKPP, DeclNumber, DeclDate, "
                                    "SalerINN, SalerKPP, EAN13, Amount, IsGood, TM) VALUES ('2', "
                                    "'2021-05-01 00:00:00', :K, 'Н-1', '2021-05-02 10:00:00', 'NULL', 'NULL', "
                                    "'4600000000017', '1', 1, :TM)");
        for (int i = 0; i < 200; ++i) {
            // Runs of one text, then each text after every other.
            const std::size_t at = static_cast<std::size_t>(i < 40 ? i / 4 : i * 7);
            ins.Bind(":TM", customs[at % customs.size()]).Bind(":K", divisions[at % divisions.size()]);
            ins.Exec();
            ins.Reset();
        }
        tx.Commit();
    }
    ASSERT_TRUE(LoadRegisterRows(o.st, o.Main(), o.Ref(), nullptr, nullptr, *o.st.SLAllDecl));
    std::map<std::string, std::pair<std::string, std::string>> stored;
    db::Statement q(o.Main(), "SELECT PK, TM, SelfKPP FROM Declaration");
    while (q.Step()) stored[q.Text(0)] = {q.Text(1), q.Text(2)};
    std::map<std::string, const std::string*> sharedTm, sharedKpp;
    std::size_t rows = 0;
    for (const auto& it : *o.st.SLAllDecl) {
        if (it.Text == kOpeningRowKey) continue;
        ++rows;
        const TDeclaration& r = it.Object->Data;
        ASSERT_EQ(stored.count(it.Text), 1U) << it.Text;
        EXPECT_EQ(r.TM.str(), stored[it.Text].first) << it.Text;
        // A division is held to its nine characters.
        EXPECT_EQ(r.SelfKpp.str(), stored[it.Text].second.substr(0, 9)) << it.Text;
        if (!r.TM.empty()) EXPECT_EQ(sharedTm.try_emplace(r.TM.str(), &r.TM.str()).first->second, &r.TM.str());
        EXPECT_EQ(sharedKpp.try_emplace(stored[it.Text].second, &r.SelfKpp.str()).first->second, &r.SelfKpp.str());
    }
    EXPECT_EQ(rows, 200U);
    EXPECT_EQ(sharedTm.size(), customs.size() - 1);
    EXPECT_EQ(sharedKpp.size(), divisions.size());
}

// What a load made, a line per row: every field the pass fills or resolves.
std::vector<std::string> RowLines(const TRowList& rows) {
    std::vector<std::string> out;
    for (const auto& it : rows) {
        const TDeclaration& r = it.Object->Data;
        char dates[96];
        std::snprintf(dates, sizeof dates, "%.9f|%.9f|%.6Lf", r.RepDate, r.DeclDate, r.Amount);
        out.push_back(it.Text + "|" + r.pk.str() + "|" + r.SelfKpp.str() + "|" + r.DeclNum.str() + "|" + r.TM.str() +
                      "|" + std::to_string(r.TypeDecl) + "|" + dates + "|" + r.product->EAN13.str() + "|" +
                      r.sal->sInn.str() + "|" + r.sal->sKpp.str() + "|" + std::to_string(r.Ost->Value));
    }
    return out;
}

// A table large enough to be read in two parts at once loads as one pass over it would:
// the same rows in the same order with the same fields, the same opening rows and the
// same used keys, also when an amount written with a point in either part makes the pass
// repair the table and start again. The pass is made a single one by an open read on the
// connection, which a second connection would not share. With the rows written in date
// order, those before the window first, the second part begins among those. Rows of one
// division share one text, whichever part read them, also among thousands of divisions.
TEST(LoadRegisterRows, ATableReadInTwoPartsLoadsAsOnePassDoes) {
    struct Case {
        int pointAt;
        bool inDateOrder;
        int divisions = 3;
    };
    for (const Case c : {Case{3'000, false}, Case{15'000, false}, Case{-1, false}, Case{11'000, true},
                         Case{-1, false, 6'000}}) {
        const int pointAt = c.pointAt;
        SCOPED_TRACE(testing::Message() << pointAt << (c.inDateOrder ? " in date order" : "") << ", "
                                        << c.divisions << " divisions");
        test::RefOrg o;
        WorkInSecondQuarterOf2021(o);
        {
            db::Transaction tx(o.Main());
            db::Statement ins(o.Main(), "INSERT INTO Declaration (DeclType, ReportDate, SelfKPP, DeclNumber, DeclDate, "
                                        "SalerINN, SalerKPP, EAN13, Amount, IsGood, TM, inn, kpp) VALUES (:T, :R, :K, "
                                        ":N, :D, :SI, :SK, :E, :A, 1, :TM, :I, :IK)");
            auto text = [](const char* f, int v) {
                char b[64];
                std::snprintf(b, sizeof b, f, v);
                return std::string(b);
            };
            for (int i = 0; i < 17'000; ++i) {
                const int type = i % 9 == 8 ? 8 : i % 7 + 1;
                ins.Bind(":T", std::to_string(type));
                // Report dates of the window, before it, after it, and of other storage.
                if (i % 211 == 0) ins.Bind(":R", 20210505);
                else if (i % 223 == 0) ins.BindNull(":R");
                else if (i % 97 == 0) ins.Bind(":R", text("2020-%02d-15 00:00:00", i % 12 + 1));
                else if (i % 101 == 0) ins.Bind(":R", "2023-01-01 00:00:00");
                else if (c.inDateOrder && i < 12'000) ins.Bind(":R", text("2020-%02d-20 00:00:00", i / 1'000 + 1));
                else if (c.inDateOrder) ins.Bind(":R", text("2021-%02d-01 00:00:00", (i - 12'000) / 500 + 1));
                else ins.Bind(":R", text("2021-%02d-01 00:00:00", i * 7 % 12 + 1));
                if (c.divisions == 3) ins.Bind(":K", i % 3 == 0 ? "590101001" : i % 3 == 1 ? "590102002" : "590103003");
                else ins.Bind(":K", text("59%07d", i * 7 % c.divisions));
                ins.Bind(":N", "Н-" + std::to_string(i / 5));
                if (i % 131 == 0) ins.Bind(":D", 2.5 + i);
                else if (i % 137 == 0) ins.BindNull(":D");
                else if (i % 89 == 0) ins.Bind(":D", "не дата " + std::to_string(i % 7));
                else
                    ins.Bind(":D", text("2021-%02d-", i * 5 % 12 + 1) + text("%02d 10:", i * 13 % 28 + 1) +
                                       text("%02d:00", i % 60));
                const bool supplied = type == 1 || type == 3;
                ins.Bind(":SI", supplied ? text("77%08d", i % 20) : "NULL");
                ins.Bind(":SK", supplied ? text("77010100%d", i % 3) : "NULL");
                ins.Bind(":E", i % 173 == 0 ? "X-EAN" : text("46000000000%02d", i % 50));
                ins.Bind(":A", i == pointAt ? "2.5" : std::to_string(i % 10 + 1));
                ins.Bind(":TM", i % 17 == 0 ? "ТМ-" + std::to_string(i % 4) : "");
                if (i % 53 == 0) ins.BindNull(":I").BindNull(":IK");
                else ins.Bind(":I", text("50%08d", i % 30)).Bind(":IK", text("50010100%d", i % 2));
                ins.Exec();
                ins.Reset();
            }
            tx.Commit();
        }
        // A second connection can be had here, so the pass below is read in two parts.
        db::Database reader;
        ASSERT_TRUE(reader.OpenReaderOf(o.Main())) << reader.LastError();
        reader.Close();

        TRegisterScan scan;
        const std::optional<TUsedKeys> used = ScanRegisterRows(o.st, o.Main(), scan);
        ASSERT_TRUE(used.has_value());
        ASSERT_TRUE(LoadRegisterRows(o.st, o.Main(), o.Ref(), nullptr, nullptr, *o.st.SLAllDecl, nullptr, &scan));
        const std::vector<std::string> inParts = RowLines(*o.st.SLAllDecl);
        {
            std::map<std::string, const std::string*> shared;
            for (const auto& it : *o.st.SLAllDecl) {
                const std::string& division = it.Object->Data.SelfKpp.str();
                EXPECT_EQ(shared.try_emplace(division, &division).first->second, &division) << division;
            }
            EXPECT_GE(shared.size(), c.divisions == 3 ? 3U : 5'000U);
        }
        EXPECT_EQ(o.One(o.Main(), "SELECT COUNT(*) FROM Declaration WHERE Amount LIKE '%.%'"), "0");
        // Without a scan of its own the load reads the table itself, also in two parts.
        ASSERT_TRUE(LoadRegisterRows(o.st, o.Main(), o.Ref(), nullptr, nullptr, *o.st.SLAllDecl));
        EXPECT_EQ(RowLines(*o.st.SLAllDecl), inParts);
        {
            // The second part's thread fails (as on an allocation): this thread reads that
            // part itself, and the pass and the load give what they gave.
            FailWorkAsideForTests([](std::string_view name) { return name == "register pass"; });
            TRegisterScan failed;
            const std::optional<TUsedKeys> usedFailed = ScanRegisterRows(o.st, o.Main(), failed);
            const bool loaded =
                LoadRegisterRows(o.st, o.Main(), o.Ref(), nullptr, nullptr, *o.st.SLAllDecl, nullptr, &failed);
            FailWorkAsideForTests(nullptr);
            ASSERT_TRUE(usedFailed.has_value());
            ASSERT_TRUE(loaded);
            EXPECT_EQ(RowLines(*o.st.SLAllDecl), inParts);
            EXPECT_EQ(usedFailed->Products, used->Products);
            EXPECT_EQ(usedFailed->Salers, used->Salers);
        }

        o.Exec(o.Main(), "BEGIN");
        o.One(o.Main(), "SELECT COUNT(*) FROM Declaration");
        ASSERT_FALSE(reader.OpenReaderOf(o.Main()));
        TRegisterScan single;
        const std::optional<TUsedKeys> usedSingle = ScanRegisterRows(o.st, o.Main(), single);
        ASSERT_TRUE(usedSingle.has_value());
        ASSERT_TRUE(LoadRegisterRows(o.st, o.Main(), o.Ref(), nullptr, nullptr, *o.st.SLAllDecl, nullptr, &single));
        const std::vector<std::string> onePass = RowLines(*o.st.SLAllDecl);
        // The markings' own queries.
        auto distinct = [&](const std::string& sql) {
            std::vector<std::string> keys;
            db::Statement q(o.Main(), sql);
            while (q.Step()) keys.push_back(q.ColumnCount() == 1 ? q.Text(0) : q.Text(0) + "_" + q.Text(1));
            return keys;
        };
        TUsedKeys wanted;
        wanted.Products = distinct("SELECT DISTINCT EAN13 FROM Declaration WHERE EAN13 <> '' ORDER BY EAN13");
        wanted.Producers =
            distinct("SELECT DISTINCT inn, kpp FROM Declaration WHERE inn <> '' AND kpp <> '' ORDER BY inn, kpp");
        wanted.Salers = distinct("SELECT DISTINCT SalerINN, SalerKPP FROM Declaration WHERE SalerINN <> '' AND "
                                 "SalerKPP <> '' ORDER BY SalerINN, SalerKPP");
        o.Exec(o.Main(), "ROLLBACK");

        ASSERT_GT(onePass.size(), c.inDateOrder ? 4'000U : 10'000U);
        EXPECT_EQ(inParts, onePass);
        EXPECT_EQ(used->Products, usedSingle->Products);
        EXPECT_EQ(used->Producers, usedSingle->Producers);
        EXPECT_EQ(used->Salers, usedSingle->Salers);
        EXPECT_EQ(used->Products, wanted.Products);
        EXPECT_EQ(used->Producers, wanted.Producers);
        EXPECT_EQ(used->Salers, wanted.Salers);
    }
}

} // namespace
