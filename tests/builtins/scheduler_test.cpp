// The scheduler on its own: order, ties, cancelling, events scheduled while
// it runs, and the edges of time (the past, NaN, infinity).
#include <gtest/gtest.h>

#include <deque>
#include <functional>

#include <cmath>
#include <limits>
#include <random>
#include <tuple>
#include <vector>
#include <string>

#include "clock.h"
#include "ext.h"

namespace {

// Owners the scheduler can name: no host instance behind them.
t_object ownerA{}, ownerB{};

// The tests' events are closures; the scheduler calls plain functions, so
// each closure is kept here and its address is the event's number.
std::deque<std::function<void()>> closures;

host::Scheduler::Key later(host::Scheduler &s, double due, void *owner, std::function<void()> f) {
    closures.push_back(std::move(f));
    return s.schedule(
        due, owner, [](void *, uint64_t f) { (*reinterpret_cast<std::function<void()> *>(f))(); },
        reinterpret_cast<uintptr_t>(&closures.back()));
}

TEST(Scheduler, FiresByDueTimeThenByTheOrderScheduled) {
    host::Scheduler s;
    std::string fired;
    later(s, 10, &ownerA, [&] { fired += "a"; });
    later(s, 5, &ownerB, [&] { fired += "b"; });
    later(s, 10, &ownerB, [&] { fired += "c"; });
    later(s, 10.5, &ownerA, [&] { fired += "d"; });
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
    later(s, 1, &ownerA, [&] {
        fired += "a";
        later(s, s.now(), &ownerA, [&] { fired += "now"; });
        later(s, s.now() + 1, &ownerA, [&] { fired += "+1"; });
        later(s, s.now() + 9, &ownerA, [&] { fired += "late"; });
    });
    later(s, 1, &ownerB, [&] { fired += "b"; });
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
    later(s, 10, &ownerA, [&] {
        fired += "before";
        later(s, 10, &ownerA, [&] { fired += " during"; });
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
        if (++ticks < 5) later(all, all.now() + 7, &ownerA, tick);
    };
    later(all, 3, &ownerA, tick);
    EXPECT_TRUE(all.runAll(100));
    EXPECT_EQ(ticks, 5);
    EXPECT_EQ(all.now(), 31);
    // a clock that never stops runs out of events
    host::Scheduler endless;
    std::function<void()> again = [&] { later(endless, endless.now() + 1, &ownerA, again); };
    later(endless, 0, &ownerA, again);
    EXPECT_FALSE(endless.runAll(1000));
    EXPECT_EQ(endless.now(), 999);
}

TEST(Scheduler, CancelsOneEventOrEveryEventOfABox) {
    host::Scheduler s;
    std::string fired;
    auto k = later(s, 1, &ownerA, [&] { fired += "a"; });
    later(s, 2, &ownerA, [&] { fired += "a2"; });
    later(s, 2, &ownerB, [&] { fired += "b"; });
    later(s, 3, &ownerA, [&] { fired += "a3"; });
    s.cancel(k);
    EXPECT_EQ(k.seq, 0u);
    s.cancel(k);  // twice is harmless
    s.run(2);
    EXPECT_EQ(fired, "a2b");
    s.cancelOwner(&ownerA);
    s.cancelOwner(&ownerA);
    s.run(10);
    EXPECT_EQ(fired, "a2b");
    later(s, 20, &ownerB, [&] { fired += "x"; });
    s.clear();
    s.run(100);
    EXPECT_EQ(fired, "a2b");
}

TEST(Scheduler, ThePastNaNAndInfinity) {
    host::Scheduler s;
    std::string fired;
    s.run(100);
    later(s, 5, &ownerA, [&] { fired += "past"; });  // due now, not before
    later(s, std::nan(""), &ownerA, [&] { fired += "nan"; });
    later(s, std::numeric_limits<double>::infinity(), &ownerA, [&] { fired += "never"; });
    s.run(std::nan(""));
    EXPECT_EQ(s.now(), 100);
    EXPECT_EQ(fired, "pastnan");
    s.run(-4);
    EXPECT_EQ(s.now(), 100);
    s.run(std::numeric_limits<double>::infinity());
    EXPECT_EQ(fired, "pastnan");
    EXPECT_TRUE(std::isinf(s.now()));
}

TEST(Scheduler, ManyEventsWithTiesAndCancelsFireInOrder) {
    // the queue reorders itself on every schedule, fire and cancel: a few
    // hundred events, many due at one time, a third cancelled from anywhere
    host::Scheduler s;
    std::mt19937 gen(7);
    struct Made {
        double due;
        int order;
        host::Scheduler::Key key;
        bool cancelled = false;
    };
    std::vector<Made> made;
    std::vector<int> fired;
    for (int i = 0; i < 600; ++i) {
        const double due = static_cast<double>(gen() % 40);
        made.push_back({due, i, later(s, due, &ownerA, [&fired, i] { fired.push_back(i); })});
        if (i % 3 == 2) {  // cancel an earlier one, wherever it sits
            Made &m = made[gen() % made.size()];
            s.cancel(m.key);
            m.cancelled = true;
        }
    }
    std::vector<int> expected;
    std::vector<Made> kept;
    for (const Made &m : made)
        if (!m.cancelled) kept.push_back(m);
    std::stable_sort(kept.begin(), kept.end(), [](const Made &a, const Made &b) { return a.due < b.due; });
    for (const Made &m : kept) expected.push_back(m.order);
    EXPECT_EQ(s.pending(), kept.size());
    s.run(100);
    EXPECT_EQ(fired, expected);
    EXPECT_EQ(s.pending(), 0u);
}

TEST(Scheduler, CancellingABoxTakesEveryOneOfItsEventsWhereverTheQueueMovesThem) {
    // taking one event out moves others up and down the queue: none of the
    // box's may be missed, whatever the order the two boxes scheduled in
    for (uint32_t round = 0; round < 50; ++round) {
        host::Scheduler s;
        std::mt19937 gen(round);
        int firedA = 0, firedB = 0, madeB = 0;
        for (int i = 0; i < 300; ++i) {
            const double due = static_cast<double>(gen() % 1000);
            if (gen() % 2) {
                later(s, due, &ownerA, [&firedA] { ++firedA; });
            } else {
                later(s, due, &ownerB, [&firedB] { ++firedB; });
                ++madeB;
            }
        }
        s.cancelOwner(&ownerA);
        EXPECT_EQ(s.pending(), static_cast<size_t>(madeB)) << "round " << round;
        s.run(2000);
        EXPECT_EQ(firedA, 0) << "round " << round;
        EXPECT_EQ(firedB, madeB) << "round " << round;
    }
}

// The queue against a plain model of what a clock must do: a list of events
// searched for the earliest (by due time, then by the order scheduled) at
// every step. Random schedules, cancels from outside and from inside a
// firing event, events that schedule their successor while they fire, and
// waits of every length: both fire the same events at the same times.
class ModelClock {
public:
    double now() const { return now_; }
    void schedule(double due, int id) { events_.push_back({std::max(due, now_), seq_++, id}); }
    void cancel(int id) { std::erase_if(events_, [id](const Ev &e) { return e.id == id; }); }
    template <typename Fire>
    void run(double ms, Fire fire) {
        const double end = now_ + ms;
        const uint64_t wait = seq_++;
        for (;;) {
            auto first = events_.end();
            for (auto it = events_.begin(); it != events_.end(); ++it)
                if (first == events_.end() || it->due < first->due || (it->due == first->due && it->seq < first->seq)) first = it;
            if (first == events_.end() || first->due > end || (first->due == end && first->seq > wait)) break;
            const Ev e = *first;
            events_.erase(first);
            now_ = e.due;
            fire(e.id);
        }
        now_ = end;
    }
    size_t pending() const { return events_.size(); }

private:
    struct Ev {
        double due;
        uint64_t seq;
        int id;
    };
    std::vector<Ev> events_;
    uint64_t seq_ = 0;
    double now_ = 0;
};

TEST(Scheduler, AgreesWithAPlainModelUnderRandomUse) {
    for (uint32_t round = 0; round < 40; ++round) {
        std::mt19937 gen(round);
        auto pick = [&](int n) { return static_cast<int>(gen() % static_cast<unsigned>(n)); };
        // what each event does when it fires, fixed when it is made
        struct Effect {
            int kind;      // 0 nothing, 1 schedules its successor, 2 cancels another
            double delta;  // the successor's distance
            int target;    // the event it cancels
        };
        std::vector<Effect> effects;
        auto makeEffect = [&] {
            effects.push_back({pick(4) == 0 ? 1 : (pick(6) == 0 ? 2 : 0), static_cast<double>(pick(5)) + 0.5,
                               effects.empty() ? 0 : pick(static_cast<int>(effects.size()))});
            return static_cast<int>(effects.size()) - 1;
        };
        host::Scheduler real;
        ModelClock model;
        std::vector<host::Scheduler::Key> keys;
        std::vector<std::pair<int, double>> firedReal, firedModel;
        std::function<void(int)> fireReal, fireModel;
        auto scheduleBoth = [&](double due, int id) {
            if (keys.size() <= static_cast<size_t>(id)) keys.resize(static_cast<size_t>(id) + 1);
            keys[static_cast<size_t>(id)] = later(real, due, &ownerA, [&fireReal, id] { fireReal(id); });
            model.schedule(due, id);
        };
        // the successor's id is made once, on the real side, and reused by the model
        std::vector<int> successor;
        fireReal = [&](int id) {
            firedReal.push_back({id, real.now()});
            const Effect e = effects[static_cast<size_t>(id)];
            if (e.kind == 1) {
                int next = makeEffect();
                successor.resize(effects.size(), -1);
                successor[static_cast<size_t>(id)] = next;
                if (keys.size() <= static_cast<size_t>(next)) keys.resize(static_cast<size_t>(next) + 1);
                keys[static_cast<size_t>(next)] = later(real, real.now() + e.delta, &ownerA, [&fireReal, next] { fireReal(next); });
            } else if (e.kind == 2 && static_cast<size_t>(e.target) < keys.size()) {
                real.cancel(keys[static_cast<size_t>(e.target)]);
            }
        };
        fireModel = [&](int id) {
            firedModel.push_back({id, model.now()});
            const Effect e = effects[static_cast<size_t>(id)];
            if (e.kind == 1 && static_cast<size_t>(id) < successor.size() && successor[static_cast<size_t>(id)] >= 0)
                model.schedule(model.now() + e.delta, successor[static_cast<size_t>(id)]);
            else if (e.kind == 2)
                model.cancel(e.target);
        };
        for (int step = 0; step < 300; ++step) {
            switch (pick(4)) {
            case 0:
            case 1: scheduleBoth(real.now() + static_cast<double>(pick(40)) / 2, makeEffect()); break;
            case 2:
                if (!keys.empty()) {
                    const int id = pick(static_cast<int>(keys.size()));
                    real.cancel(keys[static_cast<size_t>(id)]);
                    model.cancel(id);
                }
                break;
            default: {
                // the real clock runs first and makes the successors; the model
                // replays the same wait with them
                const double ms = static_cast<double>(pick(30)) / 2;
                real.run(ms);
                model.run(ms, fireModel);
                ASSERT_EQ(firedReal, firedModel) << "round " << round << " step " << step;
                ASSERT_EQ(real.now(), model.now());
                ASSERT_EQ(real.pending(), model.pending()) << "round " << round << " step " << step;
            }
            }
        }
        EXPECT_GT(firedReal.size(), 100u) << "round " << round;
    }
}

}  // namespace
