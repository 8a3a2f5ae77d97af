/*
 * Checks the conversions between text and numbers, dates, stamps and file times, and the list
 * comparers built on such texts. The number expectations live in one helper that runs twice, under
 * the starting locale and under one with a decimal comma, so a dependence on the process locale
 * shows as a difference. FixedChars is compared with std::to_chars over chosen and generated
 * values. Tests that change process-wide state, the locale or TZ, put it back before they end.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/Comparers.h"
#include "core/Conversions.h"
#include "core/FormatSettings.h"
#include "tests/support/TempDir.h"

using namespace dh;

namespace {

// Switches LC_NUMERIC to a locale whose decimal separator is "," for the life of the object;
// the conversions must not notice. A machine without one gets a German locale compiled
// into a temporary folder.
class CommaLocale {
public:
    CommaLocale() {
        // Copied into a string at once, since later setlocale calls may overwrite the text the
        // returned pointer refers to.
        old_ = std::setlocale(LC_NUMERIC, nullptr);
        if (TryNames())
            return;
        if (!std::filesystem::exists("/usr/bin/localedef") ||
            !std::filesystem::exists("/usr/share/i18n/locales/de_DE"))
            return;
        // Compiles the locale only when no installed name was accepted. A failure here leaves
        // active_ false, which the caller must check through Active().
        if (test::RunCommand("/usr/bin/localedef -i de_DE -f UTF-8 " + dir_ / "de_DE.UTF-8") != 0)
            return;
        if (const char *lp = std::getenv("LOCPATH"))
            oldLocPath_ = lp;
        // LOCPATH makes the C library look for locales in the temporary folder, so it has to be
        // set before the names are tried again.
        setenv("LOCPATH", dir_.Path().c_str(), 1);
        setLocPath_ = true;
        TryNames();
    }
    // The locale and LOCPATH are restored in the body, before the member dir_ is destroyed, so
    // neither refers to the folder once it is gone. An earlier LOCPATH that was empty is treated
    // as unset.
    ~CommaLocale() {
        std::setlocale(LC_NUMERIC, old_.c_str());
        if (setLocPath_) {
            if (oldLocPath_.empty())
                unsetenv("LOCPATH");
            else
                setenv("LOCPATH", oldLocPath_.c_str(), 1);
        }
    }
    bool Active() const { return active_; }

private:
    // The first name accepted stays in effect. A refused name makes setlocale return null and
    // changes nothing, so trying several in turn is harmless.
    bool TryNames() {
        for (const char *name : {"de_DE.UTF-8", "ru_RU.UTF-8", "fr_FR.UTF-8", "de_DE", "ru_RU"})
            if (std::setlocale(LC_NUMERIC, name))
                return active_ = true;
        return false;
    }
    test::TempDir dir_;
    std::string old_, oldLocPath_;
    bool active_ = false, setLocPath_ = false;
};

// Most inputs are exact binary fractions, such as 1.5 and 12.125, so results can be compared for
// equality without a tolerance.
void ExpectNumberParsing() {
    struct Case {
        const char *text;
        bool ok;
        long double value;
    };
    // TryValFloat: "." first, then the program's "," once.
    const Case val[] = {
        {"1.5", true, 1.5L}, {"1,5", true, 1.5L},   {"  -2.25", true, -2.25L}, {"+3", true, 3},
        {"1e3", true, 1000}, {".5", true, 0.5L},    {"1,5,5", false, 0},       {"1.5.5", false, 0},
        {"1.5 ", false, 0},  {"", false, 0},        {"abc", false, 0},         {"inf", false, 0},
        {"nan", false, 0},   {"1,000.5", false, 0}, {"-", false, 0},
    };
    for (const auto &c : val) {
        long double v = -1;
        EXPECT_EQ(TryValFloat(c.text, v), c.ok) << c.text;
        // The value is compared only on success; what a failed parse leaves in v is not fixed
        // here.
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
    // StrToFloatAny: either separator, blanks around ignored, empty is 0.
    EXPECT_EQ(StrToFloatAny("1,5"), 1.5L);
    EXPECT_EQ(StrToFloatAny("1.5"), 1.5L);
    EXPECT_EQ(StrToFloatAny(" 12,125 "), 12.125L);
    EXPECT_EQ(StrToFloatAny("-0,75"), -0.75L);
    EXPECT_EQ(StrToFloatAny(""), 0);
    EXPECT_THROW(StrToFloatAny("1,2.3"), std::invalid_argument);
    EXPECT_THROW(StrToFloatAny("x"), std::invalid_argument);
    // A lone blank throws, although the empty text above gives 0.
    EXPECT_THROW(StrToFloatAny(" "), std::invalid_argument);

    // FloatToStr5 drops the decimals of a whole number, so 2 gives "2", and otherwise writes five
    // after a comma. FloatToStr3 keeps three after a point even for 0.
    EXPECT_EQ(FloatToStr5(1.5L), "1,50000");
    EXPECT_EQ(FloatToStr5(2), "2");
    EXPECT_EQ(FloatToStr5(-0.25L), "-0,25000");
    EXPECT_EQ(FloatToStr5(0), "0");
    EXPECT_EQ(FloatToStr5(1234567.123456L), "1234567,12346");
    EXPECT_EQ(FloatToStr3(1.5L), "1.500");
    EXPECT_EQ(FloatToStr3(-1234.5L), "-1234.500");
    EXPECT_EQ(FloatToStr3(0), "0.000");
}

} // namespace

TEST(NumberConversions, UnderTheCLocale) {
    ExpectNumberParsing();
}

TEST(NumberConversions, UnderACommaLocale) {
    CommaLocale loc;
    if (!loc.Active())
        GTEST_SKIP() << "no locale with a decimal comma installed";
    // Proves that the C library itself now writes a comma. Without this the second run could
    // merely repeat the first one.
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", 1.5);
    ASSERT_STREQ(buf, "1,5") << "the locale switch did not take";
    ExpectNumberParsing();
}

TEST(NumberConversions, ProgramSeparatorIsComma) {
    EXPECT_EQ(FormatSettings().DecimalSeparator, ',');
}

TEST(FixedChars, WritesWhatToCharsWrites) {
    auto same = [](long double v, int decimals) {
        // Room for the longest case: 1e300 with seven decimals takes 301 digits, a point, seven
        // digits and perhaps a sign, 310 characters.
        char a[512], b[512];
        const auto ra = FixedChars(a, a + sizeof a, v, decimals);
        const auto rb = std::to_chars(b, b + sizeof b, v, std::chars_format::fixed, decimals);
        ASSERT_EQ(ra.ec, std::errc()) << static_cast<double>(v);
        ASSERT_EQ(rb.ec, std::errc()) << static_cast<double>(v);
        EXPECT_EQ(std::string(a, ra.ptr), std::string(b, rb.ptr)) << static_cast<double>(v) << " " << decimals;
    };
    // Halves that lie exactly between two outputs go to the even one; negative values that
    // round to zero keep their sign; the register's quantities and decalitres; the edges
    // of the quick way and past them.
    for (const long double v : {0.015625L, 0.046875L, 2.5L, 3.5L, 1.0L / 1024, -0.0L, 0.0L, -0.000001L, 0.999995L,
                                12.345675L, 999999999999.99999L, 1e12L, 1e-4950L, 1e300L, 123456.78901234L})
        for (int d = 0; d <= 7; ++d) {
            same(v, d);
            same(-v, d);
        }
    // A fixed seed and unsigned arithmetic that wraps at 64 bits repeat the same sequence on each
    // run, so a failure can be reproduced.
    std::uint64_t seed = 99;
    auto next = [&] { return seed = seed * 6364136223846793005ULL + 1442695040888963407ULL; };
    for (int k = 0; k < 30000; ++k) {
        // Three kinds of value take turns: multiples of 0.00001 up to about 1.37 million, 20-bit
        // integers times 0.07, and 53-bit integers scaled down by up to 2^89, which reach very
        // small values.
        const long double v = k % 3 == 0   ? static_cast<long double>(next() >> 27) / 100000.0L
                              : k % 3 == 1 ? static_cast<long double>(next() >> 44) * 0.1L * 0.7L
                                           : std::ldexp(static_cast<long double>(next() >> 11), -static_cast<int>(next() % 90));
        same(k % 2 ? v : -v, 5);
        same(v, static_cast<int>(next() % 7));
    }
    // "123.25" needs six characters, so four must give an error rather than a cut number.
    char small[4];
    EXPECT_EQ(FixedChars(small, small + sizeof small, 123.25L, 2).ec, std::errc::value_too_large);
}

TEST(TryValInt, WholeTextOnly) {
    struct Case {
        const char *text;
        bool ok;
        int value;
    } cases[] = {{"42", true, 42},         {"  -7", true, -7},
                 {"+5", true, 5},          {"2147483647", true, 2147483647},
                 {"2147483648", false, 0}, {"-2147483648", true, -2147483647 - 1},
                 {"12 ", false, 0},        {"1.0", false, 0},
                 {"", false, 0},           {" ", false, 0},
                 {"0x10", false, 0},       {"- 1", false, 0}};
    for (const auto &c : cases) {
        // Unlike the float test, the value is checked on failure too: starting from -99, a refused
        // text such as "12 " must leave 0. The lowest int is written as a subtraction because
        // 2147483648 does not fit an int.
        int v = -99;
        EXPECT_EQ(TryValInt(c.text, v), c.ok) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }
}

TEST(DateConversions, TwoDigitYearsAndFullDates) {
    TDateTime d = 0;
    ASSERT_TRUE(TryStrToDateYY("05.03.21", d));
    EXPECT_EQ(d, EncodeDate(2021, 3, 5));
    ASSERT_TRUE(TryStrToDateYY("31.12.99", d)); // always 20yy, never 19yy
    EXPECT_EQ(d, EncodeDate(2099, 12, 31));
    ASSERT_TRUE(TryStrToDateYY("05.03.2021", d));
    EXPECT_EQ(d, EncodeDate(2021, 3, 5));
    // 2021 is no leap year, so the day is refused after the two-digit year is expanded.
    EXPECT_FALSE(TryStrToDateYY("29.02.21", d));
    EXPECT_FALSE(TryStrToDateYY("05-03-21", d));
    EXPECT_FALSE(TryStrToDateYY("", d));

    EXPECT_EQ(DateToStrFull(EncodeDate(2021, 3, 5)), "05.03.2021");
    // The time is dropped, not rounded: one second before midnight still gives the same day.
    EXPECT_EQ(DateToStrFull(EncodeDateTime(2021, 3, 5, 23, 59, 59)), "05.03.2021");
    // A day number beyond the calendar and a NaN both give the fixed date instead of throwing.
    EXPECT_EQ(DateToStrFull(1e12), "01.01.1900");
    EXPECT_EQ(DateToStrFull(std::nan("")), "01.01.1900");
}

TEST(Stamps, TimeStampAndBackupNames) {
    // The 999 milliseconds must not round the stamp up: it ends in 09, not 10.
    FixedClock clock(EncodeDateTime(2021, 3, 5, 7, 8, 9, 999));
    EXPECT_EQ(GetTimeStamp(clock), "20210305070809");
    EXPECT_EQ(GetTimeStamp(EncodeDateTime(1999, 12, 31, 23, 59, 0)), "19991231235900");

    // The second argument is the text expected before the stamp. The fourteen digits
    // 20210305070809 are rearranged to day, month, year and time.
    EXPECT_EQ(BackupStampText("Refs_BackUp_7707083893_20210305070809.rbk", "7707083893_"),
              "05/03/2021 07:08:09");
    EXPECT_EQ(BackupStampText("20210305070809.rbk", ""), "05/03/2021 07:08:09");
    EXPECT_EQ(BackupStampText("x20210305070809.tar.gz", ""), "05/03/2021 07:08:09");
    // Names that hold no stamp give an empty text rather than pieces of the name.
    EXPECT_EQ(BackupStampText("Refs_BackUp_7707083893_2021.rbk", "7707083893_"), "");
    // The name does hold a stamp, but not the given prefix, so the result is empty.
    EXPECT_EQ(BackupStampText("Refs_BackUp_other_20210305070809.rbk", "7707083893_"), "");
    EXPECT_EQ(BackupStampText("short.rbk", ""), "");
}

TEST(FileTimes, LocalTimeWithMilliseconds) {
    const char *oldTz = std::getenv("TZ");
    // Copied because the setenv calls below may invalidate the pointer getenv returned.
    const std::string savedTz = oldTz ? oldTz : "";
    setenv("TZ", "UTC", 1);
    tzset();
    EXPECT_EQ(FileTimeToDateTime(std::time_t{0}), EncodeDate(1970, 1, 1));
    const auto ft = std::chrono::file_clock::from_sys(std::chrono::sys_days{std::chrono::year{2021} / 3 / 5} +
                                                      std::chrono::hours{7} + std::chrono::milliseconds{250});
    // The tolerance is in days: 1e-9 is about 0.09 ms, fine enough to notice a lost 250 ms.
    EXPECT_NEAR(FileTimeToDateTime(ft), EncodeDateTime(2021, 3, 5, 7, 0, 0, 250), 1e-9);
    setenv("TZ", "Europe/Moscow", 1);
    tzset();
    // Without the zone file the name could not be resolved to Moscow's three hours ahead of UTC,
    // so the check is left out.
    if (std::filesystem::exists("/usr/share/zoneinfo/Europe/Moscow")) {
        EXPECT_EQ(FileTimeToDateTime(std::time_t{0}), EncodeDateTime(1970, 1, 1, 3, 0, 0));
    }
    if (oldTz)
        setenv("TZ", savedTz.c_str(), 1);
    else
        unsetenv("TZ");
    // The C library must reread the restored zone, or later tests in this process could still run
    // on Moscow time.
    tzset();
}

TEST(SmallHelpers, IntBetweenAndIndexInArray) {
    EXPECT_TRUE(IntBetween(1, 1, 3));
    EXPECT_TRUE(IntBetween(3, 1, 3));
    EXPECT_FALSE(IntBetween(4, 1, 3));
    // Both bounds are inclusive, and reversed bounds contain nothing, not even a number lying
    // between them.
    EXPECT_FALSE(IntBetween(2, 3, 1));
    const std::vector<int> a{5, 7, 5};
    // With duplicates the first position is returned.
    EXPECT_EQ(IndexInArray(a, 5), 0);
    EXPECT_EQ(IndexInArray(a, 7), 1);
    EXPECT_EQ(IndexInArray(a, 9), -1);
    EXPECT_EQ(IndexInArray({}, 9), -1);
}

TEST(Comparers, SortNumbersDatesAndTags) {
    TStringList l;
    for (const char *s : {"10", "9,5", "abc", "-1", "2.25"})
        l.Add(s);
    l.CustomSort(CompNumAsc<TNoObject>);
    // "abc" is no number and lands where 0 would, between -1 and 2.25. Both separators are read,
    // so "9,5" comes before "10", which text order would reverse.
    EXPECT_EQ(l.Texts(), (std::vector<std::string>{"-1", "abc", "2.25", "9,5", "10"}));
    l.CustomSort(CompNumDesc<TNoObject>);
    EXPECT_EQ(l.Texts(), (std::vector<std::string>{"10", "9,5", "2.25", "abc", "-1"}));

    TStringList dates;
    for (const char *s : {"05.03.2021 10:00:00", "04.03.2021", "05.03.2021 09:59:59"})
        dates.Add(s);
    dates.CustomSort(CompDateAsc<TNoObject>);
    EXPECT_EQ(dates.Texts(),
              (std::vector<std::string>{"04.03.2021", "05.03.2021 09:59:59", "05.03.2021 10:00:00"}));
    dates.CustomSort(CompDateDesc<TNoObject>);
    EXPECT_EQ(dates[0].Text, "05.03.2021 10:00:00");
    dates.Add("not a date");
    // Unlike the number comparers, the date comparer refuses unreadable text, and its exception
    // leaves CustomSort.
    EXPECT_THROW(dates.CustomSort(CompDateAsc<TNoObject>), std::invalid_argument);

    TStringList tags;
    tags.AddTag("c", 30);
    tags.AddTag("a", -5);
    tags.AddTag("b", 7);
    // Orders by the tags -5, 7 and 30, not by when the items were added.
    tags.CustomSort(CompObjAsc<TNoObject>);
    EXPECT_EQ(tags.Texts(), (std::vector<std::string>{"a", "b", "c"}));
}
