// The built-in classes through patchrun, as a script drives them: for each,
// a table of message sequences and the exact lines they print.
#include <gtest/gtest.h>

#include <algorithm>

#include "run_patchrun.h"

namespace {

using testing_support::runPatchrun;
using Lines = std::vector<std::string>;

// One table row: a patchrun script and every line it must print, in order. The label is used only
// in failure messages.
struct Case {
    const char *what;
    // A borrowed pointer. Rows that join strings and pass c_str() work because those temporaries
    // live until the whole runCases call has returned. Moving such a table into a named variable
    // first would leave the pointers dangling.
    const char *script;
    Lines expected;
};

// Lines of the kinds that show time (note, program) and errors; clocks
// print an out line per tick, which says nothing about when it came.
Lines timed(const Lines &lines) {
    // Order is kept, so comparing the result still checks which line came before which.
    Lines out;
    for (const auto &l : lines)
        if (l.starts_with("note ") || l.starts_with("program ") || l.starts_with("error ")) out.push_back(l);
    return out;
}

// With onlyTimed set, just the note, program and error lines are compared, so a case need not list
// the out lines of clocks and steps. Without it the whole output must match.
void runCases(const std::vector<Case> &cases, bool onlyTimed) {
    for (const auto &c : cases) {
        // Each row gets a run of its own: time starts at 0 again and box names can be reused
        // between rows.
        auto r = runPatchrun(c.script);
        // A message that a box doesn't understand prints an error line but leaves the status at 0,
        // so rows that expect error lines pass this check too.
        EXPECT_EQ(r.status, 0) << c.what << "\n" << r.err;
        EXPECT_EQ(onlyTimed ? timed(r.lines) : r.lines, c.expected) << c.what;
    }
}

// A note line reads time, pitch, velocity and then the channel, which is left out for channel 1.
// In the first row pitch 60 comes before any velocity is stored and so gets 0; the pair 64 30
// stores 30, which pitch 65 then uses; 80.7 is stored as 80.
TEST(Noteout, PlaysPitchesAndPairsOnItsChannel) {
    // In the panic row, 60 has already been ended by its velocity of 0, so the first panic ends
    // just 64 and 67, and the second finds nothing sounding. Striking 60 twice, with 1 and then
    // 90, still needs a single note-off. In the program row 0.9 is cut to 0, which is in range,
    // while 128 and -1 print nothing. In the row of ignored messages the last note still has
    // velocity 50, so none of them touched the stored value.
    runCases({
                 {"a pitch takes the last velocity; a pair stores its velocity",
                  "obj n noteout\nsend n 0 int 60\nsend n 1 int 90\nsend n 0 int 62\nsend n 0 list 64 30\n"
                  "send n 0 int 65\nsend n 1 float 80.7\nsend n 0 int 66\n",
                  {"note 0 60 0", "note 0 62 90", "note 0 64 30", "note 0 65 30", "note 0 66 80"}},
                 {"channels 2 to 16 print their number; decimal times print as floats",
                  "obj n noteout 16\nobj o noteout 1\nwait 2.5\nsend n 0 list 61 100\nsend o 0 list 61 100\nwait 0.25\n"
                  "send n 0 list 61 0\n",
                  {"note 2.5 61 100 16", "note 2.5 61 100", "note 2.75 61 0 16"}},
                 {"floats, bangs and lists of another length are ignored; other messages are not understood",
                  "obj n noteout\nsend n 1 int 50\nsend n 0 float 61.5\nsend n 0 bang\nsend n 0 list 1 2 3\n"
                  "send n 0 list a 3\nsend n 0 list\nsend n 0 foo\nsend n 1 bang\nsend n 1 list 1 2\nsend n 0 int 61\n",
                  {"error n: doesn't understand \"foo\"", "error n: doesn't understand \"bang\"",
                   "error n: doesn't understand \"list\"", "note 0 61 50"}},
                 {"program changes the channel's instrument; out of range it is ignored",
                  "obj n noteout 3\nsend n 0 program 41\nsend n 0 program 128\nsend n 0 program -1\nsend n 0 program 0.9\n"
                  "send n 0 program x\nsend n 0 program\nsend n 1 program 5\n",
                  {"program 0 41 3", "program 0 0 3", "error n: doesn't understand \"program\"",
                   "error n: doesn't understand \"program\"", "error n: doesn't understand \"program\""}},
                 {"panic ends every sounding pitch, ascending, once",
                  "obj n noteout 2\nsend n 0 list 67 100\nsend n 0 list 60 100\nsend n 0 list 64 100\nsend n 0 list 60 0\n"
                  "wait 10\nsend n 0 panic\nsend n 0 panic\nsend n 0 list 60 1\nsend n 0 list 60 90\nsend n 0 panic\n",
                  {"note 0 67 100 2", "note 0 60 100 2", "note 0 64 100 2", "note 0 60 0 2", "note 10 64 0 2",
                   "note 10 67 0 2", "note 10 60 1 2", "note 10 60 90 2", "note 10 60 0 2"}},
             },
             false);
}

// The box under test must be called m and be created before the chain, whose first cord starts at
// it. The step holds the single element 60, so each bang plays it again; no velocity is ever sent
// to the noteout, so the notes end in 0.
TEST(Metro, TicksAtOnceThenEveryInterval) {
    // every tick plays pitch 60 on a noteout, so the note lines carry the time
    const std::string chain = "obj s step\nobj n noteout\nconnect m 0 s 0\nconnect s 0 n 0\nsend s 1 int 60\n";
    // In the first row the interval becomes 50 at time 250, but the tick for 300 is already set
    // and the shorter step counts from there. The restart at 450 plays at once, and the bang right
    // after it starts over and plays again, hence two notes at 450; the next is at 500 and the
    // stop at 510 drops the one for 550. In the second row time reaches 4 with no note there,
    // because that tick was set during the last wait. In the third, 500 was set before 12.5
    // arrived, so the new interval first shows at 512.5.
    runCases({
                 {"start, a new interval from the next tick on, stop by 0, restart from now",
                  (std::string("obj m metro 100\n") + chain +
                   "send m 0 bang\nwait 250\nsend m 1 int 50\nwait 100\nsend m 0 int 0\nwait 100\n"
                   "send m 0 float 2.5\nsend m 0 bang\nwait 60\nsend m 0 stop\nwait 1000\n")
                      .c_str(),
                  // the tick due at 350 was set during the wait that ends at 350: the stop after it comes first
                  {"note 0 60 0", "note 100 60 0", "note 200 60 0", "note 300 60 0", "note 450 60 0", "note 450 60 0",
                   "note 500 60 0"}},
                 {"an interval below 1, or NaN, counts as 1",
                  (std::string("obj m metro 0\n") + chain + "send m 0 int 1\nwait 2\nsend m 1 float nan\nwait 1\n"
                                                            "send m 1 int -4\nwait 1\nsend m 0 stop\n")
                      .c_str(),
                  {"note 0 60 0", "note 1 60 0", "note 2 60 0", "note 3 60 0"}},
                 {"a default of 250 ms and a decimal interval",
                  (std::string("obj m metro\n") + chain + "send m 0 bang\nwait 260\nsend m 1 float 12.5\nwait 253\n"
                                                          "send m 0 stop\n")
                      .c_str(),
                  {"note 0 60 0", "note 250 60 0", "note 500 60 0", "note 512.5 60 0"}},
                 {"what the inlets cannot take",
                  "obj m metro\nsend m 0 foo\nsend m 1 bang\nsend m 1 stop\nsend m 0 list 1 2\nsend m 1 sym\n",
                  {"error m: doesn't understand \"foo\"", "error m: doesn't understand \"bang\"",
                   "error m: doesn't understand \"stop\"", "error m: doesn't understand \"list\"",
                   "error m: doesn't understand \"sym\""}},
             },
             true);
}

// Rescheduling has to replace the pending bang rather than add one, so a leftover event would show
// up here as an extra note line.
TEST(Delay, OneBangPendingAtATime) {
    // The step turns the delay's bang into pitch 60 for the noteout, which prints the time it
    // came. The delay must be named d and exist before these lines run.
    const std::string chain = "obj s step\nobj n noteout\nconnect d 0 s 0\nconnect s 0 n 0\nsend s 1 int 60\n";
    // In the first row the bang at 50 moves the due time from 100 to 150. At 250 the number 30.5
    // schedules for 280.5, and the 500 stored right after does not move that event. The bang at
    // 350 would be due at 850 but is stopped. At 1350 both -5 and NaN count as a delay of 0, so
    // each bang fires in the wait 0 that follows it. In the second row pitch 1 is printed first,
    // since even a delay of 0 fires only inside a wait.
    runCases({
                 {"a new bang schedules anew; a number sets the time and schedules; inlet 1 only stores; stop",
                  (std::string("obj d delay 100\n") + chain +
                   "send d 0 bang\nwait 50\nsend d 0 bang\nwait 200\nsend d 0 float 30.5\nsend d 1 int 500\nwait 100\n"
                   "send d 0 bang\nsend d 0 stop\nwait 1000\nsend d 0 int -5\nwait 0\nsend d 1 float nan\nsend d 0 bang\n"
                   "wait 0\n")
                      .c_str(),
                  {"note 150 60 0", "note 280.5 60 0", "note 1350 60 0", "note 1350 60 0"}},
                 {"the default is 0: the bang comes in the next wait at the same time",
                  (std::string("obj d delay\n") + chain + "send d 0 bang\nsend n 0 int 1\nwait 0\n").c_str(),
                  {"note 0 1 0", "note 0 60 0"}},
                 {"what the inlets cannot take", "obj d delay\nsend d 0 foo 1\nsend d 1 bang\nsend d 0 list 1 2\n",
                  {"error d: doesn't understand \"foo\"", "error d: doesn't understand \"bang\"",
                   "error d: doesn't understand \"list\""}},
             },
             true);
}

// The wrap bang leaves outlet 1 after the last element, not before the first one of the next
// round, so a one-element list sends it every time.
TEST(Step, PlaysItsListOneElementAtATime) {
    // Positions wrap around the list: with three elements, -1 selects index 2 (foo) and 4.7 is cut
    // to 4 and selects index 1 (2.5). Setting a position prints nothing until the next bang. In
    // the second row the wrap bang also reaches the noteout, which ignores bangs, so no note
    // follows it. With an empty list a bang and a position are both accepted and print nothing.
    runCases({
                 {"elements by type, the wrap bang, positions, one-element and played lists",
                  "obj s step\nsend s 0 bang\nsend s 1 list 60 2.5 foo\nsend s 0 bang\nsend s 0 bang\nsend s 0 bang\n"
                  "send s 0 bang\nsend s 0 int -1\nsend s 0 bang\nsend s 0 float 4.7\nsend s 0 bang\nsend s 1 int 7\n"
                  "send s 0 bang\nsend s 0 list 1 2\nsend s 0 bang\n",
                  {"out s 0 int 60", "out s 0 float 2.5", "out s 0 foo", "out s 1 bang", "out s 0 int 60",
                   "out s 0 foo", "out s 1 bang", "out s 0 float 2.5", "out s 0 int 7", "out s 1 bang", "out s 0 int 1",
                   "out s 0 int 2", "out s 1 bang"}},
                 {"the wrap bang comes after all that the last element set off",
                  "obj s step\nobj n noteout\nconnect s 0 n 0\nconnect s 1 n 0\nsend s 1 list 60 61\nsend s 0 bang\n"
                  "send s 0 bang\n",
                  {"out s 0 int 60", "note 0 60 0", "out s 0 int 61", "note 0 61 0", "out s 1 bang"}},
                 {"an empty list, and what the inlets cannot take",
                  "obj s step\nsend s 1 list\nsend s 0 bang\nsend s 0 int 3\nsend s 0 sym\nsend s 1 bang\nsend s 1 foo 1\n",
                  {"error s: doesn't understand \"sym\"", "error s: doesn't understand \"bang\"",
                   "error s: doesn't understand \"foo\""}},
             },
             false);
}

// A note-off is due at the time of its note plus the duration stored at that moment; changing the
// duration later leaves it where it is.
TEST(Makenote, SendsANoteOnNowAndItsNoteOffLater) {
    // The defaults show as velocity 100 and 250 ms: pitch 60 at 0 ends at 250. A pair's velocity
    // holds for that pair alone, so after 62 30 the pitch 64.9 plays as 64 with 100. Velocities of
    // 0 and -3 get no note-off. In the second row -5 counts as 0, so 61 ends at 0, while 60 keeps
    // its 100.5. In the stop row 64 is due at 5 and 62 at 100, yet 62 is ended first because it
    // was scheduled first; the second stop has nothing left to send.
    runCases({
                 {"defaults, a pair's own velocity, a float pitch, a velocity of 0 schedules nothing",
                  "obj mk makenote\nobj n noteout\nconnect mk 0 n 0\nsend mk 0 int 60\nwait 50\nsend mk 0 list 62 30\n"
                  "send mk 0 float 64.9\nsend mk 0 list 65 0\nsend mk 1 int -3\nsend mk 0 int 70\nwait 1000\n",
                  {"note 0 60 100", "note 50 62 30", "note 50 64 100", "note 50 65 0", "note 50 70 -3", "note 250 60 0",
                   "note 300 62 0", "note 300 64 0"}},
                 {"creation arguments; a duration below 0 counts as 0",
                  "obj mk makenote 80 100.5\nobj n noteout\nconnect mk 0 n 0\nsend mk 0 int 60\nsend mk 2 int -5\n"
                  "send mk 0 int 61\nwait 200\n",
                  {"note 0 60 80", "note 0 61 80", "note 0 61 0", "note 100.5 60 0"}},
                 {"stop sends the pending note-offs at once, in the order scheduled",
                  "obj mk makenote 90 100\nobj n noteout\nconnect mk 0 n 0\nsend mk 0 int 62\nsend mk 2 int 5\n"
                  "send mk 0 int 64\nwait 2\nsend mk 0 stop\nwait 1000\nsend mk 0 stop\n",
                  {"note 0 62 90", "note 0 64 90", "note 2 62 0", "note 2 64 0"}},
                 {"what the inlets cannot take",
                  "obj mk makenote\nsend mk 0 bang\nsend mk 0 list 1 2 3\nsend mk 1 list 1 2\nsend mk 2 stop\nsend mk 0 x\n",
                  {"error mk: doesn't understand \"bang\"", "error mk: doesn't understand \"list\"",
                   "error mk: doesn't understand \"list\"", "error mk: doesn't understand \"stop\"",
                   "error mk: doesn't understand \"x\""}},
             },
             true);
}

// The table above compares only timed lines, so the out lines of makenote are checked here,
// unfiltered.
TEST(Makenote, PairsLeaveAsLists) {
    // The wait is exactly as long as the note. The note-off was scheduled before the wait began,
    // so it still fires at its end.
    auto r = runPatchrun("obj mk makenote 90 10\nsend mk 0 int 60\nwait 10\n");
    EXPECT_EQ(r.lines, (Lines{"out mk 0 list 60 90", "out mk 0 list 60 0"}));
}

// There is one outlet per argument plus a last one for whatever matches none of them.
TEST(Route, SortsMessagesBySelector) {
    // What follows a matching selector decides the form: nothing gives a bang, one number an int
    // or float, one symbol a message of that name, more a list. A list that begins with a matching
    // symbol is treated the same way, so list bar x y leaves outlet 1 as list x y. In the second
    // row int is given twice: outlet 1 takes the 3, the duplicate's outlet 3 stays silent, and the
    // unmatched float goes to outlet 4.
    runCases({
                 {"the rest of a matching message by its size and type; the rest unchanged",
                  "obj r route foo bar\nsend r 0 foo\nsend r 0 foo 1\nsend r 0 foo 2.5\nsend r 0 foo x\nsend r 0 bar 1 2\n"
                  "send r 0 list bar x y\nsend r 0 list bar\nsend r 0 list 1 2\nsend r 0 int 5\nsend r 0 bang\n"
                  "send r 0 baz 1\nsend r 0 list baz 1\n",
                  {"out r 0 bang", "out r 0 int 1", "out r 0 float 2.5", "out r 0 x", "out r 1 list 1 2",
                   "out r 1 list x y", "out r 1 bang", "out r 2 list 1 2", "out r 2 int 5", "out r 2 bang",
                   "out r 2 baz 1", "out r 2 list baz 1"}},
                 {"selectors of the host's own messages, and the first of two equal arguments",
                  "obj r route bang int list int\nsend r 0 bang\nsend r 0 int 3\nsend r 0 list 1 2\nsend r 0 float 1.5\n",
                  {"out r 0 bang", "out r 1 int 3", "out r 2 list 1 2", "out r 4 float 1.5"}},
                 {"no arguments: one outlet for everything", "obj r route\nsend r 0 foo 1\n", {"out r 0 foo 1"}},
             },
             false);
}

TEST(Builtins, AssistAnswersEveryPort) {
    // Route gets one argument, so it has outlets 0 and 1, and the text for outlet 0 names that
    // argument. The last line asks for an outlet that metro does not have: the answer is the bare
    // request with no text, and the run goes on.
    auto r = runPatchrun(
        "obj n noteout\nobj m metro\nobj d delay\nobj s step\nobj mk makenote\nobj r route on\n"
        "assist n in 0\nassist n in 1\nassist m in 0\nassist m in 1\nassist m out 0\nassist d in 0\nassist d in 1\n"
        "assist d out 0\nassist s in 0\nassist s in 1\nassist s out 0\nassist s out 1\nassist mk in 0\nassist mk in 1\n"
        "assist mk in 2\nassist mk out 0\nassist r in 0\nassist r out 0\nassist r out 1\nassist m out 1\n");
    EXPECT_EQ(r.lines,
              (Lines{
                  "assist n in 0 Inlet 0: Pitch (int) or pitch velocity (list); program N, panic",
                  "assist n in 1 Inlet 1: Velocity (int), stored",
                  "assist m in 0 Inlet 0: Start (bang or nonzero number), stop (0 or stop)",
                  "assist m in 1 Inlet 1: Interval in ms, from the next tick on",
                  "assist m out 0 Outlet 0: Bang on every tick",
                  "assist d in 0 Inlet 0: Bang to schedule, number to set the delay and schedule, stop",
                  "assist d in 1 Inlet 1: Delay in ms, stored",
                  "assist d out 0 Outlet 0: Bang when the delay is over",
                  "assist s in 0 Inlet 0: Bang plays the next element, int sets the position, list stores and plays",
                  "assist s in 1 Inlet 1: List to play, stored from its first element",
                  "assist s out 0 Outlet 0: The element",
                  "assist s out 1 Outlet 1: Bang when the list wraps around",
                  "assist mk in 0 Inlet 0: Pitch (number) or pitch velocity (list) to play, stop",
                  "assist mk in 1 Inlet 1: Velocity, stored",
                  "assist mk in 2 Inlet 2: Duration in ms, stored",
                  "assist mk out 0 Outlet 0: Pitch velocity pairs (list), note-on and note-off",
                  "assist r in 0 Inlet 0: Messages to sort by their selector",
                  "assist r out 0 Outlet 0: The rest of a on message",
                  "assist r out 1 Outlet 1: Any other message, unchanged",
                  "assist m out 1",
              }));
}

// A creation argument that a class refuses ends the run, unlike a message that a box doesn't
// understand. The last two rows show that class names are matched by case and that a name
// differing only in case is suggested.
TEST(Builtins, CreationArgumentsTheyDoNotTakeAreScriptErrors) {
    struct {
        const char *line;
        const char *message;
    } cases[] = {
        {"obj x noteout 0", "noteout's channel is a whole number from 1 to 16, not '0'"},
        {"obj x noteout 17", "noteout's channel is a whole number from 1 to 16, not '17'"},
        {"obj x noteout 1.5", "noteout's channel is a whole number from 1 to 16, not '1.5'"},
        {"obj x noteout ch", "noteout's channel is a whole number from 1 to 16, not 'ch'"},
        {"obj x noteout 1 2", "noteout takes at most one creation argument (the channel, 1 to 16)"},
        {"obj x metro fast", "the creation arguments of metro are numbers (the interval in ms), not 'fast'"},
        {"obj x metro 1 2", "metro takes at most 1 creation argument (the interval in ms)"},
        {"obj x delay a", "the creation arguments of delay are numbers (the delay in ms), not 'a'"},
        {"obj x makenote 1 2 3", "makenote takes at most 2 creation arguments (the velocity and the duration in ms)"},
        {"obj x makenote 100 long",
         "the creation arguments of makenote are numbers (the velocity and the duration in ms), not 'long'"},
        {"obj x step 1", "step takes no creation arguments"},
        {"obj x route on 5", "the creation arguments of route are symbols, not '5'"},
        {"obj x Metro", "no class Metro; did you mean metro?"},
        {"obj x tonefold", "no class tonefold; did you mean Tonefold?"},
    };
    for (const auto &c : cases) {
        auto r = runPatchrun(std::string("obj n noteout\n") + c.line + "\nsend n 0 int 1\n");
        EXPECT_EQ(r.status, 2) << c.line;
        // Compared whole, so the message must be the only text on the error stream.
        EXPECT_EQ(r.err, std::string("patchrun: script.patch:2: ") + c.message + "\n") << c.line;
        // No note line means that nothing after the bad line was run.
        EXPECT_EQ(r.lines, Lines{}) << c.line;
    }
}

}  // namespace
