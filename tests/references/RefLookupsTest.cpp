#include <gtest/gtest.h>

#include "core/DateTime.h"
#include "references/RefCaches.h"
#include "references/RefLookups.h"
#include "references/RefRecords.h"
#include "tests/references/RefTestDb.h"

using namespace dh;

namespace {

const char* const kInn = "1234567894";  // passes the ten-digit checksum
const char* const kKpp = "123400001";

void AddProduct(db::Database& db, const std::string& ean, const std::string& prodkod, const std::string& name,
                int locRef = 0) {
    db::Statement q(db, "INSERT INTO Production (EAN13, FNSCode, Productname, AlcVol, Capacity, LocRef, SelfMade, "
                        "prodkod, prodcod) VALUES (:E, '200', :N, 40, 0.5, :L, 0, :P, '770101001')");
    q.Bind(":E", ean).Bind(":N", name).Bind(":L", locRef).Bind(":P", prodkod).Exec();
}

void AddDecl(db::Database& db, const std::string& ean, const std::string& inn, const std::string& kpp) {
    db::Statement q(db, "INSERT INTO Declaration (DeclType, EAN13, inn, kpp, SalerINN, SalerKPP) "
                        "VALUES ('1', :E, :I, :K, :I, :K)");
    q.Bind(":E", ean).Bind(":I", inn).Bind(":K", kpp).Exec();
}

// The index against a scan of the cache for the first entry of each EAN13, after every
// kind of change a cache sees during a run of look-ups.
TEST(ProductCacheIndex, AnswersAsAScanOfTheCacheThroughEveryChange) {
    TCacheList cache(true);
    auto add = [&](const std::string& ean, int at = -1) {
        auto* e = new TStringList;
        e->Add(ean);
        e->Add("200");
        if (at < 0) cache.Add(ean, e);
        else cache.Insert(at, ean, e);
    };
    auto scan = [&](const std::string& ean) {
        for (int i = 0; i < cache.Count(); ++i)
            if (const TStringList* e = cache.Objects(i); e && e->Strings(0) == ean) return i;
        return -1;
    };
    const std::vector<std::string> eans{"4600000000017", "4600000000024", "4600000000031", "missing"};
    ProductCacheIndex index;
    auto same = [&](const std::string& when) {
        for (const auto& ean : eans) EXPECT_EQ(index.Find(cache, ean), scan(ean)) << when << ": " << ean;
    };

    same("empty cache");
    add(eans[0]);
    add(eans[1]);
    add(eans[0]);  // a second entry of one EAN13: the first position answers
    same("filled");
    add(eans[2]);
    same("an entry added at the end after look-ups");
    cache.Delete(0);
    same("the first entry deleted");
    cache.Objects(0)->SetString(0, eans[2]);
    same("an entry changed in place");
    cache.Delete(cache.Count() - 1);
    cache.Delete(cache.Count() - 1);
    same("the cache got shorter");
    cache.Objects(0)->SetString(0, eans[1]);
    add(eans[2], 0);  // inserted in front: every position moves
    same("an entry inserted in front");
    cache.Clear();
    same("cleared");

    TCacheList other(true);
    auto* e = new TStringList;
    e->Add(eans[1]);
    other.Add(eans[1], e);
    EXPECT_EQ(index.Find(other, eans[1]), 0) << "another cache is indexed afresh";
    EXPECT_EQ(index.Find(other, eans[0]), -1);
}

} // namespace
