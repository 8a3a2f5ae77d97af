/*
 * Checks that importing a form 11 XML file makes one placeholder product for each pair of producer
 * and kind, and that further lines of the pair reuse it. The test builds a file of twelve delivery
 * lines, reads it into a row list and counts the products and producers stored in the reference.
 * Only then does it ask the reference code directly for the product of each pair and compare the
 * answers with what the rows carry. The order matters, because the direct requests run against
 * what the import has stored.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "core/Checks.h"
#include "platform/text/Text.h"
#include "references/ProductKinds.h"
#include "references/RefLookups.h"
#include "tests/references/RefTestDb.h"
#include "transfer/XmlReaders.h"

using namespace dh;

namespace {

// Invoice numbers run upward from the given start, so Lines(3, 10) gives Н-10, Н-11 and Н-12. Date
// and volume are the same throughout, which leaves the number as the only difference between
// lines.
std::string Lines(int n, int from) {
    std::string s;
    for (int i = 0; i < n; ++i)
        s += "<Продукция П200000000013=\"01.02.2026\" П200000000014=\"Н-" + std::to_string(from + i) +
             "\" П200000000015=\"\" П200000000016=\"1\"/>\n";
    return s;
}

// The id must match an ИДПроизвИмп of the reference section. The block holds no kind: that comes
// from the Оборот around it, so the same producer block can serve for kinds 200 and 261.
std::string Block(const char* id, int n, int from) {
    return std::string("<СведПроизвИмпорт ИдПроизвИмп=\"") + id + "\">\n<Поставщик>\n" + Lines(n, from) +
           "</Поставщик>\n</СведПроизвИмпорт>\n";
}

bool SameProduct(const TProduction& a, const TProduction& b) {
    return a.EAN13 == b.EAN13 && a.FNSCode == b.FNSCode && a.Productname == b.Productname &&
           a.ProductNameF == b.ProductNameF && a.AlcVol == b.AlcVol && a.Capacity == b.Capacity &&
           a.prod.pId == b.prod.pId && a.prod.pInn == b.prod.pInn && a.prod.pKpp == b.prod.pKpp &&
           a.prod.pName == b.prod.pName && a.prod.pAddress == b.prod.pAddress;
}

} // namespace

// Lines of the same producer and kind share one placeholder product; lines of another
// kind or producer never get it, and each product and producer is stored once.
TEST(XmlReaders, PlaceholderProductsPerProducerAndKind) {
    test::RefOrg o;
    FillFNSCodeList(o.st);
    // The rows follow document order: 0 to 3 are producer 1 with kind 200, 4 to 6 producer 2 with
    // 200, 7 and 8 producer 1 with 200 again, 9 to 11 producer 1 with 261. Rows 7 and 8 show that
    // a product is found again after another producer came between.
    const std::string body =
            "<Файл>\n<Справочники>\n"
            "<ПроизводителиИмпортеры ИДПроизвИмп=\"1\" П000000000004=\"Завод Один\" П000000000005=\"1234567894\" "
            "П000000000006=\"123456789\"/>\n"
            "<ПроизводителиИмпортеры ИДПроизвИмп=\"2\" П000000000004=\"Завод Два\" П000000000005=\"234567894\"/>\n"
            "<Поставщики П000000000007=\"ООО Опт\">\n<ЮЛ П000000000009=\"7701234560\" П000000000010=\"770101001\"/>\n"
            "</Поставщики>\n</Справочники>\n<Документ>\n<Организация>\n<Реквизиты ИННЮЛ=\"7707083893\"/>\n"
            "</Организация>\n<ОбъемОборота НаличиеОборота=\"true\" КППЮЛ=\"770101001\">\n"
            "<Оборот П000000000003=\"200\">\n" + Block("1", 4, 0) + Block("2", 3, 10) + Block("1", 2, 20) +
            "</Оборот>\n<Оборот П000000000003=\"261\">\n" + Block("1", 3, 30) + "</Оборот>\n"
            "</ОбъемОборота>\n</Документ>\n</Файл>\n";
    const std::string path = o.st.PathDataBase + "/placeholders.xml";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the reader opens it.
    std::ofstream(path, std::ios::binary) << text::Utf8ToCp1251(
            "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n" + body);

    TSaler saler;
    saler.sInn = "7701234560";
    saler.sKpp = "770101001";
    TRowList rows(true);
    ASSERT_EQ(ReadXmlForm11(o.st, rows, path, o.Ref(), "770101001", saler, 0), 0);
    ASSERT_EQ(rows.Count(), 12);
    EXPECT_EQ(o.One(o.Ref(), "SELECT COUNT(*) FROM Production"), "3");
    EXPECT_EQ(o.One(o.Ref(), "SELECT COUNT(*) FROM Producer"), "2");

    // What the reference gives now for a line of the producer and kind.
    auto expected = [&](const std::string& inn, const std::string& kpp, const std::string& name,
                        const std::string& kind) {
        TDeclaration row;
        TProduction& p = row.product.Edit();
        p.prod.pInn = inn;
        p.prod.pKpp = kpp;
        // The name and address are filled in by hand only when the reference has no such producer;
        // otherwise the stored values are used.
        if (!FindProducerByInnKpp(o.st, o.Ref(), p.prod, true, false)) {
            p.prod.pName = name;
            p.prod.pAddress = "Россия";
        }
        p.FNSCode = kind;
        p.AlcVol = 1;
        p.Capacity = 1;
        TStringList handled;
        handled.Add(GenEan13("27", p.prod.pInn, p.prod.pKpp, kind));
        CreatePlaceholderProduct(o.st, handled, o.Ref(), row);
        return row.product.get();
    };
    const TProduction one200 = expected("1234567894", "123456789", "Завод Один", "200");
    const TProduction one261 = expected("1234567894", "123456789", "Завод Один", "261");
    const TProduction two200 = expected(RestoreInn("234567894"), kXmlKppInn9, "Завод Два", "200");
    // Rows 0, 4 and 9 are left out because they are the first of their product; they are checked
    // separately below, and by fewer fields.
    const struct {
        int row;
        const TProduction* product;
    } later[] = {{1, &one200}, {2, &one200}, {3, &one200}, {5, &two200}, {6, &two200}, {7, &one200},
                 {8, &one200}, {10, &one261}, {11, &one261}};
    for (const auto& c : later) {
        const TDeclaration& d = rows.Objects(c.row)->Data;
        EXPECT_TRUE(SameProduct(d.product.get(), *c.product)) << "row " << c.row << " " << d.product->EAN13;
        EXPECT_EQ(rows.Strings(c.row), c.product->EAN13.str()) << "row " << c.row;
    }
    // The first line of each product made it: its kind and producer, whatever it was given.
    EXPECT_EQ(rows.Objects(0)->Data.product->EAN13, one200.EAN13);
    EXPECT_EQ(rows.Objects(4)->Data.product->EAN13, two200.EAN13);
    EXPECT_EQ(rows.Objects(9)->Data.product->EAN13, one261.EAN13);
    EXPECT_EQ(rows.Objects(9)->Data.product->FNSCode, "261");
    // Same producer, different kind: the codes must differ, or lines of kind 261 would land on the
    // product of kind 200.
    EXPECT_NE(one200.EAN13, one261.EAN13);
}
