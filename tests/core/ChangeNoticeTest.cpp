/*
 * Checks how changes are delivered: in the order of subscription, past the origin, and while a
 * callback is still running. Each callback logs a name and the change's integer value into a
 * shared list, so the expected texts pin down both the order and the enum's numbers.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ChangeNotice.h"

using namespace dh;

namespace {

TEST(ChangeNotice, TellsEverySubscriberButTheOriginInOrder) {
    TChangeNotice n;
    std::vector<std::string> heard;
    int a = 0, b = 0;
    n.Subscribe([&](TChange c) { heard.push_back("a" + std::to_string(int(c))); }, &a);
    const int idB = n.Subscribe([&](TChange c) { heard.push_back("b" + std::to_string(int(c))); }, &b);
    n.Send(TChange::Divisions);
    // The origin is matched by the address given at Subscribe: &a skips the first callback, so
    // only "b4" is logged.
    n.Send(TChange::RegisterRows, &a);
    EXPECT_EQ(heard, (std::vector<std::string>{"a2", "b2", "b4"}));
    n.Unsubscribe(idB);
    heard.clear();
    n.Send(TChange::References);
    EXPECT_EQ(heard, (std::vector<std::string>{"a3"}));
    EXPECT_EQ(n.SubscriberCount(), 1);
}

TEST(ChangeNotice, ASubscriberMayLeaveOrSendWhileItIsTold) {
    TChangeNotice n;
    std::vector<std::string> heard;
    // Captured by reference because the id exists only after the second Subscribe, and it must be
    // set before the first Send.
    int second = 0;
    // The first subscriber removes the second before its turn and sends on.
    n.Subscribe([&](TChange c) {
        heard.push_back("first" + std::to_string(int(c)));
        // The condition ends the recursion: the nested change is a different one, so its callback
        // only logs "first1".
        if (c == TChange::WorkingYear) {
            n.Unsubscribe(second);
            n.Send(TChange::WorkingQuarter);
        }
    });
    second = n.Subscribe([&](TChange) { heard.push_back("second"); });
    n.Send(TChange::WorkingYear);
    EXPECT_EQ(heard, (std::vector<std::string>{"first0", "first1"}));
}

TEST(ChangeNotice, ASetOfChanges) {
    TChanges c;
    EXPECT_TRUE(c.Empty());
    c.Add(TChange::OrgSettings).Add(TChange::WorkingYear);
    EXPECT_TRUE(c.Has(TChange::OrgSettings));
    EXPECT_TRUE(c.Has(TChange::WorkingYear));
    EXPECT_FALSE(c.Has(TChange::References));
    c.Clear();
    EXPECT_TRUE(c.Empty());
}

} // namespace
