#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/DateTime.h"
#include "core/KeyText.h"
#include "core/KeyedList.h"
#include "core/ProgramState.h"
#include "core/Progress.h"
#include "tests/support/FakePorts.h"

using namespace dh;

TEST(DateTime, EpochAndRoundTrip) {
    EXPECT_EQ(EncodeDate(1899, 12, 30), 0);
    EXPECT_EQ(EncodeDate(1900, 1, 1), 2);
    TDateTime d = EncodeDateTime(2021, 3, 5, 13, 45, 7);
    DateParts p = DecodeDateTime(d);
    EXPECT_EQ(p.Year, 2021);
    EXPECT_EQ(p.Month, 3);
    EXPECT_EQ(p.Day, 5);
    EXPECT_EQ(p.Hour, 13);
    EXPECT_EQ(p.Minute, 45);
    EXPECT_EQ(p.Second, 7);
    EXPECT_EQ(FormatDateTime("yyyymmddhhnnss", d), "20210305134507");
    EXPECT_EQ(DateTimeToSql(d), "2021-03-05 13:45:07");
    EXPECT_EQ(*SqlToDateTime("2021-03-05 13:45:07"), d);
    EXPECT_EQ(DateToStr(d), "05.03.2021");
}

TEST(DateTime, ParsesProgramDates) {
    struct Case {
        const char* text;
        bool ok;
        int y, m, d;
    } cases[] = {{"05.03.2021", true, 2021, 3, 5}, {"5.3.2021", true, 2021, 3, 5}, {"05.03.21", true, 2021, 3, 5},
                 {"29.02.2021", false, 0, 0, 0},  {"31.04.2020", false, 0, 0, 0}, {"", false, 0, 0, 0},
                 {"05-03-2021", false, 0, 0, 0},  {"05.03.2021x", false, 0, 0, 0}};
    for (const auto& c : cases) {
        auto r = TryStrToDate(c.text);
        ASSERT_EQ(r.has_value(), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(*r, EncodeDate(c.y, c.m, c.d)) << c.text;
        }
    }
    EXPECT_THROW(StrToDate("32.01.2020"), std::invalid_argument);
}

// A sale's typed date and time are read as the date's text, a blank and the time were
// read: the time is taken apart from the date, never glued to its text and read again.
TEST(DateTime, ADayAtATimeIsTheDaysTextWithTheTimeRead) {
    const TDateTime days[] = {EncodeDate(2021, 3, 5),
                              EncodeDateTime(2021, 3, 5, 23, 59, 59),
                              EncodeDate(2000, 2, 29),
                              EncodeDate(1, 1, 1),
                              EncodeDate(9999, 12, 31),
                              EncodeDate(1899, 12, 30),
                              EncodeDateTime(1850, 6, 1, 12, 0, 0),
                              EncodeDate(1850, 6, 1),
                              -700000.0,
                              3000000.0};
    const char* times[] = {"",       " ",       "10:05",    "10:05:07", " 9:5 ",    "23:59:59", "00:00",
                           "24:00",  "12:60",   "12:00:60", "10:05:",   "10:",      "10",       ":05",
                           "1005",   "10:05 x", "10.05",    "100:05",   "10:05:07:01", "  10:05:07  ", "a"};
    for (const TDateTime day : days)
        for (const char* t : times) {
            const auto read = TryStrToDateTime(DateToStr(day) + " " + t);
            const auto got = TryDayAtTime(day, t);
            ASSERT_EQ(got.has_value(), read.has_value()) << day << " '" << t << "'";
            if (read) EXPECT_EQ(*got, *read) << day << " '" << t << "'";
        }
}

TEST(KeyedList, CaseInsensitiveCyrillicLookupAndOwnership) {
    static int freed = 0;
    struct Obj {
        ~Obj() { ++freed; }
    };
    freed = 0;
    {
        KeyedList<Obj> owner(true);
        owner.Add("Водка", new Obj);
        owner.Add("пиво", new Obj);
        EXPECT_EQ(owner.IndexOf("ВОДКА"), 0);
        EXPECT_EQ(owner.IndexOf("ПИВО"), 1);
        EXPECT_EQ(owner.IndexOf("вино"), -1);
        KeyedList<Obj> view(false);
        view.Add("x", owner.Objects(0));
        view.Clear();
        EXPECT_EQ(freed, 0);
        owner.Delete(1);
        EXPECT_EQ(freed, 1);
    }
    EXPECT_EQ(freed, 2);
}

