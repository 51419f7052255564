// patchrun: loads the plug-ins as shared libraries, builds the patch that a
// script describes and prints every event, one line each.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "demo.h"
#include "lines.h"
#include "output.h"
#include "outputs.h"
#include "patch.h"
#include "wav.h"
#include "script.h"

namespace fs = std::filesystem;

namespace {

constexpr const char *kVersion = "patchrun 0.1.0";
constexpr const char *kStdinName = "<stdin>";

// build/bin/patchrun -> build/plugins
std::string defaultPluginDir() {
    std::error_code ec;
    auto exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return "plugins";
    return (exe.parent_path().parent_path() / "plugins").string();
}

// Prints a message for standard error, after the lines printed so far.
int report(int status, const std::string &line) {
    try {
        runner::lines::flush();
    } catch (const runner::StdoutError &) {
        // the message still goes out
    }
    std::fprintf(stderr, "%s\n", line.c_str());
    return status;
}

int fail(int status, const std::string &message) { return report(status, "patchrun: " + message); }

// SIGINT and SIGTERM end the run at once: the lines printed stay printed,
// no output file is made or changed, no temporary file is left.
extern "C" void endOnSignal(int sig) {
    runner::lines::flushFromSignal();
    runner::removeTemporaryFiles();
    ::_exit(128 + sig);
}

void handleSignals() {
    struct sigaction sa{};
    sa.sa_handler = endOnSignal;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
    // a reader that went away is a write that failed, not a silent death
    ::signal(SIGPIPE, SIG_IGN);
}

bool fdOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

// An option whose value is empty ("--midi=", "--midi ''") is a usage error:
// the next argument is never taken in its place.
std::optional<std::string> emptyOptionValue(int argc, char **argv) {
    static const char *const valued[] = {"--midi", "--wav", "--soundfont", "--seed", "--plugins", "--print"};
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--") break;
        for (const char *opt : valued) {
            std::string_view name = opt;
            if (arg == std::string(name) + "=" || (arg == name && i + 1 < argc && argv[i + 1][0] == '\0'))
                return std::string(name);
        }
    }
    return std::nullopt;
}

// The event kinds --print may choose; `error` lines are always printed.
const std::set<std::string> kKinds{"post", "out", "assist", "note", "program", "ctl"};

// Prints the lines whose kind (their first word) is chosen.
class Printer {
public:
    explicit Printer(const std::vector<std::string> &kinds) : all_(kinds.empty()), kinds_(kinds.begin(), kinds.end()) {}
    void operator()(const std::string &text) const {
        if (!all_) {
            std::string_view kind = std::string_view(text).substr(0, text.find(' '));
            if (kind != "error" && !kinds_.count(kind)) return;
        }
        runner::lines::put(text);
    }

private:
    bool all_;
    std::set<std::string, std::less<>> kinds_;
};

// Whether writing `output` would overwrite the script: the same file by any
// path (a link, another spelling), or standard input's file for `-`.
bool isScript(const std::string &output, const std::string &script) {
    std::error_code ec;
    if (script == "-") {
        struct stat in{}, out{};
        return ::fstat(0, &in) == 0 && S_ISREG(in.st_mode) && ::stat(output.c_str(), &out) == 0 &&
               in.st_dev == out.st_dev && in.st_ino == out.st_ino;
    }
    if (fs::exists(output, ec) && fs::exists(script, ec)) return fs::equivalent(output, script, ec);
    auto a = fs::weakly_canonical(fs::absolute(output, ec), ec);
    if (ec) return false;
    auto b = fs::weakly_canonical(fs::absolute(script, ec), ec);
    return !ec && a == b;
}

}  // namespace

