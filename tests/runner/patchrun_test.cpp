// patchrun as a user drives it: scripts in, event lines and exit status out.
#include <gtest/gtest.h>

#include "run_patchrun.h"

namespace {

using testing_support::runPatchrun;
using Lines = std::vector<std::string>;

// A tour of the statements in one script. The comment, the blank line and the leading tab leave no
// trace in the output, and the free line at the end comes without a free statement, from the close
// of the run.
TEST(Patchrun, RunsAScriptAndPrintsEveryEventInOrder) {
    auto r = runPatchrun(
        "# a comment line, then a blank one\n"
        "\n"
        "obj a Probe 3\n"
        "obj n noteout\n"
        "connect a 0 n 0\n"
        "\tsend a 1 list 1 2.5 sym\n"
        "send n 1 int 80\n"
        "send a 0 both\n"
        "wait 125\n"
        "send a 0 float 2\n"
        "send a 0 nothing here\n"
        "assist a out 0\n"
        "assist a in 2\n");
    // A message that a box doesn't understand is an event of the run and not a script error: it
    // prints a line on standard output, the script goes on, and the status stays 0.
    EXPECT_EQ(r.status, 0) << r.err;
    // The int 7 from a reaches n through the cord and plays with the 80 stored just before. Float
    // 2 arrives at a as "int 2 at 0", and an inlet for which a gives no text prints "assist a in
    // 2" with nothing after it.
    EXPECT_EQ(r.lines, (Lines{
                           "post Probe object loaded...",
                           "post  new Probe 3",
                           "post list 1 2.5 'sym' at 1",
                           "out a 1 list 1 0.5",
                           "out a 0 int 7",
                           "note 0 7 80",
                           "out a 0 float 2.0",
                           "out a 0 bang",
                           "post int 2 at 0",
                           "error a: doesn't understand \"nothing\"",
                           "assist a out 0 Outlet 0: out",
                           "assist a in 2",
                           "post free Probe",
                       }));
    EXPECT_EQ(r.err, "");
}

// Each bad statement is run as the third line between two good sends, which accounts for the ":3:"
// in the messages. The bang before it must print and the one after must not, so "post bang at 0"
// is expected exactly once.
TEST(Patchrun, ScriptErrorsNameFileAndLineAndStopWithStatus2) {
    // Numbers count from 0: with 4 inlets the last is 3, so 4 is refused by the box, while -1 is
    // refused earlier as not being an inlet number at all. The same goes for outlet 2 on a box
    // with 2 outlets. The value nan parses as a number but is not >= 0.
    struct {
        const char *line;
        const char *message;
    } cases[] = {
        {"bogus a", "unknown statement 'bogus'"},
        {"obj a Probe", "an object named a exists already"},
        {"obj b", "missing token: usage: obj NAME CLASS [ATOM ...]"},
        {"obj b Probe 1 2", "Probe takes at most one creation argument, an integer"},
        {"obj b Probe x", "the creation argument of Probe must be an integer, not 'x'"},
        {"obj b Probe 1.5", "the creation argument of Probe must be an integer, not '1.5'"},
        {"obj b Nowhere", "no class Nowhere (no Nowhere.so on the plug-in path)"},
        {"send zz 0 bang", "no object named zz"},
        {"send a 4 bang", "no inlet 4 on a (it has 4)"},
        {"send a -1 bang", "inlet number must be a whole number from 0 to 32767, not '-1'"},
        {"send a 0 bang 1", "bang takes no atoms"},
        {"send a 0 int 1.5", "int takes exactly one integer"},
        {"send a 0 int", "int takes exactly one integer"},
        {"send a 0 float x", "float takes exactly one number"},
        {"send a 0", "missing token: usage: send NAME INLET SELECTOR [ATOM ...]"},
        {"connect a 2 a 0", "no outlet 2 on a (it has 2)"},
        {"connect a 0 a", "missing token: usage: connect SRC OUTLET DST INLET"},
        {"assist a sideways 0", "assist takes 'in' or 'out', not 'sideways'"},
        {"free", "missing token: usage: free NAME"},
        {"wait -5", "wait takes a number of milliseconds >= 0, not '-5'"},
        {"wait soon", "wait takes a number of milliseconds >= 0, not 'soon'"},
        {"wait nan", "wait takes a number of milliseconds >= 0, not 'nan'"},
    };
    for (const auto &c : cases) {
        auto r = runPatchrun(std::string("obj a Probe\nsend a 0 bang\n") + c.line + "\nsend a 0 bang\n");
        EXPECT_EQ(r.status, 2) << c.line;
        EXPECT_EQ(r.err, std::string("patchrun: script.patch:3: ") + c.message + "\n") << c.line;
        // what ran before the error stays printed; nothing after it runs
        EXPECT_EQ(r.lines, (Lines{"post Probe object loaded...", "post  new Probe 0", "post bang at 0"})) << c.line;
    }
}

TEST(Patchrun, ACordMayBeMadeOnceAndMayLoopBack) {
    auto r = runPatchrun("obj a Probe\nconnect a 0 a 1\nconnect a 0 a 1\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "patchrun: script.patch:3: the cord a 0 -> a 1 exists already\n");
}

// The name is taken again by another class, and int 2 then prints as "float 2", which shows that
// the message reaches the new box. The Probe prints its free line once, at the free statement and
// not again when the run closes.
TEST(Patchrun, FreeRemovesTheBoxAndItsName) {
    auto r = runPatchrun("obj a Probe\nfree a\nobj a FloatProbe\nsend a 0 int 2\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.lines, (Lines{"post Probe object loaded...", "post  new Probe 0", "post free Probe",
                              "post FloatProbe object loaded...", "post  new FloatProbe 0", "post float 2 at 0",
                              "post free FloatProbe"}));
}

