// The MIDI file of --midi, read back by an independent reader.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "midi.h"
#include "run_patchrun.h"

namespace {

using testing_support::readFile;

TEST(Midi, MillisecondsBecomeTicksAt120Bpm) {
    const double big = 9223372036854775807.0;
    struct {
        double ms;
        int64_t ticks;
    } cases[] = {{0, 0},     {1, 1},       {500, 480},  {1000, 960},       {125, 120}, {0.5, 0},
                 {0.53, 1},  {12.5, 12},   {-5, 0},     {NAN, 0},          {-INFINITY, 0},
                 {big, 8854437155380584448}, {1e300, INT64_MAX}, {INFINITY, INT64_MAX}};
    for (const auto &c : cases) EXPECT_EQ(runner::msToTicks(c.ms), c.ticks) << c.ms;
}

// Runs the script with --midi and gives back the file as the reader prints it.
struct MidiRun {
    testing_support::RunResult run;
    std::string events;
    uintmax_t size = 0;
};

MidiRun midiOf(const std::string &script) {
    auto dir = testing_support::scratchDir();
    auto midi = dir / "out.mid";
    std::filesystem::remove(midi);
    MidiRun m;
    m.run = testing_support::runPatchrun(script, "--midi " + midi.string());
    if (m.run.status != 0) return m;
    m.size = std::filesystem::file_size(midi);
    std::string reader = std::string("/usr/bin/python3 ") + SOURCE_DIR + "/tests/runner/read_midi.py '" + midi.string() +
                         "' > '" + (dir / "midi.txt").string() + "'";
    EXPECT_EQ(std::system(reader.c_str()), 0);
    m.events = readFile(dir / "midi.txt");
    return m;
}

// A piece at 100 BPM lands on a sequencer's grid: a quarter note is 600 ms
// and 480 ticks; a change of tempo counts on from where it happens.
TEST(Midi, TempoChangesAreWrittenAndTimesFollowThem) {
    auto m = midiOf(
        "obj n noteout\nobj c ctlout 7 3\ntempo 100\nsend c 0 90\nsend n 0 list 60 100\nwait 600\nsend n 0 list 60 0\n"
        "tempo 60\nsend n 0 list 62 100\nwait 1000\nsend n 0 list 62 0\n");
    ASSERT_EQ(m.run.status, 0) << m.run.err;
    EXPECT_EQ(m.events,
              "type 0 tracks 1 ticks_per_beat 480\n"
              "0 set_tempo 600000\n"
              "0 control_change 2 7 90\n"
              "0 note_on 0 60 100\n"
              "480 set_tempo 1000000\n"
              "480 note_off 0 60 0\n"
              "480 note_on 0 62 100\n"
              "960 note_off 0 62 0\n"
              "960 end_of_track\n");
}

// A tempo the MIDI file cannot hold is refused, never clamped there while
// the notes are placed at the asked one.
TEST(Midi, TempoOutsideFourToAThousandIsAScriptError) {
    for (const char *bpm : {"0", "1", "3.99", "1000.5", "-120", "nan", "inf", "x"}) {
        auto bad = testing_support::runPatchrun(std::string("obj n noteout\ntempo ") + bpm + "\n");
        EXPECT_EQ(bad.status, 2) << bpm;
        EXPECT_NE(bad.err.find("script.patch:2: tempo takes a number of beats a minute from 4 to 1000"), std::string::npos)
            << bad.err;
    }
    auto slow = midiOf("obj n noteout\ntempo 4\nsend n 0 list 60 100\nwait 15000\nsend n 0 list 60 0\ntempo 1000\n");
    ASSERT_EQ(slow.run.status, 0) << slow.run.err;
    EXPECT_NE(slow.events.find("0 set_tempo 15000000\n"), std::string::npos) << slow.events;
    EXPECT_NE(slow.events.find("480 note_off 0 60 0\n"), std::string::npos) << slow.events;
    EXPECT_NE(slow.events.find("480 set_tempo 60000\n"), std::string::npos) << slow.events;
}

TEST(Midi, TheFileHoldsEveryNoteAndClosesThoseStillSounding) {
    auto m = midiOf(
        "obj n noteout\n"
        "send n 0 list 60 100\n"
        "wait 500\n"
        "send n 0 list 64 200\n"
        "send n 0 list 60 0\n"
        "wait 250\n"
        "send n 0 list -3 -1\n"
        "send n 0 list 67 90\n"
        "wait 1000\n");
    ASSERT_EQ(m.run.status, 0) << m.run.err;
    EXPECT_EQ(m.events,
              "type 0 tracks 1 ticks_per_beat 480\n"
              "0 set_tempo 500000\n"
              "0 note_on 0 60 100\n"
              "480 note_on 0 64 127\n"
              "480 note_off 0 60 0\n"
              "720 note_on 0 67 90\n"
              "1680 note_off 0 64 0\n"
              "1680 note_off 0 67 0\n"
              "1680 end_of_track\n");
}

TEST(Midi, EachChannelHasItsOwnNotesAndEveryNoteOnOneNoteOff) {
    auto m = midiOf(
        "obj a noteout\n"
        "obj b noteout 2\n"
        "obj d noteout 10\n"
        "send b 0 program 33\n"
        "send a 0 60 100\n"
        "send b 0 60 90\n"  // the same pitch on another channel sounds on its own
        "wait 100\n"
        "send a 0 60 80\n"  // a retrigger: the old note ends first, at the same tick
        "send b 0 60 0\n"
        "send b 0 60 0\n"  // not sounding any more: not written
        "send a 0 61 0\n"  // never sounded: not written
        "send d 0 36 127\n"
        "wait 100.5\n"
        "send d 0 36 0\n"
        "send a 0 program 5\n"
        "send a 0 64 200\n"
        "wait 50\n");
    ASSERT_EQ(m.run.status, 0) << m.run.err;
    EXPECT_EQ(m.events,
              "type 0 tracks 1 ticks_per_beat 480\n"
              "0 set_tempo 500000\n"
              "0 program_change 1 33\n"
              "0 note_on 0 60 100\n"
              "0 note_on 1 60 90\n"
              "96 note_off 0 60 0\n"
              "96 note_on 0 60 80\n"
              "96 note_off 1 60 0\n"
              "96 note_on 9 36 127\n"
              "192 note_off 9 36 0\n"
              "192 program_change 0 5\n"
              "192 note_on 0 64 127\n"
              "240 note_off 0 60 0\n"
              "240 note_off 0 64 0\n"
              "240 end_of_track\n");
}

TEST(Midi, LongGapsTakeBridgingEventsAndEndlessOnesAreRefused) {
    // 0x0FFFFFFF ticks is the longest delta: 10^9 ms (960,000,000 ticks) takes three
    auto gap = midiOf("obj n noteout\nsend n 0 60 100\nwait 1000000000\nsend n 0 60 0\n");
    ASSERT_EQ(gap.run.status, 0) << gap.run.err;
    EXPECT_EQ(gap.events,
              "type 0 tracks 1 ticks_per_beat 480\n"
              "0 set_tempo 500000\n"
              "0 note_on 0 60 100\n"
              "268435455 text\n"
              "536870910 text\n"
              "805306365 text\n"
              "960000000 note_off 0 60 0\n"
              "960000000 end_of_track\n");

    // nothing sounds through the endless wait: the track ends with the last note
    auto silent = midiOf("obj n noteout\nsend n 0 60 100\nwait 10\nsend n 0 60 0\nwait 9223372036854775807\n");
    ASSERT_EQ(silent.run.status, 0) << silent.run.err;
    EXPECT_EQ(silent.events,
              "type 0 tracks 1 ticks_per_beat 480\n"
              "0 set_tempo 500000\n"
              "0 note_on 0 60 100\n"
              "10 note_off 0 60 0\n"
              "10 end_of_track\n");
    EXPECT_LT(silent.size, 100u);

    // a note that sounds through it could not end in any sane file
    auto endless = midiOf("obj n noteout\nsend n 0 60 100\nwait 9223372036854775807\n");
    EXPECT_EQ(endless.run.status, 1);
    EXPECT_EQ(endless.run.err,
              "patchrun: cannot write MIDI file " + (testing_support::scratchDir() / "out.mid").string() +
                  ": an event at 9223372036854775808 ms is past the longest track written "
                  "(1145324608000 ms, about 36 years)\n");
    EXPECT_FALSE(std::filesystem::exists(testing_support::scratchDir() / "out.mid"));
    // wait inf with nothing pending leaves the clock where it stands
    auto forever = midiOf("obj n noteout\nsend n 0 60 100\nwait inf\n");
    EXPECT_EQ(forever.run.status, 0) << forever.run.err;
    EXPECT_NE(forever.events.find("0 note_off 0 60 0"), std::string::npos) << forever.events;
}

}  // namespace