TEST(KeyedList, ClearSLAndFreeStringList) {
    auto list = std::make_unique<KeyedList<TStrObj>>(false);
    ClearSL(list.get());  // empty: nothing happens
    list->Add("a");       // no object
    list->Add("b", new TStrObj{"x"});
    ClearSL(list.get());  // frees the object even of a non-owning list
    EXPECT_EQ(list->Count(), 0);
    std::unique_ptr<KeyedList<TStrObj>> none;
    FreeStringList(none);
    FreeStringList(list);
    EXPECT_FALSE(list);
}

TEST(KeyedList, RefillWritesOverOldTextsAndFreesObjectsAsAsked) {
    static std::vector<int> freed;
    struct Obj {
        int id;
        ~Obj() { freed.push_back(id); }
    };
    freed.clear();
    const std::string kpp = "770101001", ean = "4600000000017";
    KeyedList<Obj> view(false);
    for (int i = 0; i < 3; ++i) view.Add(kpp + ean, new Obj{i});
    const char* storage = view.Strings(1).data();
    {
        // A view frees its objects only when asked; its texts keep their storage.
        KeyedList<Obj>::Refill refill(view, true);
        EXPECT_EQ(freed, (std::vector<int>{2, 1, 0}));
        refill.Add(kpp, "4600000000024", new Obj{3});
        refill.Add("770101002", ean, new Obj{4});
    }
    EXPECT_EQ(view.Texts(), (std::vector<std::string>{"7701010014600000000024", "7701010024600000000017"}));
    EXPECT_EQ(view.Objects(1)->id, 4);
    EXPECT_EQ(view.Strings(1).data(), storage);
    {
        // Growing past the old items; a view's objects left to their owner.
        std::unique_ptr<Obj> first(view.Objects(0)), second(view.Objects(1));
        {
            KeyedList<Obj>::Refill refill(view, false);
            for (int i = 0; i < 3; ++i) refill.Add("k" + std::to_string(i), nullptr);
        }
        EXPECT_EQ(view.Texts(), (std::vector<std::string>{"k0", "k1", "k2"}));
        EXPECT_EQ(freed.size(), 3U);
    }

    // An owning list frees its objects whatever is asked; a refill that throws halfway
    // leaves the items it added and nothing of the old ones.
    freed.clear();
    {
        KeyedList<Obj> owner(true);
        owner.Add("a", new Obj{10});
        owner.Add("b", new Obj{11});
        try {
            KeyedList<Obj>::Refill refill(owner, false);
            refill.Add("c", new Obj{12});
            throw std::runtime_error("stop");
        } catch (const std::runtime_error&) {
        }
        EXPECT_EQ(owner.Texts(), std::vector<std::string>{"c"});
        EXPECT_EQ(freed, (std::vector<int>{11, 10}));
    }
    EXPECT_EQ(freed.back(), 12);

    // A sorted list is emptied and refilled in its order.
    TStringList sorted;
    sorted.Add("b");
    sorted.SetSorted(true);
    {
        TStringList::Refill refill(sorted, false);
        refill.Add("z", nullptr);
        refill.Add("a", nullptr);
    }
    EXPECT_EQ(sorted.Texts(), (std::vector<std::string>{"a", "z"}));
}

TEST(KeyedList, SortedFindAndCustomSort) {
    TStringList l;
    l.Add("10");
    l.Add("9");
    l.Add("100");
    l.CustomSort([](const TStringList& s, int a, int b) {
        int x = std::stoi(s.Strings(a)), y = std::stoi(s.Strings(b));
        return x < y ? -1 : x > y ? 1 : 0;
    });
    EXPECT_EQ(l.Texts(), (std::vector<std::string>{"9", "10", "100"}));
    l.SetSorted(true);
    EXPECT_EQ(l.Texts(), (std::vector<std::string>{"10", "100", "9"}));
    int i;
    EXPECT_TRUE(l.Find("100", i));
    EXPECT_EQ(i, 1);
    l.Add("11");
    EXPECT_EQ(l.Strings(2), "11");
}

