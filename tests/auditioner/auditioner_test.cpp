// The Auditioner between an Evolvarium and a patch, through patchrun: what a
// load sends (every parameter in order, typed as SetSol reads it), the round
// trip of a rating back into the same solution, single tweaks, and lists that
// are not in the output form.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "run_patchrun.h"

namespace {

using testing_support::RunResult;
using testing_support::runPatchrun;

// The two connections form a loop: a GetSol or SetSol leaving the Auditioner's outlet 1 reaches
// the Evolvarium, and the list it answers with goes back into the Auditioner's inlet. A GetSol
// that a script sends straight to e therefore also makes the Auditioner send out parameters. The
// text ends in a line break so that the tests can append their own script lines to it.
const char *kPatch = R"(obj e Evolvarium
obj a Auditioner
connect a 1 e 0
connect e 0 a 0
)";

// Splits at any run of white space, so the words are never empty and the exact spacing of the line
// is lost. Comparisons of whole lines built with join() rely on the output having single spaces.
std::vector<std::string> words(const std::string &text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// Joins the words from index `from` on with single spaces. A `from` at or past the end gives an
// empty string.
std::string join(const std::vector<std::string> &w, size_t from = 0) {
    std::string out;
    for (size_t k = from; k < w.size(); k++) out += (out.empty() ? "" : " ") + w[k];
    return out;
}

bool endsWith(const std::string &s, const std::string &tail) {
    // The length is compared first because the subtraction is unsigned: with a tail longer than
    // the string it would wrap round to a huge position.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The groups of an output-form list line ("out e 0 list NAME V... & ..."),
// each as its name followed by its values.
std::vector<std::vector<std::string>> groupsOf(const std::string &listLine) {
    std::vector<std::string> w = words(listLine);
    std::vector<std::vector<std::string>> groups;
    std::vector<std::string> g;
    // The first four words are "out e 0 list", so the solution itself begins at word 4.
    for (size_t k = 4; k < w.size(); k++) {
        // "&" ends a group and is not kept. "PlayModule:Rating 0.0 & TempoPanel:Tempo 4 &" gives
        // {PlayModule:Rating, 0.0} and {TempoPanel:Tempo, 4}. Callers read g[0] as the name, so a
        // group needs at least that one word.
        if (w[k] == "&") {
            groups.push_back(g);
            g.clear();
        } else {
            g.push_back(w[k]);
        }
    }
    // A last group with no "&" behind it still counts, while a line that does end in "&" adds no
    // empty group.
    if (!g.empty()) groups.push_back(g);
    return groups;
}

// Turns the output form of a name into the input form: PlayModule:PatternGen[0]:K becomes
// PlayModule::PatternGen[0]::K. The name must come with single colons, as one already doubled
// would end up with four.
std::string doubled(const std::string &name) {
    std::string out;
    for (char c : name) out += c == ':' ? std::string("::") : std::string(1, c);
    return out;
}

// What the Auditioner must send for a list that GetSol sent: each group under
// its input name, DupTrans as integers, each scale again as ten octaves of
// notes after a header 0, and each module's Banger with no atoms.
std::vector<std::string> expectedMessages(const std::string &listLine) {
    std::vector<std::string> out;
    for (const auto &g : groupsOf(listLine)) {
        const std::string name = doubled(g[0]);
        // A Banger is expected as its bare name, so whatever values the list holds for it are left
        // out.
        if (endsWith(name, "::Banger")) {
            out.push_back("out a 0 " + name);
            continue;
        }
        std::vector<std::string> values(g.begin() + 1, g.end());
        // The list writes these values as floats and the message carries integers: going through
        // stod and a cast to long turns "2.0" into "2" and "-3.0" into "-3".
        if (endsWith(name, "::DupTrans"))
            for (auto &v : values) v = std::to_string(static_cast<long>(std::stod(v)));
        out.push_back("out a 0 " + join(std::vector<std::string>{name}) + (values.empty() ? "" : " " + join(values)));
        if (endsWith(name, "::Scale")) {
            // A set both sorts the pitch classes and drops duplicates, which gives the ascending
            // order the note list is compared in.
            std::set<int> classes;
            for (size_t k = 0; k + 1 < values.size(); k += 2) {
                int n = std::stoi(values[k]);
                // The scale is read from one octave only, notes 12 to 23. With 0 4 7 12 16 19 24
                // 28 31 in the list, 12, 16 and 19 give the classes 0, 4 and 7, and the repeats in
                // the other octaves add nothing.
                if (n >= 12 && n < 24) classes.insert(n - 12);
            }
            // Cutting the five letters of "Scale" off the end and putting "Notes" there gives the
            // name of the companion message: PlayModule::MainScale[3]::Scale leads to
            // PlayModule::MainScale[3]::Notes. The 0 after it is the header, not a note.
            std::string notes = name.substr(0, name.size() - 5) + "Notes 0";
            // Octave by octave, so the notes rise: classes 0, 4 and 7 give 0 4 7 12 16 19 and so
            // on up to 12 * 9 + 7 = 115. With no classes the message is the header alone.
            for (int o = 0; o < 10; o++)
                for (int p : classes) notes += " " + std::to_string(12 * o + p);
            out.push_back("out a 0 " + notes);
        }
    }
    return out;
}

// Keeps the lines in the order they were printed. rfind with position 0 can match only at the
// start of a line, so a head that turns up further in does not count.
std::vector<std::string> linesStarting(const std::vector<std::string> &lines, const std::string &head) {
    std::vector<std::string> out;
    for (const auto &l : lines)
        if (l.rfind(head, 0) == 0) out.push_back(l);
    return out;
}

// The lines between the first line equal to `from` (exclusive) and the next
// line that begins with `until`.
std::vector<std::string> between(const std::vector<std::string> &lines, size_t start, const std::string &until) {
    std::vector<std::string> out;
    // `start` is an index and the line at it is the first one taken, so a caller steps past the
    // lines it does not want. If no line begins with `until`, the result runs to the end of the
    // output.
    for (size_t k = start; k < lines.size() && lines[k].rfind(until, 0) != 0; k++) out.push_back(lines[k]);
    return out;
}

std::string withRating(const std::string &listLine, const std::string &rating) {
    std::vector<std::string> w = words(listLine);
    // The line reads "out e 0 list PlayModule:Rating R & ...", so word 4 is the name and word 5
    // the value to replace. EXPECT is used because gtest's ASSERT macros return without a value
    // and need a void function.
    EXPECT_EQ(w[4], "PlayModule:Rating");
    w[5] = rating;
    return join(w);
}

// Loads one solution of a fresh population and derives the expected messages from the very list
// the Evolvarium answered with. Nothing about the random solution has to be written down here
// except its rating of 0.0, its tempo of 4 and the module order at the end.
TEST(Auditioner, LoadSendsEveryParameterInOrderTypedAsSetSolReadsThem) {
    for (int index : {0, 7}) {
        const std::string script = std::string(kPatch) + "send e 0 Generate\nsend a 0 load " + std::to_string(index) + "\n";
        RunResult run = runPatchrun(script, "--seed 5");
        ASSERT_EQ(run.status, 0) << run.err;
        auto load = std::find(run.lines.begin(), run.lines.end(), "out a 1 GetSol " + std::to_string(index));
        ASSERT_NE(load, run.lines.end());
        // The answer is printed directly after the request, so the line behind GetSol is the list
        // being loaded.
        const std::string list = *(load + 1);
        ASSERT_EQ(list.rfind("out e 0 list PlayModule:Rating 0.0 & TempoPanel:Tempo 4 &", 0), 0u);
        // The + 2 steps over the GetSol line and its list. Filtering on "out a 0 " then leaves the
        // parameter messages alone.
        std::vector<std::string> sent = linesStarting(between(run.lines, load - run.lines.begin() + 2, "post Free"), "out a 0 ");
        EXPECT_EQ(sent, expectedMessages(list));
        // rating, tempo, then per module 31 settings, two note lists and a Banger
        EXPECT_EQ(sent.size(), 2u + 12 * 34);
        // The full comparison above takes its expectation from the run itself, so these fixed
        // lines pin both ends of the order: rating and tempo first, the Banger of module 11 last.
        EXPECT_EQ(sent[0], "out a 0 PlayModule::Rating 0.0");
        EXPECT_EQ(sent[1], "out a 0 TempoPanel::Tempo 4");
        EXPECT_EQ(sent.back(), "out a 0 PlayModule::PatternGen[11]::Banger");
    }
    // an int is a load; the int form needs no selector
    RunResult run = runPatchrun(std::string(kPatch) + "send e 0 Generate\nsend a 0 int 3\n", "--seed 5");
    EXPECT_EQ(linesStarting(run.lines, "out a 1").at(0), "out a 1 GetSol 3");
}

// One script per seed: every solution loaded and rated, then GetSol asked
// directly; then NextGen and the same for the bred generation.
void expectRoundTrips(uint32_t seed) {
    auto rating = [](int gen, int i) { return gen * 10 + i % 3 == 1 ? std::string("3") : std::to_string(gen * 10 + i) + ".25"; };
    // The solution holds its rating as a float, so an integer 3 is read back as "3.0", whereas
    // "0.25" already has its point and stays as it is.
    auto shown = [](const std::string &r) { return r.find('.') == std::string::npos ? r + ".0" : r; };
    std::string script = kPatch;
    script += "send e 0 Generate\n";
    for (int gen = 0; gen < 2; gen++) {
        for (int i = 0; i < 10; i++) {
            // Each solution yields three lists in a row: this direct read, the load's own answer,
            // and the read after the rating. The indexing into `lists` further down depends on
            // that order.
            script += "send e 0 GetSol " + std::to_string(i) + "\n";
            script += "send a 0 load " + std::to_string(i) + "\n";
            script += "send a 0 rate " + rating(gen, i) + "\n";
            script += "send e 0 GetSol " + std::to_string(i) + "\n";
        }
        // Breeding comes only between the two rounds. The second round then covers solutions made
        // by NextGen rather than by Generate.
        if (gen == 0) script += "send e 0 NextGen\n";
    }
    RunResult run = runPatchrun(script, "--seed " + std::to_string(seed));
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> lists = linesStarting(run.lines, "out e 0 list ");
    // Two generations of ten solutions with three lists each make 60. The check must stop the test
    // on a mismatch, because the loop below indexes without looking at the size.
    ASSERT_EQ(lists.size(), 2u * 10 * 3);
    std::vector<std::string> setSols = linesStarting(run.lines, "out a 1 SetSol ");
    ASSERT_EQ(setSols.size(), 20u);
    for (int gen = 0; gen < 2; gen++) {
        for (int i = 0; i < 10; i++) {
            // Solution 2 of the bred generation, for example, starts at (1 * 10 + 2) * 3 = 36:
            // list 36 is the read before, 37 the load's answer and 38 the read after the rating.
            const std::string &before = lists[(gen * 10 + i) * 3], &loaded = lists[(gen * 10 + i) * 3 + 1],
                              &after = lists[(gen * 10 + i) * 3 + 2];
            SCOPED_TRACE("seed " + std::to_string(seed) + (gen ? " bred" : " generated") + " solution " + std::to_string(i));
            EXPECT_EQ(loaded, before);
            // The list before the rating with only its rating exchanged must equal the list after
            // it, which shows that no other parameter was altered on the way out and back.
            EXPECT_EQ(after, withRating(before, shown(rating(gen, i))));
            // the SetSol ends with the rating, the tempo and the index
            std::vector<std::string> w = words(setSols[gen * 10 + i]);
            // Guards the step back of six words from the end: two names with their values, then
            // "current" and the index. The tempo is taken from the second group of the earlier
            // list, since rating it must not change.
            ASSERT_GE(w.size(), 6u);
            EXPECT_EQ(join(std::vector<std::string>(w.end() - 6, w.end())),
                      "PlayModule::Rating " + shown(rating(gen, i)) + " TempoPanel::Tempo " + groupsOf(before)[1][1] +
                          " current " + std::to_string(i));
        }
    }
}

TEST(Auditioner, RatingStoresWhatWasHeardIntoTheSameSolution) {
    for (uint32_t seed : {1u, 2026u, 90210u}) expectRoundTrips(seed);
}

// The same over many seeds; run with --gtest_also_run_disabled_tests.
TEST(Auditioner, DISABLED_RatingRoundTripOverManySeeds) {
    for (uint32_t seed = 100; seed < 160; seed++) expectRoundTrips(seed);
}

// Asking for a solution that does not exist brings a one-parameter fallback list. The Auditioner
// sends it on like any other but must refuse to rate it, so the population is read in full before
// and after the attempts and compared.
TEST(Auditioner, FallbackListIsSentButNeverRatedIntoThePopulation) {
    std::string script = std::string(kPatch) + "send a 0 load 0\nsend a 0 rate 2\n";  // no population yet
    script += "send e 0 Generate\n";
    for (int i = 0; i < 10; i++) script += "send e 0 GetSol " + std::to_string(i) + "\n";
    // The population holds solutions 0 to 9, so these indices lie just past the end, below the
    // start and far outside.
    for (const char *index : {"10", "-1", "99"}) script += std::string("send a 0 load ") + index + "\nsend a 0 rate 5\n";
    for (int i = 0; i < 10; i++) script += "send e 0 GetSol " + std::to_string(i) + "\n";
    RunResult run = runPatchrun(script, "--seed 8");
    ASSERT_EQ(run.status, 0) << run.err;

    std::vector<std::string> fallbackOut = {"out a 0 PlayModule::DataInput[1]::ThreshTime 30",
                                            "out a 0 PlayModule::PatternGen[1]::Banger"};
    // Four loads bring the fallback list: index 0 before Generate, then 10, -1 and 99. The other
    // 20 are the direct GetSol calls, whose lists also reach the Auditioner and are sent out as
    // parameters.
    EXPECT_EQ(linesStarting(run.lines, "out a 0 PlayModule::DataInput[1]::ThreshTime").size(), 4u + 20u);
    auto first = std::find(run.lines.begin(), run.lines.end(), "out a 1 GetSol 0");
    ASSERT_NE(first, run.lines.end());
    // The four lines after the request are checked as one block, so their order counts too: the
    // list, its one parameter, the Banger of that module, then the refusal.
    EXPECT_EQ(std::vector<std::string>(first + 1, first + 5),
              (std::vector<std::string>{"out e 0 list PlayModule:DataInput[1]:ThreshTime 30 &", fallbackOut[0], fallbackOut[1],
                                        "post Auditioner: rate refused: solution 0 is not in the population (nothing to rate)"}));
    EXPECT_TRUE(linesStarting(run.lines, "out a 1 SetSol").empty());
    EXPECT_EQ(linesStarting(run.lines, "post Auditioner: rate refused: solution ").size(), 4u);
    // the population is as it was
    std::vector<std::string> lists;
    // The longer prefix keeps the fallback lists out, as those begin with PlayModule:DataInput[1].
    // What is left is ten lists from before the refused ratings and ten from after.
    for (const auto &l : linesStarting(run.lines, "out e 0 list PlayModule:Rating")) lists.push_back(l);
    ASSERT_EQ(lists.size(), 20u);
    for (int i = 0; i < 10; i++) EXPECT_EQ(lists[i], lists[10 + i]) << i;
}

// Storing at index 11 makes the population of ten grow and leaves index 10 without parameters of
// its own. Both must still load and take a rating: 11 keeps its tempo of 6, and 10 comes out with
// tempo 0.
TEST(Auditioner, EmptySolutionLeftByGrowthRoundTrips) {
    const std::string script = std::string(kPatch) +
                               "send e 0 Generate\nsend e 0 SetSol PlayModule::Rating 1.5 TempoPanel::Tempo 6 current 11\n"
                               "send a 0 load 11\nsend a 0 rate 4.5\nsend e 0 GetSol 11\nsend a 0 load 10\nsend a 0 rate 2\n"
                               "send e 0 GetSol 10\n";
    RunResult run = runPatchrun(script, "--seed 8");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(linesStarting(run.lines, "out a 1 SetSol"),
              (std::vector<std::string>{"out a 1 SetSol PlayModule::Rating 4.5 TempoPanel::Tempo 6 current 11",
                                        "out a 1 SetSol PlayModule::Rating 2.0 TempoPanel::Tempo 0 current 10"}));
    std::vector<std::string> lists = linesStarting(run.lines, "out e 0 list");
    // Each of the two solutions is listed by its load and again by the direct GetSol, so entries 1
    // and 3 are the ones read after the ratings.
    ASSERT_EQ(lists.size(), 4u);
    EXPECT_EQ(lists[1], "out e 0 list PlayModule:Rating 4.5 & TempoPanel:Tempo 6 &");
    EXPECT_EQ(lists[3], "out e 0 list PlayModule:Rating 2.0 & TempoPanel:Tempo 0 &");
}

// The groups of two lists that differ, by name.
std::vector<std::string> changedGroups(const std::string &a, const std::string &b) {
    // Groups are compared by position, not looked up by name, and a differing one is reported as
    // `b` has it. Lists of unequal length fail the check but are still compared as far as the
    // shorter one goes.
    auto ga = groupsOf(a), gb = groupsOf(b);
    std::vector<std::string> out;
    EXPECT_EQ(ga.size(), gb.size());
    for (size_t k = 0; k < ga.size() && k < gb.size(); k++)
        if (ga[k] != gb[k]) out.push_back(join(gb[k]));
    return out;
}

TEST(Auditioner, SetChangesExactlyOneParameter) {
    // In the scale case the three pairs 12, 16 and 19 stand for the classes 0, 4 and 7. They are
    // sent as given, then as notes over ten octaves up to 115, and GetSol afterwards shows them
    // over three octaves, 0 to 31. The tempo belongs to no module, so no Banger follows it.
    struct Case {
        std::string set;                // after "set "
        std::vector<std::string> sent;  // out of outlet 0
        std::string group;              // as GetSol writes it afterwards
    } cases[] = {
        {"PlayModule::PatternGen[0]::K 3.5",
         {"PlayModule::PatternGen[0]::K 3.5", "PlayModule::PatternGen[0]::Banger"},
         "PlayModule:PatternGen[0]:K 3.5"},
        {"PlayModule::PatternGen[2]::PatLen 7",
         {"PlayModule::PatternGen[2]::PatLen 7", "PlayModule::PatternGen[2]::Banger"},
         "PlayModule:PatternGen[2]:PatLen 7"},
        // an integer where a float goes is taken as that float
        {"PlayModule::PatternGen[5]::X0 1", {"PlayModule::PatternGen[5]::X0 1.0", "PlayModule::PatternGen[5]::Banger"},
         "PlayModule:PatternGen[5]:X0 1.0"},
        {"PlayModule::EnableModule[11] 1", {"PlayModule::EnableModule[11] 1", "PlayModule::PatternGen[11]::Banger"},
         "PlayModule:EnableModule[11] 1"},
        // the output form of the name is understood too
        {"PlayModule:NoteTrigger[3]:NoteDuration 480",
         {"PlayModule::NoteTrigger[3]::NoteDuration 480", "PlayModule::PatternGen[3]::Banger"},
         "PlayModule:NoteTrigger[3]:NoteDuration 480"},
        {"PlayModule::MainScale[3]::Scale 12 100 16 100 19 100",
         {"PlayModule::MainScale[3]::Scale 12 100 16 100 19 100",
          "PlayModule::MainScale[3]::Notes 0 0 4 7 12 16 19 24 28 31 36 40 43 48 52 55 60 64 67 72 76 79 84 88 91 96 100 103 "
          "108 112 115",
          "PlayModule::PatternGen[3]::Banger"},
         "PlayModule:MainScale[3]:Scale 0 100 4 100 7 100 12 100 16 100 19 100 24 100 28 100 31 100"},
        {"TempoPanel::Tempo 6", {"TempoPanel::Tempo 6"}, "TempoPanel:Tempo 6"},
    };
    // This first rating of 1 puts solution 4 at the rating every case gives it again. Without it,
    // the first case would show the rating as a second changed group.
    std::string script = std::string(kPatch) + "send e 0 Generate\nsend a 0 load 4\nsend a 0 rate 1\n";
    for (const auto &c : cases)
        script += "send e 0 GetSol 4\nsend a 0 load 4\nsend a 0 set " + c.set + "\nsend a 0 rate 1\nsend e 0 GetSol 4\n";
    RunResult run = runPatchrun(script, "--seed 12");
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> lists = linesStarting(run.lines, "out e 0 list");
    // The opening load gives one list and each case three: seven cases make 1 + 3 * 7 = 22.
    ASSERT_EQ(lists.size(), 1u + 3 * std::size(cases));
    // past the first rating, which only sets the rating that every case keeps
    size_t at = std::find_if(run.lines.begin(), run.lines.end(),
                             [](const std::string &l) { return l.rfind("out a 1 SetSol", 0) == 0; }) -
                run.lines.begin();
    for (size_t k = 0; k < std::size(cases); k++) {
        const Case &c = cases[k];
        SCOPED_TRACE(c.set);
        // Entry 2 + 3 * k is the load's own answer and is passed over. Each case has its own list
        // from before, since the changes are stored into the same solution and add up from case to
        // case.
        const std::string &before = lists[1 + 3 * k], &after = lists[3 + 3 * k];
        EXPECT_EQ(changedGroups(before, after), std::vector<std::string>{c.group});
        // what the set sent: the lines after the last parameter of the load
        while (at < run.lines.size() && run.lines[at] != "out a 1 GetSol 4") at++;
        // The direct GetSol ahead of the load also ends in the Banger of module 11. Moving to the
        // Auditioner's own GetSol line first makes sure the Banger found next is the load's.
        at++;
        while (at < run.lines.size() && run.lines[at] != "out a 0 PlayModule::PatternGen[11]::Banger") at++;
        std::vector<std::string> sent;
        // Starts behind the load's last message, so a Banger of module 11 found from here on comes
        // from the set itself, as in the EnableModule[11] case. The SetSol of the rating ends the
        // stretch.
        for (at++; at < run.lines.size() && run.lines[at].rfind("out a 1 SetSol", 0) != 0; at++)
            sent.push_back(run.lines[at]);
        std::vector<std::string> want;
        for (const auto &s : c.sent) want.push_back("out a 0 " + s);
        EXPECT_EQ(sent, want);
    }
}

// one more than any list length the Evolvarium keeps
constexpr int kLongestList = 4096;

TEST(Auditioner, SetThatDoesNotFitPostsOneLineAndChangesNothing) {
    struct Case {
        std::string set;
        std::string line;
    } cases[] = {
        {"", "Auditioner: set refused: a parameter name is needed"},
        {"Foo 1", "Auditioner: set refused: Foo: not a parameter name"},
        {"3 1", "Auditioner: set refused: 3: not a parameter name"},
        {"PlayModule::PatternGen[0]::Banger", "Auditioner: set refused: PlayModule::PatternGen[0]::Banger: not a parameter name"},
        {"PlayModule::PatternGen[12]::K 1.0", "Auditioner: set refused: PlayModule::PatternGen[12]::K: module index above 11"},
        {"PlayModule::PatternGen[01]::K 1.0", "Auditioner: set refused: PlayModule::PatternGen[01]::K: not a parameter name"},
        {"PlayModule::PatternGen[0]::K foo", "Auditioner: set refused: PlayModule::PatternGen[0]::K: one float expected"},
        {"PlayModule::PatternGen[0]::K 1.0 2.0", "Auditioner: set refused: PlayModule::PatternGen[0]::K: one float expected"},
        {"PlayModule::PatternGen[0]::PatLen 2.5", "Auditioner: set refused: PlayModule::PatternGen[0]::PatLen: one integer expected"},
        {"PlayModule::PatternGen[0]::PatLen", "Auditioner: set refused: PlayModule::PatternGen[0]::PatLen: one integer expected"},
        {"PlayModule::MainScale[0]::Scale 12 100 16",
         "Auditioner: set refused: PlayModule::MainScale[0]::Scale: note/velocity pairs of integers expected (at most 36 pairs)"},
        {"PlayModule::MainScale[0]::Scale 12.0 100",
         "Auditioner: set refused: PlayModule::MainScale[0]::Scale: note/velocity pairs of integers expected (at most 36 pairs)"},
    };
    // The set before Generate has no loaded solution to act on and gives the first refusal.
    // Everything after it runs against solution 6.
    std::string script = std::string(kPatch) + "send a 0 set PlayModule::PatternGen[0]::K 1.0\nsend e 0 Generate\nsend a 0 load 6\n";
    for (const auto &c : cases) script += "send a 0 set " + c.set + "\n";
    // a list's length is that of its length parameter
    script += "send a 0 set PlayModule::PatternGen[0]::Rythm";
    // The bound is inclusive, so the list has 4097 values.
    for (int k = 0; k <= kLongestList; k++) script += " 1";
    script += "\n";
    script += "send a 0 set PlayModule::PatternGen[0]::DupTrans 1.5\n";
    script += "send a 0 rate 0.5\nsend e 0 GetSol 6\n";
    RunResult run = runPatchrun(script, "--seed 3");
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> posts = linesStarting(run.lines, "post Auditioner:");
    // One refusal with nothing loaded, one for each of the 12 cases, and two for the lists that
    // follow them: 15 lines, in script order.
    ASSERT_EQ(posts.size(), 1 + std::size(cases) + 2);
    EXPECT_EQ(posts[0], "post Auditioner: set refused: nothing loaded (load a solution first)");
    for (size_t k = 0; k < std::size(cases); k++) EXPECT_EQ(posts[1 + k], "post " + cases[k].line);
    EXPECT_EQ(posts[1 + std::size(cases)].rfind("post Auditioner: set refused: PlayModule::PatternGen[0]::Rythm: ", 0), 0u);
    // The number in the message is the length this solution has for that list, so only the head
    // and the tail of the line are fixed. Both endings are allowed because a length of 1 is
    // written in the singular.
    EXPECT_TRUE(endsWith(posts[1 + std::size(cases)], " integers expected") ||
                endsWith(posts[1 + std::size(cases)], " integer expected"));
    EXPECT_EQ(posts[2 + std::size(cases)].rfind("post Auditioner: set refused: PlayModule::PatternGen[0]::DupTrans: ", 0), 0u);
    // nothing refused was sent, and the solution came back as it was loaded
    auto loaded = std::find(run.lines.begin(), run.lines.end(), "out a 0 PlayModule::PatternGen[11]::Banger");
    ASSERT_NE(loaded, run.lines.end());
    // From the end of the load to the SetSol of the rating, only the Auditioner's posts may
    // appear. A single parameter message in between would mean that a refused set got through.
    for (auto it = loaded + 1; it != run.lines.end() && it->rfind("out a 1 SetSol", 0) != 0; ++it)
        EXPECT_EQ(it->rfind("post Auditioner:", 0), 0u) << *it;
    std::vector<std::string> lists = linesStarting(run.lines, "out e 0 list");
    ASSERT_EQ(lists.size(), 2u);
    EXPECT_EQ(lists[1], withRating(lists[0], "0.5"));
}

TEST(Auditioner, ListsNotInTheOutputFormAreKeptAsFarAsTheyParse) {
    // Atoms are counted from 0 and each "&" is one of them. In the first case the two whole groups
    // take atoms 0 to 5, so 6 of 7 are kept and the broken group starts at atom 6. The group that
    // fails is dropped as a whole, along with everything behind it.
    struct Case {
        std::string list;
        std::vector<std::string> sent;
        std::string line;  // empty: none
    } cases[] = {
        {"PlayModule:Rating 1.5 & TempoPanel:Tempo 4 & PlayModule:PatternGen[0]:K",
         {"PlayModule::Rating 1.5", "TempoPanel::Tempo 4"},
         "kept 6 of 7 atoms; skipped the rest from atom 6 (PlayModule:PatternGen[0]:K): one float expected"},
        {"PlayModule:Rating 1.5 2.5 & TempoPanel:Tempo 4 &", {},
         "kept 0 of 7 atoms; skipped the rest from atom 0 (PlayModule:Rating): one float expected"},
        {"PlayModule:PatternGen[2]:PatLen 3 & PlayModule:PatternGen[2]:K foo &",
         {"PlayModule::PatternGen[2]::PatLen 3", "PlayModule::PatternGen[2]::Banger"},
         "kept 3 of 6 atoms; skipped the rest from atom 3 (PlayModule:PatternGen[2]:K): one float expected"},
        {"1 2 3", {}, "kept 0 of 3 atoms; skipped the rest from atom 0 (1): not a parameter name"},
        {"PlayModule::PatternGen[0]::K 3.5 &", {},
         "kept 0 of 3 atoms; skipped the rest from atom 0 (PlayModule::PatternGen[0]::K): not a parameter name"},
        {"PlayModule:BeatLen[1] 4 & PlayModule:BeatLen[1] 8 &",
         {"PlayModule::BeatLen[1] 4", "PlayModule::PatternGen[1]::Banger"},
         "kept 3 of 6 atoms; skipped the rest from atom 3 (PlayModule:BeatLen[1]): named twice"},
        {"PlayModule:BeatLen[12] 4 &", {},
         "kept 0 of 3 atoms; skipped the rest from atom 0 (PlayModule:BeatLen[12]): module index above 11"},
        {"PlayModule:PatternGen[0]:RythmLen 3 & PlayModule:PatternGen[0]:Rythm 1 0 &",
         {"PlayModule::PatternGen[0]::RythmLen 3", "PlayModule::PatternGen[0]::Banger"},
         "kept 3 of 7 atoms; skipped the rest from atom 3 (PlayModule:PatternGen[0]:Rythm): 3 integers expected"},
        {"PlayModule:PatternGen[0]:Duplicates 1 & PlayModule:PatternGen[0]:DupTrans 2 3 &",
         {"PlayModule::PatternGen[0]::Duplicates 1", "PlayModule::PatternGen[0]::Banger"},
         "kept 3 of 7 atoms; skipped the rest from atom 3 (PlayModule:PatternGen[0]:DupTrans): 1 float expected"},
        // an integer where a float goes is taken (a whole 0.0 from a host of floats)
        {"PlayModule:Rating 0 & PlayModule:PatternGen[0]:K 3 &",
         {"PlayModule::Rating 0.0", "PlayModule::PatternGen[0]::K 3.0", "PlayModule::PatternGen[0]::Banger"}, ""},
        {"PlayModule:MainScale[0]:Scale 0 100 4 &", {},
         "kept 0 of 5 atoms; skipped the rest from atom 0 (PlayModule:MainScale[0]:Scale): note/velocity pairs of integers "
         "expected (at most 36 pairs)"},
        // a last group without its "&" is whole all the same
        {"PlayModule:PatternGen[0]:K 3.5", {"PlayModule::PatternGen[0]::K 3.5", "PlayModule::PatternGen[0]::Banger"}, ""},
        {"", {}, ""},
    };
    std::string script = "obj a Auditioner\n";
    // No Evolvarium is present, and a list that simply arrives is not a loaded solution, so the
    // rating is refused. That refusal is the same line every time and marks where one case's
    // output ends.
    for (const auto &c : cases) script += "send a 0 list " + c.list + "\nsend a 0 rate 1\n";
    RunResult run = runPatchrun(script, "");
    ASSERT_EQ(run.status, 0) << run.err;
    size_t at = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.list);
        std::vector<std::string> got;
        for (; at < run.lines.size() && run.lines[at] != "post Auditioner: rate refused: nothing loaded (load a solution first)"; at++)
            if (run.lines[at].rfind("out a", 0) == 0 || run.lines[at].rfind("post Auditioner:", 0) == 0) got.push_back(run.lines[at]);
        // Steps over the dividing line. `at` runs on through all the cases, so each reads only its
        // own part of the output.
        at++;
        // the line comes as soon as the list is read, before anything is sent
        std::vector<std::string> want;
        // The expected order has the complaint ahead of the parameters, and a list that parses in
        // full gives no complaint.
        if (!c.line.empty()) want.push_back("post Auditioner: " + c.line);
        for (const auto &s : c.sent) want.push_back("out a 0 " + s);
        EXPECT_EQ(got, want);
    }
}