TEST(Patchrun, ReadsTheScriptFromStandardInput) {
    auto dir = testing_support::scratchDir();
    // The doubled backslashes leave \n in the shell command, where printf turns it into the line
    // breaks of the script. The lone - tells patchrun to read standard input.
    std::string cmd = std::string("printf 'obj n noteout\\nsend n 0 list 60 100\\n' | '") + PATCHRUN_BIN + "' - >'" +
                      (dir / "stdin-out").string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(testing_support::readFile(dir / "stdin-out"), "note 0 60 100\n");
}

// Files that cannot be read or written end with 1, apart from the 2 for mistakes in the script or
// the options.
TEST(Patchrun, OtherFailuresExitWith1) {
    std::string cmd = std::string("'") + PATCHRUN_BIN + "' /nonexistent/file.patch 2>/dev/null";
    // std::system returns a wait status and not the exit code itself, so WEXITSTATUS has to take
    // the code out before it is compared.
    EXPECT_EQ(WEXITSTATUS(std::system(cmd.c_str())), 1);
    auto r = runPatchrun("obj n noteout\n", "--midi /nonexistent/dir/out.mid");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "patchrun: cannot write MIDI file /nonexistent/dir/out.mid\n");
}

// The library is found under the name of the class but is no loadable file. That is a failure of
// the system, with status 1, while a class with no library at all is a script error with status 2.
TEST(Patchrun, APluginThatCannotBeLoadedNamesTheFileAndTheReason) {
    auto dir = testing_support::scratchDir() / "badplugins";
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "Broken.so") << "not a library";
    auto r = runPatchrun("obj b Broken\n", "--plugins " + dir.string());
    EXPECT_EQ(r.status, 1);
    // Only the text up to the reason is compared, because the words after it come from the
    // system's loader and can differ between systems.
    EXPECT_NE(r.err.find("script.patch:1: cannot load plug-in " + (dir / "Broken.so").string() + ": "), std::string::npos)
        << r.err;
}

TEST(Patchrun, DebugOutputCarriesTheAttachLinesOfEachLibrary) {
    auto quiet = runPatchrun("obj a Probe\n");
    EXPECT_EQ(quiet.err, "");
    auto r = runPatchrun("obj a Probe\nobj b Probe\nobj c FloatProbe\n", "--debug");
    EXPECT_EQ(r.status, 0);
    // The debug lines carry the resolved path, so the expected one goes through canonical as well;
    // a plug-in folder named through a link or with dots would not match otherwise.
    auto probe = std::filesystem::canonical(std::filesystem::path(TEST_PLUGIN_DIR) / "Probe.so").string();
    auto floatProbe = std::filesystem::canonical(std::filesystem::path(TEST_PLUGIN_DIR) / "FloatProbe.so").string();
    // Three boxes give two lines: the second Probe uses the library that is attached already. The
    // lines go to standard error, in the order of first use.
    EXPECT_EQ(r.err, "DLL_PROCESS_ATTACH: " + probe + "\nDLL_PROCESS_ATTACH: " + floatProbe + "\n");
}

TEST(Patchrun, SeedFixesTheTickCount) {
    auto bad = runPatchrun("", "--seed -1");
    EXPECT_EQ(bad.status, 2);
    // 4294967296 is 2^32, one more than an unsigned 32-bit number can hold, and -1 lies just below
    // the range. The script is empty, so the option alone can cause status 2.
    auto big = runPatchrun("", "--seed 4294967296");
    EXPECT_EQ(big.status, 2);
}

TEST(Patchrun, HelpAndVersion) {
    std::string cmd = std::string("'") + PATCHRUN_BIN + "' --version";
    FILE *f = popen(cmd.c_str(), "r");
    char buf[128] = {0};
    // fgets keeps the newline, which is why the expected text ends with one. The ASSERT stops the
    // test if nothing was printed.
    ASSERT_TRUE(std::fgets(buf, sizeof buf, f));
    EXPECT_EQ(pclose(f), 0);
    EXPECT_EQ(std::string(buf), "patchrun 0.1.0\n");
    cmd = std::string("'") + PATCHRUN_BIN + "' --help >/dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
}

}  // namespace
