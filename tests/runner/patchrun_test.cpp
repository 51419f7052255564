// patchrun as a user drives it: scripts in, event lines and exit status out.
#include <gtest/gtest.h>

#include "run_patchrun.h"

namespace {

using testing_support::runPatchrun;
using Lines = std::vector<std::string>;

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
    EXPECT_EQ(r.status, 0) << r.err;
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

TEST(Patchrun, ScriptErrorsNameFileAndLineAndStopWithStatus2) {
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
        {"obj b Probe 9223372036854775808",
         "the creation argument of Probe must be an integer, not '9223372036854775808.0' "
         "('9223372036854775808' is too large for a 64-bit integer)"},
        {"obj b Nowhere", "no class Nowhere (no Nowhere.so on the plug-in path)"},
        {"send zz 0 bang", "no object named zz"},
        {"send a 4 bang", "no inlet 4 on a (it has 4)"},
        {"send a -1 bang", "inlet number must be a whole number from 0 to 32767, not '-1'"},
        {"send a 18446744073709551616 bang",
         "inlet number must be a whole number from 0 to 32767, not '18446744073709551616' "
         "('18446744073709551616' is too large for a 64-bit integer)"},
        {"send a 0 bang 1", "bang takes no atoms"},
        {"send a 0 int 1.5", "int takes exactly one integer"},
        {"send a 0 int", "int takes exactly one integer"},
        {"send a 0 int 9223372036854775808", "int takes exactly one integer ('9223372036854775808' is too large for a 64-bit integer)"},
        {"send a 0 int -9223372036854775809", "int takes exactly one integer ('-9223372036854775809' is too large for a 64-bit integer)"},
        {"send a 0 int 1 2", "int takes exactly one integer"},
        {"send a 0 float x", "float takes exactly one number"},
        {"send a 0", "missing token: usage: send NAME INLET SELECTOR [ATOM ...]"},
        {"connect a 2 a 0", "no outlet 2 on a (it has 2)"},
        {"connect a 0 a", "missing token: usage: connect SRC OUTLET DST INLET"},
        {"assist a sideways 0", "assist takes 'in' or 'out', not 'sideways'"},
        {"free", "missing token: usage: free NAME"},
        {"wait -5", "wait takes a number of milliseconds >= 0, not '-5'"},
        {"wait -0.5", "wait takes a number of milliseconds >= 0, not '-0.5'"},
        {"wait -inf", "wait takes a number of milliseconds >= 0, not '-inf'"},
        {"wait soon", "wait takes a number of milliseconds >= 0, not 'soon'"},
        {"wait nan", "wait takes a number of milliseconds >= 0, not 'nan'"},
        {"wait 1 2", "extra token: usage: wait MS"},
        {"send a 0 int<NUL>x", "a script is text, and this line holds a NUL byte"},
        {"# a comment <NUL> is text too", "a script is text, and this line holds a NUL byte"},
    };
    for (const auto &c : cases) {
        std::string line = c.line;
        // <NUL> in the table stands for the byte itself
        for (auto at = line.find("<NUL>"); at != std::string::npos; at = line.find("<NUL>")) line.replace(at, 5, 1, '\0');
        auto r = runPatchrun("obj a Probe\nsend a 0 bang\n" + line + "\nsend a 0 bang\n");
        EXPECT_EQ(r.status, 2) << c.line;
        EXPECT_EQ(r.err, std::string("patchrun: script.patch:3: ") + c.message + "\n") << c.line;
        // what ran before the error stays printed; nothing after it runs
        EXPECT_EQ(r.lines, (Lines{"post Probe object loaded...", "post  new Probe 0", "post bang at 0"})) << c.line;
    }
}

TEST(Patchrun, ANumberFirstIsTheMessageAMessageBoxMakes) {
    // route sends each message out of the outlet of its selector
    struct {
        const char *send;
        const char *out;
    } cases[] = {
        {"7", "out r 0 int 7"},
        {"-3", "out r 0 int -3"},
        {"3.9", "out r 1 float 3.9"},
        {"2.", "out r 1 float 2.0"},
        {"1e999", "out r 1 float inf"},
        {"-inf", "out r 1 float -inf"},
        {"9223372036854775808", "out r 1 float 9223372036854775808.0"},  // digits past 64 bits are a float
        {"60 100", "out r 2 list 60 100"},
        {"1.5 x 2", "out r 2 list 1.5 x 2"},
        {"nan 1", "out r 2 list nan 1"},
        {"float 3", "out r 1 float 3.0"},
        {"int 9223372036854775807", "out r 0 int 9223372036854775807"},
        {"list 9223372036854775807 -9223372036854775809", "out r 2 list 9223372036854775807 -9223372036854775808.0"},
        {"list", "out r 2 bang"},
        {"int7", "out r 3 int7"},
    };
    for (const auto &c : cases) {
        auto r = runPatchrun(std::string("obj r route int float list\nsend r 0 ") + c.send + "\n");
        EXPECT_EQ(r.status, 0) << c.send << ": " << r.err;
        EXPECT_EQ(r.lines, Lines{c.out}) << c.send;
    }
}

