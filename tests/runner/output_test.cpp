// What patchrun reads and writes as files: the script, the output files that
// replace their targets only after a run that ended well, the exit statuses
// and the --print filter.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "outputs.h"
#include "run_patchrun.h"
#include "shell.h"

namespace {

namespace fs = std::filesystem;
using testing_support::freshDir;
using testing_support::readFile;
using testing_support::runPatchrun;
using Lines = std::vector<std::string>;

// One pitch struck at 0 ms and released at 500 ms, so a run over it ends well. The tests also
// compare the script on disk with this text byte for byte, to see that a run left it alone.
const char *kTwoNotes = "obj n noteout\nsend n 0 60 100\nwait 500\nsend n 0 60 0\n";

// The files of a folder, but for the ones every test run leaves there.
std::vector<std::string> filesIn(const fs::path &dir) {
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(dir)) {
        auto name = e.path().filename().string();
        if (name != "stdout" && name != "stderr") names.push_back(name);
    }
    // A directory iterator gives entries in no fixed order, so sorting is what lets callers
    // compare with a list written in alphabetical order.
    std::sort(names.begin(), names.end());
    return names;
}

// Reaches one script file by several routes and expects each to be refused with status 2 before
// anything is written. The shell starts in the folder where freshDir makes its own, which is why
// "cd self" works.
TEST(OutputFiles, AnOutputThatIsTheScriptIsAUsageErrorAndTheScriptStays) {
    auto dir = freshDir("self");
    std::ofstream(dir / "s.patch") << kTwoNotes;
    // A hard link has a path of its own that resolves to nothing else, so comparing names, even
    // canonical ones, would miss it; only the identity of the file shows that both are the script.
    fs::create_hard_link(dir / "s.patch", dir / "hard.patch");
    fs::create_symlink("s.patch", dir / "link.patch");
    // The folder has to exist for sub/../s.patch to resolve at all.
    fs::create_directories(dir / "sub");
    // The routes are the same name, a dot prefix, a detour through a folder, a hard link, a
    // symbolic link on either side, and standard input. In the last one patchrun is given no
    // script name, so only the open descriptor can tell which file it is.
    const char *commands[] = {
        "--midi s.patch s.patch",
        "--wav s.patch s.patch",
        "--midi ./s.patch s.patch",
        "--midi sub/../s.patch s.patch",
        "--midi hard.patch s.patch",
        "--midi link.patch s.patch",
        "--midi s.patch link.patch",
        "--midi s.patch - <s.patch",
    };
    for (const char *c : commands) {
        auto r = runner_test::shell("cd self && " + runner_test::patchrun() + " " + c);
        EXPECT_EQ(r.status, 2) << c;
        EXPECT_NE(r.err.find("is the script itself"), std::string::npos) << c << ": " << r.err;
        EXPECT_EQ(r.lines, Lines{}) << c;
        // Opening the output for writing before the check would already have emptied the script,
        // and the status and message alone would not show it.
        EXPECT_EQ(readFile(dir / "s.patch"), kTwoNotes) << c;
    }
    EXPECT_EQ(filesIn(dir), (std::vector<std::string>{"hard.patch", "link.patch", "s.patch", "sub"}));
    // x.out does not exist yet, so the clash has to be found from two spellings of a path, without
    // a file to look up.
    auto same = runner_test::shell("cd self && " + runner_test::patchrun() + " --midi x.out --wav ./x.out s.patch");
    EXPECT_EQ(same.status, 2);
    EXPECT_NE(same.err.find("--midi and --wav name the same file"), std::string::npos) << same.err;
}

