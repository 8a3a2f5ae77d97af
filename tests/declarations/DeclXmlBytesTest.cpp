/*
 * Compares two ways of producing the same XML: DeclXmlBytesDirect, which writes the bytes itself
 * and may decline by returning false, and BuildDeclXml, whose saved tree serves as the reference.
 * Input builds one varied record set, the tests alter it, and ExpectSameAsTree checks the direct
 * bytes and DeclXmlBytes against the tree. No expected text is stored, so a change made alike in
 * both paths passes unnoticed. The last test applies the same idea to numbers, with
 * FormatDeclVolume as the reference.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "declarations/DeclXmlBytes.h"
#include "declarations/DeclXmlWriter.h"
#include "tests/declarations/DeclXmlFixtures.h"

using namespace dh;
using dh::test::Address;
using dh::test::Producer;
using dh::test::Supplier;

namespace {

// An organisation with every branch of the file: producers with each placeholder KPP and
// both INN lengths, suppliers with a blank name and both INN lengths, two divisions with
// invoices, an empty kind and a group without a movement record, and texts with what the
// file escapes or cannot hold in its code page.
TDeclXmlInput Input(bool f11) {
    TDeclXmlInput in;
    in.f11 = f11;
    in.CiKvart = 4;
    in.CiYear = 2021;
    in.exe_version_ = "3.2.10.0 <тест>";
    in.Today = EncodeDate(2022, 1, 15);
    in.forg.Inn = "7701234567";
    in.forg.Kpp0 = "770101001";
    in.forg.SelfName = "ООО \"Ромашка\" & Ко <опт> 'Ёлка' «№1» — €";
    in.forg.NPhone = "+7 495 000-00-00";
    in.forg.Email = "shop@example.ru";
    in.forg.Ruk = {"Иванов & сын", "Иван", "Иванович"};
    in.forg.Buh = {"Петрова", "Мария \"Маша\"", ""};
    in.forg.adres = Address("770101001", "Главный магазин", "101000");
    in.forg.adres.raion = "   ";
    // The characters take different lengths in UTF-8: two bytes for ü, three for ™ and ✓, four for
    // the emoji.
    in.forg.adres.naspunkt = "Müller ™ ✓ 😀 a<b>c";
    // Ids 5, 6 and 12 are used by the divisions below; 13 and 14 appear in no division.
    in.Producers = {Producer("5", "7707000001", "770701001", "Завод №1 & Co"),
                    Producer("6", "007707000002", "999999999", "Foreign GmbH"),
                    Producer("12", "500100732259", "888888888", "Импортёр"),
                    Producer("13", "7707000003", "777777777", "Без ИНН"),
                    Producer("14", "", "", "")};
    in.Suppliers = {Supplier("3", "7708000002", "770801001", "Оптовик <\"главный\">"),
                    Supplier("4", "770900000312", "", "ИП Сидоров"), Supplier("9", "7700000000", "770001001", "  "),
                    Supplier("10", "", "", "Без реквизитов")};
    in.SelfLicenses = {{"АБ", "123456", EncodeDate(2020, 1, 1), EncodeDate(2025, 1, 1)}};
    TDeclXmlDivision d1;
    d1.Adres = Address("770101001", "  Главный магазин & склад ", "101000");
    d1.Adres.korpus = "";
    TDvizenie mv;
    // 1.5, 2.25 and 1.0 are exact in binary, while 0.1, 0.2, 0.05, 0.3 and 0.4 are not, so
    // rounding takes part in any sum of them.
    mv.ost0 = 1.5L;
    mv.prih = 2.25L;
    mv.rash = 1.0L;
    mv.vozv_post = 0.1L;
    mv.vozv_pokup = 0.2L;
    mv.brak = 0.05L;
    mv.move_in = 0.3L;
    mv.move_out = -0.4L;
    TDvizenie small;
    // 0.000005 is exactly half a unit of the fifth decimal and 0.000004 lies just below half, here
    // with a minus sign.
    small.ost0 = -0.000004L;
    small.rash = 0.000005L;
    small.prih = 123456789.123455L;
    // Nesting is kind code, producers, suppliers, then invoices of date, number and volume, with
    // the producer's movement last. Producer 6 has a movement but no suppliers, and the second
    // kind has no producers.
    d1.Kinds = {{f11 ? "200" : "500",
                 {{"5",
                   {{"3",
                     {{EncodeDate(2021, 10, 1), "А-17 & <1>", 1.5L},
                      {EncodeDate(2021, 10, 3), "Б-\"2\"", 0.75L},
                      {EncodeDate(2021, 11, 3), "", 1.0L / 3}}},
                    {"4", {{EncodeDate(2021, 12, 31), "№ 5 ✓", 0.000005L}}}},
                   mv},
                  {"6", {}, small}}},
                {f11 ? "401" : "520", {}}};
    TDeclXmlDivision d2;
    d2.Adres = Address("770102001", "Склад", "");
    d2.Kinds = {{f11 ? "200" : "500", {{"12", {}, std::nullopt}}}};
    in.Divisions = {d1, d2};
    return in;
}

// The ASSERT macros return only from this helper, so a caller's loop goes on to its next variant;
// `what` tells the variants apart in the log.
void ExpectSameAsTree(const TDeclXmlInput& in, const std::string& what) {
    std::string direct;
    ASSERT_TRUE(DeclXmlBytesDirect(in, direct)) << what;
    const std::string tree = BuildDeclXml(in).SaveToString();
    ASSERT_EQ(direct.size(), tree.size()) << what;
    // Sizes are already known to be equal, so the index is valid in both strings. A difference at
    // byte 200 prints bytes 120 to 279 of the tree's text; one at byte 50 prints from the start.
    for (std::size_t i = 0; i < tree.size(); ++i)
        ASSERT_EQ(direct[i], tree[i]) << what << ": first difference at byte " << i << " of "
                                      << tree.substr(i > 80 ? i - 80 : 0, 160);
    EXPECT_EQ(DeclXmlBytes(in), tree) << what;
}

}  // namespace

TEST(DeclXmlBytes, SameBytesAsTheSavedTree) {
    for (bool f11 : {true, false})
        for (bool kor : {false, true})
            for (bool oneC : {false, true}) {
                TDeclXmlInput in = Input(f11);
                in.rbKor = kor;
                // Set for the primary form as well, so both writers must treat a correction number
                // alike when rbKor is false.
                in.seKor = 3;
                in.chk_1C = oneC;
                ExpectSameAsTree(in, std::string(f11 ? "form 11" : "form 12") + (kor ? " correcting" : " primary") +
                                         (oneC ? " 1C" : ""));
            }
    // An individual organisation with an incomplete own licence, an empty register.
    TDeclXmlInput in = Input(true);
    // Twelve digits here, against the ten of the default organisation.
    in.forg.Inn = "500100732259";
    in.chk_1C = true;
    ExpectSameAsTree(in, "individual");
    in = Input(true);
    in.SelfLicenses.clear();
    in.Divisions.clear();
    in.Producers.clear();
    in.Suppliers.clear();
    ExpectSameAsTree(in, "no divisions");
    in = Input(false);
    in.forg.Inn = "0000000000";
    in.forg.Kpp0 = "000000000";
    in.forg.adres.kod_reg = " ";
    ExpectSameAsTree(in, "placeholder organisation");
}

TEST(DeclXmlBytes, TextsItDoesNotWriteItselfGoThroughTheTree) {
    // Control characters, line breaks and tabs in values, and bytes that are no UTF-8.
    for (const std::string& odd : {std::string("Имя\x01"), std::string("строка\nдве"), std::string("a\tb\rc"),
                                  std::string("\xC0\xAF"), std::string("\xD0"), std::string("\xFF\xFE")}) {
        TDeclXmlInput in = Input(true);
        // The same text goes into a name, a surname and a division's city, so it is met in several
        // places of the output.
        in.forg.SelfName = odd;
        in.forg.Ruk.RukF = odd;
        in.Divisions[0].Adres.gorod = odd;
        std::string direct;
        // Either result is accepted: the direct bytes are compared only on success, while
        // DeclXmlBytes must match the tree in both cases.
        const bool ok = DeclXmlBytesDirect(in, direct);
        std::string tree;
        try {
            tree = BuildDeclXml(in).SaveToString();
        } catch (const xml::XmlError&) {
            // When the tree cannot be built or saved, DeclXmlBytes has to fail with the same
            // exception type, and there are no bytes left to compare.
            EXPECT_THROW(DeclXmlBytes(in), xml::XmlError);
            continue;
        }
        if (ok) {
            EXPECT_EQ(direct, tree);
        }
        EXPECT_EQ(DeclXmlBytes(in), tree);
    }
}

TEST(DeclXmlBytes, VolumesAsFormatDeclVolume) {
    // Hand-picked edges: negative zero, ties at the sixth decimal, carries such as 99999.999995,
    // magnitudes up to 1e30, NaN and the infinities.
    std::vector<long double> values = {0,         -0.0L,     0.000005L,  -0.000005L, 0.0000049L,   1.234565L,
                                       -1.234565L, 2.5L,      99999.999995L, 1e-30L,   -1e-30L,      0.1L + 0.2L,
                                       12.0L * 0.7L, 1e10L + 0.123456L, -99999999999.99999L, 1e11L, -1e11L,
                                       1e15L + 0.5L, 1e30L,   -1e30L,     std::nanl(""), INFINITY,   -INFINITY};
    // The fixed seed makes the generator yield the same sequence on each run, so a failure can be
    // repeated.
    std::mt19937_64 rnd(7);
    std::uniform_real_distribution<double> wide(-1e6, 1e6);
    for (int i = 0; i < 20000; ++i) {
        // Sums of pieces times capacities, as the movements add them, and plain noise.
        const long double pieces = static_cast<long double>(rnd() % 2000) - 1000;
        // Draws of 1500 and 700 give 500 pieces of 0.7, and the product below is about 35. The
        // draws are unsigned, so the cast must precede the subtraction of 1000 or small ones would
        // wrap.
        const long double capacity = static_cast<long double>(rnd() % 3000) / 1000;
        values.push_back(pieces * capacity * 0.1L);
        values.push_back(static_cast<long double>(wide(rnd)));
        values.push_back(static_cast<long double>(wide(rnd)) / 1e6L);
    }
    for (long double v : values) {
        char buf[64];
        // The return value marks where the text ends, so the buffer needs no terminating null.
        // Comparing text also lets NaN match, which it would not do as a number.
        const std::string fast(buf, FormatDeclVolumeTo(buf, v));
        ASSERT_EQ(fast, FormatDeclVolume(v)) << static_cast<double>(v);
    }
}
