/*
 * Runs queries against a small encrypted-style keyed database, rebuilt for each test, and checks
 * how result columns become list texts, tags and objects.
 */
#include <gtest/gtest.h>

#include "core/SqlLists.h"
#include "tests/support/TempDir.h"

using namespace dh;

namespace {
struct SqlListsTest : ::testing::Test {
    test::TempDir dir;
    db::Database db;
    void SetUp() override {
        ASSERT_TRUE(db.Create(dir / "t.db", "key"));
        ASSERT_TRUE(db.Exec("CREATE TABLE k(code INTEGER, name TEXT);"
                            "INSERT INTO k VALUES(200,'Водка'),(261,'Пиво');"));
    }
};
}  // namespace

TEST_F(SqlListsTest, TwoColumnsGiveTextWithCodeOneColumnGivesText) {
    TStringList l;
    // This entry must vanish: the count below is 2, not 3, because a fill replaces the old
    // contents.
    l.Add("stale");
    ASSERT_TRUE(SqlToList(db, "SELECT code, name FROM k ORDER BY code", l));
    ASSERT_EQ(l.Count(), 2);
    EXPECT_EQ(l.Strings(0), "Водка");
    EXPECT_EQ(l.Tags(1), 261);
    ASSERT_TRUE(SqlToList(db, "SELECT name FROM k ORDER BY code", l));
    EXPECT_EQ(l.Texts(), (std::vector<std::string>{"Водка", "Пиво"}));
    // A failed query also empties the list, which still held two names.
    EXPECT_FALSE(SqlToList(db, "SELECT nosuch FROM k", l));
    EXPECT_EQ(l.Count(), 0);
}

TEST_F(SqlListsTest, StrObjListIsMadeAnew) {
    std::unique_ptr<KeyedList<TStrObj>> l;
    ASSERT_TRUE(SqlToStrObjList(db, "SELECT name, code FROM k ORDER BY code", l));
    ASSERT_EQ(l->Count(), 2);
    // The second column arrives as text, though the table stores the code as an integer.
    EXPECT_EQ(l->Objects(0)->Data, "200");
    ASSERT_TRUE(SqlToStrObjList(db, "SELECT name, code FROM k WHERE code = 261", l));
    ASSERT_EQ(l->Count(), 1);
    EXPECT_EQ(l->Strings(0), "Пиво");
}
