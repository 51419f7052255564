// Hosts on threads: every thread has a host of its own, so patches on
// different threads play at once exactly as each would alone — the same
// lines, the same notes, the same random draws — and one thread's runaway
// chain is cut without touching the others.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "demo.h"
#include "patch.h"
#include "script.h"

namespace {

struct Played {
    std::vector<std::string> lines;
    std::vector<host::MidiEvent> events;
    bool operator==(const Played &) const = default;
};

// The demo, as patchrun plays it with its seed: every object, clocks, the
// Evolvarium's breeding (which draws from the host's generator).
Played playDemo() {
    host::Patch::setTicks(static_cast<uint32_t>(runner::kDemoSeed));
    host::Patch p({PLUGIN_DIR});
    p.recordEvents(true);
    runner::ScriptSource source(runner::demoScript(), "demo");
    runner::runScript(p, source);
    return {p.takeLines(), p.events()};
}

// A box that feeds itself: the chain runs until its budget cuts it.
std::vector<std::string> runAway() {
    host::Patch p({TEST_PLUGIN_DIR});
    runner::ScriptSource source("obj a Probe\nconnect a 0 a 0\nsend a 0 relay 100000\n", "loop");
    runner::runScript(p, source);
    return p.takeLines();
}

// Where two runs' lines part, or "" when they agree.
std::string firstDifference(const std::vector<std::string> &a, const std::vector<std::string> &b) {
    for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        std::string x = i < a.size() ? a[i] : "(none)", y = i < b.size() ? b[i] : "(none)";
        if (x != y) return "line " + std::to_string(i) + ": " + x + " | " + y;
    }
    return "";
}

TEST(HostsOnThreads, PatchesOnThreadsPlayAsEachWouldAlone) {
    // the first runs also print each plug-in's loading
    playDemo();
    runAway();
    const Played alone = playDemo();
    ASSERT_GT(alone.events.size(), 100u);
    const std::vector<std::string> loopAlone = runAway();
    ASSERT_NE(std::find(loopAlone.begin(), loopAlone.end(), "error a: stack overflow"), loopAlone.end());

    constexpr int kThreads = 6, kRuns = 3;
    std::vector<std::vector<Played>> played(kThreads);
    std::vector<std::vector<std::string>> loops(2);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int r = 0; r < kRuns; ++r) played[static_cast<size_t>(t)].push_back(playDemo());
        });
    for (auto &l : loops) threads.emplace_back([&l] { l = runAway(); });
    for (auto &t : threads) t.join();

    for (int t = 0; t < kThreads; ++t)
        for (int r = 0; r < kRuns; ++r) {
            const Played &p = played[static_cast<size_t>(t)][static_cast<size_t>(r)];
            EXPECT_EQ(firstDifference(p.lines, alone.lines), "") << "thread " << t << " run " << r;
            EXPECT_TRUE(p.events == alone.events) << "thread " << t << " run " << r;
        }
    for (const auto &l : loops) EXPECT_EQ(l, loopAlone);
}

TEST(HostsOnThreads, ConsoleLinesGoToThePatchOfTheirThread) {
    // two patches at once, each hearing only its own boxes, though the
    // other thread's patch is newer
    host::Patch mine({TEST_PLUGIN_DIR});
    mine.create("a", "Probe");
    mine.takeLines();
    std::vector<std::string> theirs;
    std::thread other([&] {
        host::Patch p({TEST_PLUGIN_DIR});
        p.create("b", "Probe");
        p.takeLines();
        p.send("b", 0, "bang");
        theirs = p.takeLines();
    });
    other.join();
    mine.send("a", 0, "bang");
    EXPECT_EQ(mine.takeLines(), (std::vector<std::string>{"post bang at 0"}));
    EXPECT_EQ(theirs, (std::vector<std::string>{"post bang at 0"}));
}

}  // namespace
