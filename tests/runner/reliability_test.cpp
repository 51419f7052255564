// What a hostile trial found, each case a reproduction: output paths that are
// not regular files, empty option values, closed output, signals, a
// soundfont that never ends, NaN at noteout, feedback rings and fan-outs.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "run_patchrun.h"

namespace {

namespace fs = std::filesystem;
using testing_support::freshDir;
using testing_support::readFile;
using testing_support::runPatchrun;

// One note of 100 ms. Under --print note it prints as "note 0 60 100" and "note 100 60 0", the two
// lines that tests below compare byte for byte.
const char *kNotes = "obj n noteout\nsend n 0 list 60 100\nwait 100\nsend n 0 list 60 0\n";

// The start of a shell command. Both paths are in single quotes so that spaces in them survive,
// and the callers change directory first, so a relative path here would no longer be found.
std::string patchrun() {
    return std::string("'") + PATCHRUN_BIN + "' --plugins '" + PLUGIN_DIR + "'";
}

int shell(const std::string &cmd) {
    // std::system gives a wait status, not an exit code, so it has to be unpacked. A shell ended
    // by a signal gives -1, which equals none of the codes 0, 1 and 2 expected below.
    int raw = std::system(cmd.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

TEST(OutputPaths, WhatIsNotARegularFileIsWrittenInPlaceNeverReplaced) {
    auto dir = freshDir("inplace");
    std::ofstream(dir / "s.patch") << kNotes;
    // a FIFO: the reader gets the whole file and the FIFO stays one
    auto fifo = dir / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO for writing blocks until somebody reads it, so cat starts first and in the
    // background. The wait holds the shell until cat has finished; without it got.mid could be
    // read half written.
    int status = shell("cd '" + dir.string() + "' && { cat pipe > got.mid & " + patchrun() + " --midi pipe s.patch >/dev/null; wait; }");
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_EQ(readFile(dir / "got.mid").substr(0, 4), "MThd");
    // standard output through its link: the sound reaches the pipe
    status = shell("cd '" + dir.string() + "' && " + patchrun() + " --print ctl --wav /dev/stdout s.patch | head -c 4 > head.txt");
    EXPECT_EQ(status, 0);
    // The script sends no controllers, so --print ctl prints nothing and the WAV header is the
    // very first thing in the pipe.
    EXPECT_EQ(readFile(dir / "head.txt"), "RIFF");
    // a character device stays a device
    EXPECT_EQ(shell("cd '" + dir.string() + "' && " + patchrun() + " --midi /dev/null s.patch >/dev/null"), 0);
    struct stat st{};
    ASSERT_EQ(::stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    // nothing else was made in the folder
    std::set<std::string> names;
    // got.mid and head.txt come from the shell's own redirections. A temporary file left behind by
    // a run would show up here as an extra name.
    for (const auto &e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"s.patch", "pipe", "got.mid", "head.txt"}));
}

// The file standard output goes to, by any name, gets the output after the
// printed lines: a log appended to keeps what it had and what was printed.
TEST(OutputPaths, StandardOutputsOwnFileIsWrittenThroughStandardOutput) {
    auto dir = freshDir("ownstdout");
    std::ofstream(dir / "s.patch") << kNotes;
    // All three names lead to log.txt, the last as a plain path that only a comparison of the
    // files themselves can match with standard output.
    for (const char *name : {"/dev/stdout", "/dev/fd/1", "log.txt"}) {
        // Opening truncates the log, so each name starts from the same single line. The temporary
        // stream closes at the end of the statement, before the shell appends.
        std::ofstream(dir / "log.txt") << "earlier line\n";
        int status = shell("cd '" + dir.string() + "' && " + patchrun() + " --print note --midi " + name + " s.patch >> log.txt");
        EXPECT_EQ(status, 0) << name;
        std::string log = readFile(dir / "log.txt");
        const std::string printed = "earlier line\nnote 0 60 100\nnote 100 60 0\n";
        EXPECT_EQ(log.substr(0, printed.size()), printed) << name;
        EXPECT_EQ(log.substr(printed.size(), 4), "MThd") << name;
        EXPECT_FALSE(fs::is_symlink(dir / "log.txt"));
    }
    // truncated by the shell rather than appended to: still after the lines
    int status = shell("cd '" + dir.string() + "' && " + patchrun() + " --print note --midi /dev/stdout s.patch > log.txt");
    EXPECT_EQ(status, 0);
    // Each printed line is 14 bytes with its newline, so 30 bytes are both lines and the first two
    // letters of MThd.
    EXPECT_EQ(readFile(dir / "log.txt").substr(0, 30), std::string("note 0 60 100\nnote 100 60 0\nMT"));
}

TEST(OutputPaths, AnEmptyValueIsAUsageErrorAndTheScriptStays) {
    auto dir = freshDir("empty");
    std::ofstream(dir / "s.txt") << kNotes;
    // Covers the joined and the separate form. In "--midi= s.txt" the script must not be taken for
    // the missing value, or the output would overwrite it; the last check in the loop compares its
    // contents.
    for (const char *option : {"--midi= s.txt", "--midi '' s.txt", "--wav= s.txt", "--soundfont '' --wav x.wav s.txt"}) {
        EXPECT_EQ(shell("cd '" + dir.string() + "' && " + patchrun() + " " + option + " >/dev/null 2>err.txt"), 2) << option;
        EXPECT_NE(readFile(dir / "err.txt").find("the value is empty"), std::string::npos) << option;
        EXPECT_EQ(readFile(dir / "s.txt"), kNotes) << option;
    }
}

TEST(OutputPaths, AClosedStandardOutputFailsBeforeAnyFileIsTouched) {
    auto dir = freshDir("closed");
    std::ofstream(dir / "s.patch") << kNotes;
    // With descriptor 1 closed, the next file opened would get that number and receive the printed
    // lines, so the run has to fail before opening out.mid.
    EXPECT_EQ(shell("cd '" + dir.string() + "' && " + patchrun() + " --midi out.mid s.patch >&- 2>err.txt"), 1);
    EXPECT_FALSE(fs::exists(dir / "out.mid"));
    EXPECT_NE(readFile(dir / "err.txt").find("cannot write standard output"), std::string::npos);
    // a full device: the lines cannot be written either
    EXPECT_EQ(shell("cd '" + dir.string() + "' && " + patchrun() + " --midi out.mid s.patch >/dev/full 2>/dev/null"), 1);
    EXPECT_FALSE(fs::exists(dir / "out.mid"));
}

TEST(Signals, EndTheRunAtOnceLeavingNoFileAndThePrintedLines) {
    for (int sig : {SIGINT, SIGTERM}) {
        auto dir = freshDir("signal");
        // A hundred million ticks of a 1 ms metro keep the run busy far beyond the moment the
        // signal arrives.
        std::ofstream(dir / "s.patch") << "obj m metro 1\nsend m 0 bang\nwait 100000000\n";
        std::ofstream(dir / "old.mid") << "kept";
        // Forked directly rather than through shell(), so that the signal reaches patchrun itself
        // and waitpid reports its own status.
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            std::string out = (dir / "out.txt").string();
            ::freopen(out.c_str(), "w", stdout);
            ::chdir(dir.c_str());
            ::execl(PATCHRUN_BIN, PATCHRUN_BIN, "--plugins", PLUGIN_DIR, "--midi", "old.mid", "--wav", "new.wav", "s.patch",
                    static_cast<char *>(nullptr));
            ::_exit(127);
        }
        // Time for the child to start patchrun and print its first lines; a signal sent before
        // that would meet the default action and kill it.
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        ::kill(pid, sig);
        int raw = 0;
        ::waitpid(pid, &raw, 0);
        // The program must catch the signal and exit by itself, with 130 for SIGINT and 143 for
        // SIGTERM. Death by the signal would fail here.
        ASSERT_TRUE(WIFEXITED(raw));
        EXPECT_EQ(WEXITSTATUS(raw), 128 + sig);
        EXPECT_EQ(readFile(dir / "old.mid"), "kept");
        std::set<std::string> names;
        for (const auto &e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
        EXPECT_EQ(names, (std::set<std::string>{"s.patch", "old.mid", "out.txt"})) << sig;
        std::string printed = readFile(dir / "out.txt");
        EXPECT_TRUE(printed.starts_with("out m 0 bang\nout m 0 bang\n")) << printed.substr(0, 40);
        EXPECT_TRUE(printed.ends_with("\n")) << "whole lines only";
    }
}

TEST(Soundfont, AFifoIsRefusedAtOnce) {
    auto dir = freshDir("sf");
    // Nobody writes to this FIFO, so a plain open for reading would hang. timeout would then end
    // the run with 124 instead of the expected 1.
    ASSERT_EQ(::mkfifo((dir / "sf.sf2").c_str(), 0600), 0);
    std::ofstream(dir / "s.patch") << kNotes;
    EXPECT_EQ(shell("cd '" + dir.string() + "' && timeout 20 " + patchrun() +
                    " --soundfont sf.sf2 --wav out.wav s.patch >/dev/null 2>err.txt"),
              1);
    EXPECT_NE(readFile(dir / "err.txt").find("not a regular file"), std::string::npos) << readFile(dir / "err.txt");
    // a truncated soundfont: our one line, no library's
    std::string font = readFile("/usr/share/sounds/sf2/TimGM6mb.sf2");
    // Runs only where more than 100000 bytes of the installed font could be read, so that the cut
    // really removes something.
    if (font.size() > 100000) {
        std::ofstream(dir / "cut.sf2", std::ios::binary) << font.substr(0, 100000);
        EXPECT_EQ(shell("cd '" + dir.string() + "' && " + patchrun() + " --soundfont cut.sf2 --wav out.wav s.patch >/dev/null 2>err.txt"), 1);
        std::string err = readFile(dir / "err.txt");
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_TRUE(err.starts_with("patchrun: cannot load soundfont cut.sf2: ")) << err;
    }
}

TEST(Noteout, NanOrInfinityPlaysAndStoresNothing) {
    auto r = runPatchrun(
        "obj n noteout\nsend n 0 program nan\nsend n 0 list nan 100\nsend n 0 list 60 inf\nsend n 1 nan\nsend n 0 list 61 90\n"
        "send n 1 -inf\nsend n 0 62\nsend n 0 program 5.7\n");
    ASSERT_EQ(r.status, 0) << r.err;
    // The first four sends leave no line. "list 61 90" stores velocity 90, -inf does not replace
    // it, so the bare 62 plays at 90; program 5.7 is cut to 5.
    EXPECT_EQ(r.lines, (std::vector<std::string>{"note 0 61 90", "note 0 62 90", "program 0 5 1"}));
}

TEST(RunawayChain, TwoRoutesFeedingEachOtherSayStackOverflowOncePerBox) {
    // b feeds both a and itself, so every pass through b doubles the messages. The metro ticks at
    // 0 and 10 ms and is stopped at 15.
    auto r = runPatchrun(
        "obj a route x\nobj b route x\nobj m metro 10\nconnect a 1 b 0\nconnect b 1 a 0\nconnect b 1 b 0\nconnect m 0 a 0\n"
        "send m 0 bang\n"
        "wait 15\nsend m 0 stop\n",
        "--print post");
    ASSERT_EQ(r.status, 0) << r.err;
    // two ticks, each: one line per box that overflowed, one cut line with the count
    ASSERT_GE(r.lines.size(), 2u);
    // Two ticks with at most three lines each: one for a, one for b and the cut.
    ASSERT_LE(r.lines.size(), 6u);
    for (const auto &l : r.lines) EXPECT_TRUE(l.starts_with("error a:") || l.starts_with("error b:")) << l;
    EXPECT_TRUE(r.lines.back().find(": runaway chain cut (") != std::string::npos) << r.lines.back();
}

TEST(FanOut, AHundredThousandCordsOnOneOutletClose) {
    // The metro is never started, so no note is sent; the test is that a patch with this many
    // cords is built and still ends with status 0.
    std::string script = "obj src metro 10\n";
    for (int i = 0; i < 100000; ++i) script += "obj n" + std::to_string(i) + " noteout\nconnect src 0 n" + std::to_string(i) + " 0\n";
    auto r = runPatchrun(script, "--print note");
    EXPECT_EQ(r.status, 0) << r.err;
}

}  // namespace