TEST(OutputFiles, AFailedRunLeavesAnExistingFileAsItWas) {
    auto dir = freshDir("keep");
    const std::string before = "an earlier MIDI file\n";
    // The scripts fail at different moments. Three stop on a statement with status 2; the one with
    // the huge wait runs to its end and fails with status 1 only when the track has to hold a
    // note-off that late.
    struct {
        std::string script;
        int status;
    } failures[] = {
        {"obj n noteout\nsend n 0 60 100\nbogus\n", 2},                           // a script error
        {"obj n noteout\nobj p Nowhere\n", 2},                                    // no such class
        {"obj n noteout\nsend n 0 60 100\nwait 9223372036854775807\n", 1},        // a note sounding past any track
        {"obj n noteout\nsend n 0 60 100\nsend n 0 list 60 x\nsend n 0 int\n", 2},  // a malformed send
    };
    for (const auto &f : failures) {
        // Both files are written anew each round, so damage done by one script cannot show up as
        // the failure of the next.
        std::ofstream(dir / "out.mid") << before;
        std::ofstream(dir / "s.patch") << f.script;
        auto r = runner_test::shell("cd keep && " + runner_test::patchrun() + " --midi out.mid s.patch");
        EXPECT_EQ(r.status, f.status) << f.script << r.err;
        EXPECT_EQ(readFile(dir / "out.mid"), before) << f.script;
        // and no temporary file is left behind
        EXPECT_EQ(filesIn(dir), (std::vector<std::string>{"out.mid", "s.patch"})) << f.script;
    }
    // a run that ends well replaces the file
    std::ofstream(dir / "s.patch") << kTwoNotes;
    auto ok = runner_test::shell("cd keep && " + runner_test::patchrun() + " --midi out.mid s.patch");
    EXPECT_EQ(ok.status, 0) << ok.err;
    // A standard MIDI file begins with the four bytes MThd, so this tells the new file from the
    // old text without fixing the rest of its content.
    EXPECT_EQ(readFile(dir / "out.mid").substr(0, 4), "MThd");
    EXPECT_EQ(filesIn(dir), (std::vector<std::string>{"out.mid", "s.patch"}));
}

// Two outputs commit together: when the second cannot take its place (its
// folder went away during the run), the first target keeps its old content
// and no temporary name is left beside it.
TEST(OutputFiles, OutputsCommitAllOrNothing) {
    auto dir = freshDir("together");
    fs::create_directories(dir / "gone");
    std::ofstream(dir / "first.mid") << "old";
    std::vector<host::MidiEvent> played;
    {
        // The inner scope destroys outputs before the folder is examined, so the checks below also
        // cover what its destructor leaves behind.
        runner::Outputs outputs;
        outputs.add(runner::midiOutput((dir / "first.mid").string()));
        outputs.add(runner::midiOutput((dir / "gone" / "second.mid").string()));
        // The folder must go after both outputs were added and before write: add needs it in
        // place, and the failure wanted here is the one that comes out of write.
        fs::remove_all(dir / "gone");
        EXPECT_THROW(outputs.write(played, 1000), runner::OutputError);
    }
    EXPECT_EQ(readFile(dir / "first.mid"), "old");
    EXPECT_EQ(filesIn(dir), (std::vector<std::string>{"first.mid"}));
    // with both places there, both are written
    fs::create_directories(dir / "gone");
    runner::Outputs outputs;
    outputs.add(runner::midiOutput((dir / "first.mid").string()));
    outputs.add(runner::midiOutput((dir / "gone" / "second.mid").string()));
    // The list of played events is empty in both halves of the test; a file without notes still
    // has its header, which is all the checks below look for.
    outputs.write(played, 1000);
    EXPECT_EQ(readFile(dir / "first.mid").substr(0, 4), "MThd");
    EXPECT_EQ(readFile(dir / "gone" / "second.mid").substr(0, 4), "MThd");
}

TEST(OutputFiles, ALinkedOutputWritesTheFileItNames) {
    auto dir = freshDir("linked");
    std::ofstream(dir / "target.mid") << "old";
    // The link holds a relative name, which the system resolves from the folder of the link.
    fs::create_symlink("target.mid", dir / "link.mid");
    std::ofstream(dir / "s.patch") << kTwoNotes;
    auto r = runner_test::shell("cd linked && " + runner_test::patchrun() + " --midi link.mid s.patch");
    EXPECT_EQ(r.status, 0) << r.err;
    // Renaming a finished file onto link.mid would turn the link into a regular file and leave
    // "old" in target.mid. This check and the next one together rule that out.
    EXPECT_TRUE(fs::is_symlink(dir / "link.mid"));
    EXPECT_EQ(readFile(dir / "target.mid").substr(0, 4), "MThd");
}