int main(int argc, char **argv) {
    // A closed standard stream must not lend its number to a file opened
    // later (the MIDI file would take the printed lines): each gets
    // /dev/null. A closed standard output is a run that cannot print.
    bool stdinOpen = fdOpen(0);
    bool stdoutOpen = fdOpen(1);
    for (int fd : {0, 1, 2}) {
        if (fdOpen(fd)) continue;
        int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (null >= 0 && null != fd) {
            ::dup2(null, fd);
            ::close(null);
        }
    }
    if (!stdoutOpen) return fail(1, std::string("cannot write standard output: ") + std::strerror(EBADF));
    handleSignals();

    CLI::App app{"patchrun: the headless host. Loads the plug-ins, builds the patch a script\n"
                 "describes and prints every event (post, out, error, assist, note, program, ctl), one a line.\n"
                 "With no SCRIPT it runs the built-in demo patch."};
    std::string scriptPath;
    std::optional<int64_t> seed;
    std::vector<std::string> pluginDirs;
    bool debug = false;
    std::string midiPath, wavPath, soundfont;
    std::vector<std::string> printKinds;
    app.add_option("SCRIPT", scriptPath, "script file, or - for standard input");
    app.add_option("--seed", seed, "the host's tick count: every random seeding is repeatable")
        ->check(CLI::Range(int64_t{0}, int64_t{UINT32_MAX}));
    app.add_option("--plugins", pluginDirs, "where plug-ins are looked up (repeatable, searched in order)")
        ->allow_extra_args(false);
    app.add_flag("--debug", debug, "send the libraries' debugger output to standard error");
    app.add_option("--midi", midiPath, "write the notes that reach noteout to a Standard MIDI File");
    app.add_option("--wav", wavPath, "render the notes that reach noteout to a WAV file (44,100 Hz, 16-bit, stereo)");
    std::optional<double> loudness;
    app.add_option("--loudness", loudness, "bring the --wav sound to this integrated loudness in LUFS (EBU R128; -16 is "
                                           "a player's level), its true peak at most -1 dBFS; default: as played")
        ->check(CLI::Range(runner::kMinLoudness, runner::kMaxLoudness));
    app.add_option("--soundfont", soundfont, "the General MIDI soundfont --wav plays with (default: the system's small one)");
    app.add_option("--print", printKinds, "print only these kinds of line: a comma-separated list of post,out,assist,note,program,ctl "
                                          "(error lines are always printed)")
        ->delimiter(',')
        ->allow_extra_args(false)
        ->check(CLI::IsMember(kKinds));
    app.set_version_flag("--version", kVersion);
    try {
        if (auto option = emptyOptionValue(argc, argv)) throw CLI::ValidationError(*option, "the value is empty");
        app.parse(argc, argv);
        for (const auto &[option, path] : {std::pair{"--midi", &midiPath}, std::pair{"--wav", &wavPath}}) {
            if (!path->empty() && !scriptPath.empty() && isScript(*path, scriptPath))
                throw CLI::ValidationError(option, *path + " is the script itself");
        }
        if (loudness && wavPath.empty()) throw CLI::ValidationError("--loudness", "it sets the level of --wav: give --wav FILE too");
        struct stat st{};
        bool midiRegular = ::stat(midiPath.c_str(), &st) != 0 || S_ISREG(st.st_mode);
        if (!midiPath.empty() && !wavPath.empty() && midiRegular && isScript(midiPath, wavPath))
            throw CLI::ValidationError("--wav", "--midi and --wav name the same file");
    } catch (const CLI::ParseError &e) {
        int rc = app.exit(e);
        return rc == 0 ? 0 : 2;
    }
    if (printKinds.empty() && app.count("--print")) return fail(2, "--print: name at least one kind");

    if (pluginDirs.empty()) pluginDirs.push_back(defaultPluginDir());

    // the script: a file, standard input, or the built-in demo
    std::optional<runner::ScriptSource> source;
    int scriptFd = -1;
    struct CloseFd {
        int &fd;
        ~CloseFd() {
            if (fd >= 0) ::close(fd);
        }
    } closeScript{scriptFd};
    if (scriptPath.empty()) {
        source.emplace(runner::demoScript(), "demo");
        if (!seed) seed = runner::kDemoSeed;
    } else if (scriptPath == "-") {
        if (!stdinOpen) return fail(1, std::string("cannot read script ") + kStdinName + ": " + std::strerror(EBADF));
        source.emplace(0, kStdinName);
    } else {
        scriptFd = ::open(scriptPath.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st{};
        if (scriptFd < 0) return fail(1, "cannot read script " + scriptPath + ": " + std::strerror(errno));
        if (::fstat(scriptFd, &st) == 0 && S_ISDIR(st.st_mode))
            return fail(1, "cannot read script " + scriptPath + ": " + std::strerror(EISDIR));
        source.emplace(scriptFd, scriptPath);
    }

    // the output files and the soundfont are made ready first, so that what
    // cannot work fails before the run
    runner::Outputs outputs;
    try {
        if (!midiPath.empty()) outputs.add(runner::midiOutput(midiPath));
        if (!wavPath.empty()) outputs.add(runner::wavOutput(wavPath, soundfont, loudness));
    } catch (const std::runtime_error &e) {
        return fail(1, e.what());
    }

    host::Patch::setTicks(seed ? std::optional<uint32_t>(static_cast<uint32_t>(*seed)) : std::nullopt);
    if (debug) host::Patch::setDebugOutput([](const char *text) { std::fputs(text, stderr); });

    int status = 0;
    {
        host::Patch patch(pluginDirs);
        patch.onLine(Printer(printKinds));
        patch.outLines(printKinds.empty() || std::find(printKinds.begin(), printKinds.end(), "out") != printKinds.end());
        patch.recordEvents(!outputs.empty());
        // a driver on standard input sees each answer before its next statement
        // a standard output that stopped taking lines stops the run here,
        // between statements
        std::function<void()> afterStatement = [] {
            if (runner::lines::failed()) runner::lines::flush();
        };
        if (scriptPath == "-") afterStatement = [] { runner::lines::flush(); };
        try {
            runner::runScript(patch, *source, afterStatement);
            patch.close();
            // what cannot be printed fails the run before any file is touched
            runner::lines::flush();
        } catch (const runner::ScriptError &e) {
            status = fail(e.failure() ? 1 : 2, e.what());
        } catch (const runner::ReadError &e) {
            status = fail(1, e.what());
        } catch (const runner::RunFailure &e) {
            status = report(1, e.what());
        } catch (const runner::StdoutError &e) {
            status = fail(1, e.what());
        }
        if (status != 0) {
            // the run stops here: boxes are cleaned up without further output
            patch.onLine([](const std::string &) {});
            patch.close();
        }
        if (status == 0 && !outputs.empty()) {
            try {
                outputs.write(patch.events(), patch.now());
            } catch (const runner::OutputError &e) {
                status = fail(1, e.what());
            }
        }
    }
    try {
        runner::lines::flush();
    } catch (const runner::StdoutError &e) {
        if (status == 0) return fail(1, e.what());
    }
    return status;
}