TEST(Auditioner, RefusesRatingsThatAreNotOneNumberAndLoadsThatAreNotOneInteger) {
    // Three loads fail, for no value, a float and two values, before one that works. Three ratings
    // then fail in a similar way without discarding the loaded solution, which is why the last one
    // still finds something to rate.
    const std::string script = std::string(kPatch) +
                               "send e 0 Generate\nsend a 0 load\nsend a 0 load 2.0\nsend a 0 load 1 2\nsend a 0 load 1\n"
                               "send a 0 rate\nsend a 0 rate good\nsend a 0 rate 1 2\nsend a 0 rate nan\n";
    RunResult run = runPatchrun(script, "--seed 4");
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string loadLine = "post Auditioner: load refused: one integer, the solution's index, is needed";
    const std::string rateLine = "post Auditioner: rate refused: one number, the rating, is needed";
    EXPECT_EQ(linesStarting(run.lines, "post Auditioner:"),
              (std::vector<std::string>{loadLine, loadLine, loadLine, rateLine, rateLine, rateLine}));
    std::vector<std::string> setSols = linesStarting(run.lines, "out a 1 SetSol");
    ASSERT_EQ(setSols.size(), 1u);
    // "nan" is taken as a number, unlike "good", so it passes the check for one number and is
    // written into solution 1.
    EXPECT_TRUE(endsWith(setSols[0], "PlayModule::Rating nan TempoPanel::Tempo 4 current 1"));
}

