// The scheduler on its own: order, ties, cancelling, events scheduled while
// it runs, and the edges of time (the past, NaN, infinity).
#include <functional>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "clock.h"
#include "ext.h"

namespace {

// Owners the scheduler can name: no host instance behind them.
t_object ownerA{}, ownerB{};

TEST(Scheduler, FiresByDueTimeThenByTheOrderScheduled) {
    host::Scheduler s;
    std::string fired;
    s.schedule(10, &ownerA, [&] { fired += "a"; });
    s.schedule(5, &ownerB, [&] { fired += "b"; });
    s.schedule(10, &ownerB, [&] { fired += "c"; });
    s.schedule(10.5, &ownerA, [&] { fired += "d"; });
    s.run(10);
    EXPECT_EQ(fired, "bac");
    EXPECT_EQ(s.now(), 10);
    s.run(0.5);
    EXPECT_EQ(fired, "bacd");
    EXPECT_EQ(s.pending(), 0u);
}

TEST(Scheduler, EventsScheduledWhileRunningFireWhenDueInThatRun) {
    host::Scheduler s;
    std::string fired;
    s.schedule(1, &ownerA, [&] {
        fired += "a";
        s.schedule(s.now(), &ownerA, [&] { fired += "now"; });
        s.schedule(s.now() + 1, &ownerA, [&] { fired += "+1"; });
        s.schedule(s.now() + 9, &ownerA, [&] { fired += "late"; });
    });
    s.schedule(1, &ownerB, [&] { fired += "b"; });
    s.run(3);
    EXPECT_EQ(fired, "abnow+1");
    EXPECT_EQ(s.pending(), 1u);
}

// A wait is itself an event, scheduled when it begins: at its end, what was
// scheduled before it fires, what was scheduled during it waits for the
// statements after it.
TEST(Scheduler, AtTheEndOfAWaitOnlyWhatWasScheduledBeforeItFires) {
    host::Scheduler s;
    std::string fired;
    s.schedule(10, &ownerA, [&] {
        fired += "before";
        s.schedule(10, &ownerA, [&] { fired += " during"; });
    });
    s.run(10);
    EXPECT_EQ(fired, "before");
    EXPECT_EQ(s.now(), 10);
    s.run(0);
    EXPECT_EQ(fired, "before during");

    // wait inf: until nothing is pending, the clock at the last event
    host::Scheduler all;
    int ticks = 0;
    std::function<void()> tick = [&] {
        if (++ticks < 5) all.schedule(all.now() + 7, &ownerA, tick);
    };
    all.schedule(3, &ownerA, tick);
    EXPECT_TRUE(all.runAll(100));
    EXPECT_EQ(ticks, 5);
    EXPECT_EQ(all.now(), 31);
    // a clock that never stops runs out of events
    host::Scheduler endless;
    std::function<void()> again = [&] { endless.schedule(endless.now() + 1, &ownerA, again); };
    endless.schedule(0, &ownerA, again);
    EXPECT_FALSE(endless.runAll(1000));
    EXPECT_EQ(endless.now(), 999);
}

TEST(Scheduler, CancelsOneEventOrEveryEventOfABox) {
    host::Scheduler s;
    std::string fired;
    auto k = s.schedule(1, &ownerA, [&] { fired += "a"; });
    s.schedule(2, &ownerA, [&] { fired += "a2"; });
    s.schedule(2, &ownerB, [&] { fired += "b"; });
    s.schedule(3, &ownerA, [&] { fired += "a3"; });
    s.cancel(k);
    EXPECT_EQ(k.seq, 0u);
    s.cancel(k);  // twice is harmless
    s.run(2);
    EXPECT_EQ(fired, "a2b");
    s.cancelOwner(&ownerA);
    s.cancelOwner(&ownerA);
    s.run(10);
    EXPECT_EQ(fired, "a2b");
    s.schedule(20, &ownerB, [&] { fired += "x"; });
    s.clear();
    s.run(100);
    EXPECT_EQ(fired, "a2b");
}

TEST(Scheduler, ThePastNaNAndInfinity) {
    host::Scheduler s;
    std::string fired;
    s.run(100);
    s.schedule(5, &ownerA, [&] { fired += "past"; });  // due now, not before
    s.schedule(std::nan(""), &ownerA, [&] { fired += "nan"; });
    s.schedule(std::numeric_limits<double>::infinity(), &ownerA, [&] { fired += "never"; });
    s.run(std::nan(""));
    EXPECT_EQ(s.now(), 100);
    EXPECT_EQ(fired, "pastnan");
    s.run(-4);
    EXPECT_EQ(s.now(), 100);
    s.run(std::numeric_limits<double>::infinity());
    EXPECT_EQ(fired, "pastnan");
    EXPECT_TRUE(std::isinf(s.now()));
}

}  // namespace
