#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/Aside.h"

using namespace dh;

namespace {

// Ends the tests' failures of work aside however the test ends.
struct AsideFailures {
    explicit AsideFailures(std::function<bool(std::string_view)> fails) { FailWorkAsideForTests(std::move(fails)); }
    ~AsideFailures() { FailWorkAsideForTests(nullptr); }
};

} // namespace

// The work's result, or its exception, reaches the caller's thread; the work ran on a
// thread of its own, and is over once the object is.
TEST(Aside, GivesTheWorksResultOrItsExceptionToTheCaller) {
    const std::thread::id caller = std::this_thread::get_id();
    std::thread::id ranOn;
    {
        Aside<std::vector<int>> work("test sums", [&] {
            ranOn = std::this_thread::get_id();
            return std::vector<int>{1, 2, 3};
        });
        EXPECT_TRUE(work.Apart());
        EXPECT_EQ(work.Get(), (std::vector<int>{1, 2, 3}));
        EXPECT_EQ(work.Get().size(), 3u) << "asked again";
        EXPECT_TRUE(work.Finish());
    }
    EXPECT_NE(ranOn, caller);

    Aside<int> failing("test failing", []() -> int { throw std::runtime_error("disk gone"); });
    EXPECT_FALSE(failing.Finish());
    try {
        failing.Get();
        ADD_FAILURE() << "the work's exception was not carried back";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "disk gone");
    }

    // Work that nobody waits for is waited for by the end: what it writes lives on.
    auto written = std::make_shared<std::atomic<int>>(0);
    {
        Aside<> unasked("test unasked", [written] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            written->store(7);
            throw std::logic_error("dropped");
        });
    }
    EXPECT_EQ(written->load(), 7);
}

// A test may have chosen works fail as they begin, as an allocation that fails would have
// them fail; the others run.
TEST(Aside, WorkNamedByATestFailsAsItBegins) {
    const AsideFailures failures([](std::string_view name) { return name == "test doomed"; });
    bool ran = false;
    Aside<> doomed("test doomed", [&] { ran = true; });
    Aside<int> spared("test spared", [] { return 5; });
    EXPECT_THROW(doomed.Get(), std::bad_alloc);
    EXPECT_FALSE(ran);
    EXPECT_EQ(spared.Get(), 5);
}
