// The MIDI file of --midi, read back by an independent reader.
#include <gtest/gtest.h>

#include "midi.h"
#include "run_patchrun.h"

namespace {

TEST(Midi, MillisecondsBecomeTicksAt120Bpm) {
    struct {
        int64_t ms, ticks;
    } cases[] = {{0, 0}, {1, 1}, {500, 480}, {1000, 960}, {125, 120}, {-5, 0}, {INT64_MAX, 8854437155380584775}};
    for (const auto &c : cases) EXPECT_EQ(runner::msToTicks(c.ms), c.ticks) << c.ms;
}

TEST(Midi, TheFileHoldsEveryNoteAndClosesThoseStillSounding) {
    auto dir = testing_support::scratchDir();
    auto midi = dir / "out.mid";
    auto r = testing_support::runPatchrun(
        "obj n noteout\n"
        "send n 0 list 60 100\n"
        "wait 500\n"
        "send n 0 list 64 200\n"
        "send n 0 list 60 0\n"
        "wait 250\n"
        "send n 0 list -3 -1\n"
        "send n 0 list 67 90\n"
        "wait 1000\n",
        "--midi " + midi.string());
    ASSERT_EQ(r.status, 0) << r.err;
    std::string reader = std::string("/usr/bin/python3 ") + SOURCE_DIR + "/tests/runner/read_midi.py '" + midi.string() + "' > '" +
                         (dir / "midi.txt").string() + "'";
    ASSERT_EQ(std::system(reader.c_str()), 0);
    EXPECT_EQ(testing_support::readFile(dir / "midi.txt"),
              "type 0 tracks 1 ticks_per_beat 480\n"
              "0 set_tempo 500000\n"
              "0 note_on 0 60 100\n"
              "480 note_on 0 64 127\n"
              "480 note_off 0 60 0\n"
              "720 note_off 0 0 0\n"
              "720 note_on 0 67 90\n"
              "1680 note_off 0 64 0\n"
              "1680 note_off 0 67 0\n"
              "1680 end_of_track\n");
}

}  // namespace