// Room reserved for far more items than came gives its pages back; the items stay as they
// were, and the room takes items again afterwards.
TEST(KeyedList, ReleasesTheUnusedRoomAndKeepsTheItems) {
    KeyedList<> list;
    constexpr int kRoom = 200000;  // about 9 MiB of items: the list's own huge pages
    list.Reserve(kRoom);
    // Every page of the room faulted in, as a filled list's last huge page is.
    for (int i = 0; i < kRoom; ++i) list.AddTag(std::to_string(i), i);
    const long page = sysconf(_SC_PAGESIZE);
    auto residentPages = [&](const void* from, std::size_t bytes) {
        const auto at = reinterpret_cast<std::uintptr_t>(from) & ~static_cast<std::uintptr_t>(page - 1);
        const std::size_t span = reinterpret_cast<std::uintptr_t>(from) + bytes - at;
        std::vector<unsigned char> in((span + static_cast<std::size_t>(page) - 1) / static_cast<std::size_t>(page));
        if (mincore(reinterpret_cast<void*>(at), span, in.data()) != 0) return std::size_t{0};
        std::size_t n = 0;
        for (unsigned char c : in) n += c & 1;
        return n;
    };
    const auto* first = &list[0];
    const std::size_t roomBytes = kRoom * sizeof(KeyedList<>::Item);
    const std::size_t before = residentPages(first, roomBytes);
    // Emptied down to a thousand items, as a list refilled with fewer items is.
    while (list.Count() > 1000) list.Delete(list.Count() - 1);
    list.ReleaseUnusedRoom();
    const std::size_t after = residentPages(first, roomBytes);
    EXPECT_LT(after, before / 10) << "the room after the items goes back";
    ASSERT_EQ(list.Count(), 1000);
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(list.Strings(i), std::to_string(i));
        ASSERT_EQ(list.Tags(i), i);
    }
    for (int i = 1000; i < kRoom; ++i) list.AddTag(std::to_string(i), i);
    EXPECT_EQ(&list[0], first) << "the room stays the list's";
    for (int i = 0; i < kRoom; i += 997) EXPECT_EQ(list.Strings(i), std::to_string(i));
    EXPECT_EQ(list.Tags(kRoom - 1), kRoom - 1);
}

TEST(ProgramState, ViewsFreedBeforeOwners) {
    TProgramState st;
    CreateGlobalLists(st);
    auto* row = new TDecl_Obj;
    st.SLAllDecl->Add("1", row);
    st.SLPrih->Add("1", row);
    auto* mv = new TMove;
    st.SLOborotKpp->Add("k", mv);
    st.SLOstatkiKpp->Add("k", mv);
    FreeGlobalLists(st);  // under ASan a double free or use-after-free would show here
    EXPECT_FALSE(st.SLAllDecl);
    EXPECT_FALSE(st.SLPrih);
}

TEST(FixedText, CutsAtCapacityInCharacters) {
    FixedText<3> t = "Водка";
    EXPECT_EQ(t, "Вод");
    FixedText<9> kpp = "7701012345678";
    EXPECT_EQ(kpp.str(), "770101234");
}

TEST(SharedText, CutsSharesAndKeepsItsOwnText) {
    SharedText<3> cut = "Водка";
    EXPECT_EQ(cut, "Вод");
    EXPECT_EQ(cut.size(), std::string("Вод").size());

    SharedText<50> a = "Н-17";
    SharedText<50> b = a;
    b = "Н-18";  // a write to a copy leaves the original as it was
    EXPECT_EQ(a, "Н-17");
    EXPECT_EQ(b, "Н-18");
    SharedText<50> c = a;
    a.clear();
    EXPECT_TRUE(a.empty());
    EXPECT_EQ(a.str(), "");
    EXPECT_EQ(c, "Н-17");

    // Assigning a value its own text, or a part of it, frees nothing the text still needs.
    c = c.str();
    EXPECT_EQ(c, "Н-17");
    c = std::string_view(c.str()).substr(3);
    EXPECT_EQ(c, "17");
    c = "";
    EXPECT_TRUE(c.empty());
    EXPECT_EQ(c + "x", "x");
}

// A key made from a number is the key its decimal text makes, at and past the digits the
// capacity holds, for negative numbers and at the ends of the range.
TEST(KeyText, OfANumberIsTheKeyOfItsText) {
    const std::int64_t numbers[] = {0,           1,          9,           10,          999'999'999,
                                    9'999'999'999, 10'000'000'000, 12'345'678'901, -1, -999'999'999,
                                    -1'000'000'000, INT64_MAX,  INT64_MIN,   999'999'999'999'999'999,
                                    1'000'000'000'000'000'000};
    for (const std::int64_t n : numbers) {
        SCOPED_TRACE(n);
        const std::string text = std::to_string(n);
        EXPECT_EQ(KeyText<10>::OfNumber(n), KeyText<10>(text));
        EXPECT_EQ(KeyText<10>::OfNumber(n).str(), KeyText<10>(text).str());
        EXPECT_EQ(KeyText<30>::OfNumber(n), KeyText<30>(text));
        EXPECT_EQ(KeyText<30>::OfNumber(n).str(), text);
        EXPECT_EQ(KeyText<2>::OfNumber(n).str(), KeyText<2>(text).str());
    }
}

