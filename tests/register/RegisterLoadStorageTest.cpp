#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/DateTime.h"
#include "register/RegisterLoad.h"
#include "register/RegisterRows.h"
#include "tests/references/RefTestDb.h"

using namespace dh;

namespace {

// Report and document dates stored as numbers, NULL, blobs and texts of any shape: the
// load takes the window's rows, their order and the opening balance as the database's
// own comparison and ORDER BY give them.
TEST(LoadRegisterRows, DatesOfEveryStorageClassFallAsTheDatabaseComparesThem) {
    test::RefOrg o;
    o.st.CurOrg.Kpp0 = "590101001";
    o.st.NowYear = 2021;
    o.st.CurKvart = 2;
    o.st.CurDBeg = EncodeDate(2021, 4, 1);
    o.st.CurDEnd = EncodeDate(2021, 6, 30);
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

} // namespace