// The folder made here stands in for a script: named as an argument, or opened by the shell as
// standard input. With <&- the descriptor is closed before patchrun starts, so reading it gives
// "Bad file descriptor". These failures end with 1, whereas usage errors end with 2.
TEST(ExitStatus, AScriptThatCannotBeReadGivesTheSystemsReason) {
    auto dir = freshDir("unreadable");
    struct {
        std::string command;
        std::string err;
    } cases[] = {
        {runner_test::patchrun() + " unreadable", "patchrun: cannot read script unreadable: Is a directory\n"},
        {runner_test::patchrun() + " nowhere.patch", "patchrun: cannot read script nowhere.patch: No such file or directory\n"},
        {runner_test::patchrun() + " - <&-", "patchrun: cannot read script <stdin>: Bad file descriptor\n"},
        {runner_test::patchrun() + " - <unreadable", "patchrun: cannot read script <stdin>: Is a directory\n"},
    };
    for (const auto &c : cases) {
        auto r = runner_test::shell(c.command);
        EXPECT_EQ(r.status, 1) << c.command;
        EXPECT_EQ(r.err, c.err) << c.command;
        EXPECT_EQ(r.lines, Lines{}) << c.command;
    }
}

TEST(ExitStatus, UsageErrorsExitWith2) {
    // The script itself is valid, so each refusal comes from the command line. "note,bogus" shows
    // that one unknown kind spoils a list that also has a known one, and extra.patch is a second
    // script name.
    const char *options[] = {"--bogus", "--seed x", "--print bogus", "--print note,bogus", "--print ''", "extra.patch"};
    for (const char *o : options) {
        auto r = runPatchrun("obj n noteout\n", o);
        EXPECT_EQ(r.status, 2) << o;
        EXPECT_EQ(r.lines, Lines{}) << o;
        EXPECT_NE(r.err, "") << o;
    }
}

TEST(Print, ChoosesTheKindsOfLineAndKeepsErrors) {
    // The first send to n stores velocity 80. When a then sends int 7 through the cord, n plays it
    // at once, so "note 0 7 80" stands between the lines of a's own outlets.
    const std::string script =
        "obj a Probe\n"
        "obj n noteout\n"
        "connect a 0 n 0\n"
        "send n 1 80\n"
        "send a 0 both\n"
        "send a 0 nothing\n"
        "assist a out 0\n";
    auto all = runPatchrun(script);
    ASSERT_EQ(all.status, 0) << all.err;
    // This is an ASSERT because the last case below compares with all.lines; a wrong base list
    // would make that comparison meaningless.
    ASSERT_EQ(all.lines, (Lines{"post Probe object loaded...", "post  new Probe 0", "out a 1 list 1 0.5", "out a 0 int 7",
                                "note 0 7 80", "out a 0 float 2.0", "out a 0 bang", "error a: doesn't understand \"nothing\"",
                                "assist a out 0 Outlet 0: out", "post free Probe"}));
    // No kind names the error line, yet it is expected in each case. "program" matches nothing
    // this script prints, so the error is all that remains.
    struct {
        const char *kinds;
        Lines lines;
    } cases[] = {
        {"note", {"note 0 7 80", "error a: doesn't understand \"nothing\""}},
        {"post,assist",
         {"post Probe object loaded...", "post  new Probe 0", "error a: doesn't understand \"nothing\"",
          "assist a out 0 Outlet 0: out", "post free Probe"}},
        {"out --print note",
         {"out a 1 list 1 0.5", "out a 0 int 7", "note 0 7 80", "out a 0 float 2.0", "out a 0 bang",
          "error a: doesn't understand \"nothing\""}},
        {"program", {"error a: doesn't understand \"nothing\""}},
        {"post,out,assist,note,program", all.lines},
    };
    for (const auto &c : cases) {
        // The text is pasted after one --print, so "out --print note" becomes two options on the
        // command line, and the expected lines show that their choices add up.
        auto r = runPatchrun(script, std::string("--print ") + c.kinds);
        EXPECT_EQ(r.status, 0) << c.kinds << ": " << r.err;
        EXPECT_EQ(r.lines, c.lines) << c.kinds;
    }
    // a script error is printed whatever is chosen
    auto err = runPatchrun("obj a Probe\nbogus\n", "--print note");
    // The post lines of Probe are filtered out by the choice of note, which leaves standard output
    // empty, while the message arrives on standard error.
    EXPECT_EQ(err.status, 2);
    EXPECT_EQ(err.lines, Lines{});
    EXPECT_EQ(err.err, "patchrun: script.patch:2: unknown statement 'bogus'\n");
}

}  // namespace