// A key is held as its number when its text is the decimal text of one, otherwise as a
// string: either way it reads back as the text assigned (cut at the capacity in characters),
// and copies, moves and assignments (its own text included) behave as a string's.
TEST(KeyText, ReadsBackEveryTextAsAssigned) {
    struct Case {
        const char* assigned;
        const char* held;
    };
    const Case cases[] = {
        {"", ""},
        {"0", "0"},
        {"-1", "-1"},
        {"7", "7"},
        {"1234567890", "1234567890"},
        {"123456789012", "1234567890"},  // cut at ten characters
        {"007", "007"},                  // leading zeros are no number's text
        {"-0", "-0"},
        {"-", "-"},
        {"12a", "12a"},
        {" 12", " 12"},
        {"Накладная", "Накладная"},
        {"Накладная №17", "Накладная "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.assigned);
        KeyText<10> t = c.assigned;
        EXPECT_EQ(t, c.held);
        EXPECT_EQ(t.str(), c.held);
        EXPECT_EQ(t, std::string_view(c.held));
        EXPECT_EQ(t.size(), std::string(c.held).size());
        EXPECT_EQ(t.empty(), *c.held == 0);
        EXPECT_FALSE(t == std::string(c.held) + "1");
        char buffer[24];
        EXPECT_EQ(t.View(buffer), c.held);

        KeyText<10> copy = t;
        KeyText<10> moved = std::move(copy);
        EXPECT_EQ(moved, t);
        EXPECT_TRUE(moved == t);
        copy = "x";  // a moved-from value takes a new text
        EXPECT_EQ(copy, "x");
        // Assigning a value its own text, or a part of it.
        moved = moved.str();
        EXPECT_EQ(moved, c.held);
        const std::string tail = std::string(c.held).substr(std::string(c.held).size() > 2 ? 2 : 0);
        moved = moved.str().substr(moved.size() > 2 ? 2 : 0);
        EXPECT_EQ(moved.str(), tail);
        t.clear();
        EXPECT_TRUE(t.empty());
        EXPECT_EQ(t.str(), "");
    }

    // Numbers and strings change places in one value; equal texts are equal however held.
    KeyText<10> v = "17";
    v = "Поставщик";
    EXPECT_EQ(v, "Поставщик");
    v = "18";
    EXPECT_EQ(v, "18");
    EXPECT_EQ(v, KeyText<10>(std::string("18")));
    EXPECT_FALSE(v == KeyText<10>("018"));
    EXPECT_EQ(KeyText<10>("abc"), KeyText<10>(std::string("abc")));
    EXPECT_EQ("Н-" + v, "Н-18");
    EXPECT_EQ(v + "/2", "18/2");
    EXPECT_LT(KeyText<10>("10"), KeyText<10>("9"));  // text order, as FixedText's
    EXPECT_LT(KeyText<10>("-1"), KeyText<10>("1"));

    // To and from the other text records.
    FixedText<10> fixed = v;
    EXPECT_EQ(fixed, "18");
    SharedText<9> shared = KeyText<10>("Накладная1");  // cut at nine characters
    EXPECT_EQ(shared, "Накладная");
    v = shared;
    EXPECT_EQ(v, "Накладная");
    v = fixed;
    EXPECT_EQ(v, "18");
    std::vector<std::string> texts;
    texts.push_back(v);
    EXPECT_EQ(texts.back(), "18");
}

// Counts come from files and helper processes: whatever they claim, the bar stays within
// 0..100 and the share is taken without overflow.
TEST(Progress, StepHoldsThePositionWithinTheBar) {
    const long long big = 1LL << 62, most = std::numeric_limits<long long>::max();
    struct Case {
        long long done, total;
        int pos;
    };
    const Case cases[] = {
        {1, 4, 25},      {4, 4, 100},     {0, 0, 0},          {5, 0, 0},           {3, -4, 0},
        {-3, 4, 0},      {7, 4, 100},     {big, 1000, 100},   {big, big, 100},     {big, most, 50},
        {most, most, 100}, {1, most, 0},  {most / 3, most, 33}, {big - 1, big, 99},
    };
    for (const Case& c : cases) {
        test::FakeProgress bar;
        StepProgress(bar, c.done, c.total);
        EXPECT_EQ(bar.Positions, std::vector<int>{c.pos}) << c.done << " of " << c.total;
    }
}