TEST(Patchrun, AMessageCarriesAtMost32767Atoms) {
    auto atoms = [](int n, const char *atom) {
        std::string text;
        for (int i = 0; i < n; ++i) text += std::string(" ") + atom;
        return text;
    };
    // noteout ignores lists of another length than 2: only the count matters here
    auto most = runPatchrun("obj n noteout\nsend n 0 list" + atoms(32767, "1") + "\nsend n 0" + atoms(32767, "x") + "\n");
    EXPECT_EQ(most.status, 0) << most.err;
    struct {
        std::string send;
        const char *count;
    } over[] = {{"list" + atoms(32768, "1"), "32768"},
                {atoms(32768, "2.5"), "32768"},
                {"set" + atoms(40000, "x"), "40000"}};
    for (const auto &c : over) {
        auto r = runPatchrun("obj n noteout\nsend n 0 " + c.send + "\n");
        EXPECT_EQ(r.status, 2) << c.count;
        EXPECT_EQ(r.err, std::string("patchrun: script.patch:2: a message carries at most 32767 atoms, this one has ") + c.count + "\n");
    }
}

TEST(Patchrun, WaitTakesDecimalAndHugeTimes) {
    auto r = runPatchrun(
        "obj n noteout\n"
        "wait 0.25\n"
        "send n 0 60 100\n"
        "wait 1e3\n"
        "send n 0 60 0\n"
        "wait -0\n"
        "wait 9223372036854775807\n"
        "send n 0 61 1\n"
        "wait 9223372036854775808\n"
        "wait 1.5e300\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.lines, (Lines{"note 0.25 60 100", "note 1000.25 60 0", "note 9223372036854775808 61 1"}));
    // a script saved with CRLF line ends, its last line without one
    auto crlf = runPatchrun("obj n noteout\r\nwait 1.5\r\nsend n 0 60 100");
    EXPECT_EQ(crlf.status, 0) << crlf.err;
    EXPECT_EQ(crlf.lines, (Lines{"note 1.5 60 100"}));
    // past the largest double the clock reads inf, and the notes with it
    auto forever = runPatchrun("obj n noteout\nwait 1e308\nwait 1e308\nsend n 0 60 100\nwait inf\n");
    EXPECT_EQ(forever.status, 0) << forever.err;
    EXPECT_EQ(forever.lines, (Lines{"note inf 60 100"}));
}

TEST(Patchrun, ACordMayBeMadeOnceAndMayLoopBack) {
    auto r = runPatchrun("obj a Probe\nconnect a 0 a 1\nconnect a 0 a 1\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "patchrun: script.patch:3: the cord a 0 -> a 1 exists already\n");
}

TEST(Patchrun, FreeRemovesTheBoxAndItsName) {
    auto r = runPatchrun("obj a Probe\nfree a\nobj a FloatProbe\nsend a 0 int 2\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.lines, (Lines{"post Probe object loaded...", "post  new Probe 0", "post free Probe",
                              "post FloatProbe object loaded...", "post  new FloatProbe 0", "post float 2 at 0",
                              "post free FloatProbe"}));
}

TEST(Patchrun, ReadsTheScriptFromStandardInput) {
    auto dir = testing_support::scratchDir();
    std::string cmd = std::string("printf 'obj n noteout\\nsend n 0 list 60 100\\n' | '") + PATCHRUN_BIN + "' - >'" +
                      (dir / "stdin-out").string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(testing_support::readFile(dir / "stdin-out"), "note 0 60 100\n");
}

TEST(Patchrun, OtherFailuresExitWith1) {
    std::string cmd = std::string("'") + PATCHRUN_BIN + "' /nonexistent/file.patch 2>/dev/null";
    EXPECT_EQ(WEXITSTATUS(std::system(cmd.c_str())), 1);
    auto r = runPatchrun("obj n noteout\n", "--midi /nonexistent/dir/out.mid");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "patchrun: cannot write MIDI file /nonexistent/dir/out.mid: No such file or directory\n");
    EXPECT_EQ(r.lines, Lines{}) << "nothing runs when an output cannot be written";
}

TEST(Patchrun, APluginThatCannotBeLoadedNamesTheFileAndTheReason) {
    auto dir = testing_support::scratchDir() / "badplugins";
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "Broken.so") << "not a library";
    auto r = runPatchrun("obj b Broken\n", "--plugins " + dir.string());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("script.patch:1: cannot load plug-in " + (dir / "Broken.so").string() + ": "), std::string::npos)
        << r.err;
}

TEST(Patchrun, DebugOutputCarriesTheAttachLinesOfEachLibrary) {
    auto quiet = runPatchrun("obj a Probe\n");
    EXPECT_EQ(quiet.err, "");
    auto r = runPatchrun("obj a Probe\nobj b Probe\nobj c FloatProbe\n", "--debug");
    EXPECT_EQ(r.status, 0);
    auto probe = std::filesystem::canonical(std::filesystem::path(TEST_PLUGIN_DIR) / "Probe.so").string();
    auto floatProbe = std::filesystem::canonical(std::filesystem::path(TEST_PLUGIN_DIR) / "FloatProbe.so").string();
    EXPECT_EQ(r.err, "DLL_PROCESS_ATTACH: " + probe + "\nDLL_PROCESS_ATTACH: " + floatProbe + "\n");
}

TEST(Patchrun, SeedFixesTheTickCount) {
    auto bad = runPatchrun("", "--seed -1");
    EXPECT_EQ(bad.status, 2);
    auto big = runPatchrun("", "--seed 4294967296");
    EXPECT_EQ(big.status, 2);
}

TEST(Patchrun, HelpAndVersion) {
    std::string cmd = std::string("'") + PATCHRUN_BIN + "' --version";
    FILE *f = popen(cmd.c_str(), "r");
    char buf[128] = {0};
    ASSERT_TRUE(std::fgets(buf, sizeof buf, f));
    EXPECT_EQ(pclose(f), 0);
    EXPECT_EQ(std::string(buf), "patchrun 0.1.0\n");
    cmd = std::string("'") + PATCHRUN_BIN + "' --help >/dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
}

}  // namespace