TEST(Auditioner, HelpTexts) {
    RunResult run = runPatchrun("obj a Auditioner\nassist a in 0\nassist a in 1\nassist a out 0\nassist a out 1\nassist a out 2\n");
    ASSERT_EQ(run.status, 0) << run.err;
    // Inlet 1 and outlet 2 have no help text: their lines carry the position and nothing behind
    // it.
    EXPECT_EQ(linesStarting(run.lines, "assist"),
              (std::vector<std::string>{"assist a in 0 Inlet 0: load I, Solution (as a List), set NAME VALUES, rate R, key TONIC MODE",
                                        "assist a in 1", "assist a out 0 Outlet 0: Parameters (one message each)",
                                        "assist a out 1 Outlet 1: To Evolvarium (GetSol, SetSol)", "assist a out 2"}));
}

}  // namespace

namespace {

// The pitch classes of every MainScale / SubScale group of a list in the
// output form (note/velocity pairs), by the group's name.
std::vector<std::pair<std::string, int>> scaleSets(const std::string &list) {
    std::vector<std::pair<std::string, int>> out;
    auto w = words(list);
    for (size_t k = 0; k < w.size(); ++k) {
        // Two patterns are needed because of where the index stands: in
        // PlayModule:MainScale[3]:Scale the bracket splits the two words, so "Scale:Scale" finds
        // only the sub scales.
        if (w[k].find("Scale:Scale") == std::string::npos && w[k].find("MainScale[") == std::string::npos) continue;
        int set = 0;
        // Steps by two to read the notes and skip the velocities, setting one bit for each pitch
        // class. The notes 0, 4 and 7 give 1 + 16 + 128 = 145. Adding 12 before the second
        // remainder keeps the shift from being negative.
        for (size_t j = k + 1; j + 1 < w.size() && w[j] != "&"; j += 2) set |= 1 << (((std::stoi(w[j]) % 12) + 12) % 12);
        out.push_back({w[k], set});
    }
    return out;
}

// A key keeps every loaded solution's main scales inside it, and "rate"
// writes them back: the Evolvarium then holds what was heard. A sub scale
// always shares a note with its main scale; "key every" leaves scales alone.
TEST(Auditioner, AKeyBringsMainScalesIntoItAndRatingStoresThem) {
    struct Case {
        const char *key;
        std::vector<int> sets;  // the allowed main scales
    } cases[] = {
        {"C major", {0b101010110101}},
        {"2 major", {0b011010101101 << 0}},  // D major: 1 2 4 6 7 9 11
        {"A minor", {0b001110101101 << 0, 0b001110110101, 0b101010110101}},
    };
    // D major's and A minor's forms written as sets of pitch classes
    cases[1].sets = {(1 << 1) | (1 << 2) | (1 << 4) | (1 << 6) | (1 << 7) | (1 << 9) | (1 << 11)};
    // Bit p stands for pitch class p, with C as 0 and so A as 9. The three sets are the natural,
    // harmonic and melodic minor on A: the second has 8 in place of 7, the third also 6 in place
    // of 5.
    cases[2].sets = {(1 << 9) | (1 << 11) | (1 << 0) | (1 << 2) | (1 << 4) | (1 << 5) | (1 << 7),
                     (1 << 9) | (1 << 11) | (1 << 0) | (1 << 2) | (1 << 4) | (1 << 5) | (1 << 8),
                     (1 << 9) | (1 << 11) | (1 << 0) | (1 << 2) | (1 << 4) | (1 << 6) | (1 << 8)};
    for (const auto &c : cases)
        for (int seed : {1, 5, 9}) {
            std::string script = std::string(kPatch) + "send e 0 Generate\nsend a 0 key " + c.key + "\n";
            // The key takes effect on what a load sends out, and the rating then writes that back,
            // so every solution has to be loaded and rated before it is read again.
            for (int i = 0; i < 10; ++i) script += "send a 0 load " + std::to_string(i) + "\nsend a 0 rate 0\n";
            for (int i = 0; i < 10; ++i) script += "send e 0 GetSol " + std::to_string(i) + "\n";
            RunResult r = runPatchrun(script, "--seed " + std::to_string(seed) + " --print out");
            ASSERT_EQ(r.status, 0) << r.err;
            int lists = 0;
            for (const auto &l : r.lines) {
                if (!l.starts_with("out e 0 list ")) continue;
                // The counter goes up for skipped lists too. Numbers 1 to 10 answer the loads and
                // still hold the scales as generated, while 11 to 20 show what the ratings stored.
                if (++lists <= 10) continue;  // the loads' answers, before the ratings came back
                int solutionKey = -1;
                for (const auto &[name, pcs] : scaleSets(l)) {
                    const int set = pcs;  // a lambda cannot take a structured binding (C++20 before clang 16)
                    if (name.find("MainScale") != std::string::npos) {
                        // An empty main scale is inside any key and has no notes to compare, so it
                        // neither fails nor sets the solution's key.
                        if (set == 0) continue;
                        // one of the key's sets, or a scale of five notes or more inside it
                        EXPECT_TRUE(std::any_of(c.sets.begin(), c.sets.end(), [set](int k) { return (set & ~k) == 0; }) &&
                                    __builtin_popcount(static_cast<unsigned>(set)) >= 5)
                            << c.key << " " << name << " " << set << " seed " << seed;
                        // The first main scale that is not empty becomes the measure for the
                        // solution's other modules. All must use the same set, not merely sets
                        // that fit the key.
                        if (solutionKey < 0) solutionKey = set;
                        EXPECT_EQ(set, solutionKey) << "every module of a solution in one key: " << name;
                    }
                }
            }
            // Without this count, a run that printed no lists would pass, since the checks above
            // would never be reached.
            EXPECT_EQ(lists, 20);
        }
    // every scale: the solutions stay as generated
    std::string script = std::string(kPatch) + "send e 0 Generate\nsend a 0 key C major\nsend a 0 key every\nsend a 0 load 2\n"
                                               "send a 0 rate 0\nsend e 0 GetSol 2\n";
    RunResult r = runPatchrun(script, "--seed 5 --print out,post");
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> lists;
    for (const auto &l : r.lines) {
        // A line beginning this way would report a solution being brought into a key, which must
        // not happen once "key every" has replaced C major.
        EXPECT_FALSE(l.starts_with("post Auditioner: in ")) << l;
        if (l.starts_with("out e 0 list ")) lists.push_back(l);
    }
    ASSERT_EQ(lists.size(), 2u);
    // The first list is the load's answer and the second the solution after its rating, so equal
    // scale sets mean nothing was moved on the way.
    EXPECT_EQ(scaleSets(lists[0]), scaleSets(lists[1]));
}

// The sub scale of each module shares a note with its main scale in key, and
// a bad key is refused with one line and changes nothing.
TEST(Auditioner, SubScalesKeepANoteAndABadKeyIsRefused) {
    // H is no tonic here, 12 is above the highest number of 11, and a lone C lacks major or minor.
    // These make the three refusals counted below.
    std::string script = std::string(kPatch) + "send e 0 Generate\nsend a 0 key G minor\nsend a 0 key H major\nsend a 0 key 12 minor\n"
                                               "send a 0 key C\n";
    for (int i = 0; i < 10; ++i) script += "send a 0 load " + std::to_string(i) + "\n";
    RunResult r = runPatchrun(script, "--seed 3 --print out,post");
    ASSERT_EQ(r.status, 0) << r.err;
    int refused = 0;
    // Keyed by module, from the text before the group name plus four characters from the bracket
    // on: "[3]:" and "[11]" stay distinct, and both maps build the same key for one module. Each
    // load overwrites the entries, so at the end they hold the notes of solution 9.
    std::map<std::string, int> mainNotes, subNotes;
    for (const auto &l : r.lines) {
        refused += l == "post Auditioner: key refused: a tonic (C ... B, or 0 ... 11) and major or minor, or every";
        auto w = words(l);
        if (w.size() < 4 || w[0] != "out" || w[1] != "a") continue;
        int set = 0;
        for (size_t k = 4; k < w.size(); ++k) set |= 1 << (std::stoi(w[k]) % 12);
        // The sub scale has to be tested first, because its name ends in "::Notes" as well and
        // would otherwise land among the main scales.
        if (endsWith(w[3], "SubScale::Notes"))
            subNotes[w[3].substr(0, w[3].find("::NoteTrigger")) + w[3].substr(w[3].find('['), 4)] = set;
        else if (endsWith(w[3], "::Notes"))
            mainNotes[w[3].substr(0, w[3].find("::MainScale")) + w[3].substr(w[3].find('['), 4)] = set;
    }
    EXPECT_EQ(refused, 3);
    // Both maps must hold all 12 modules before they are compared: a name that stopped matching
    // would leave a map empty and the loop with nothing to check.
    ASSERT_EQ(mainNotes.size(), 12u);
    ASSERT_EQ(subNotes.size(), 12u);
    for (const auto &[module, set] : subNotes) EXPECT_NE(set & mainNotes[module], 0) << module;
}

}  // namespace
