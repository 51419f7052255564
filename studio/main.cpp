// studio: breeding by ear in the browser. Serves a local page that plays
// every candidate of a generation, takes the listener's ratings and breeds
// the next generation, keeping the whole session in a file as it goes.
#include <signal.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>

#include "server.h"
#include "studio.h"

namespace fs = std::filesystem;

namespace {

// Goes up two levels from the running program and into plugins: /x/build/bin/studio gives
// /x/build/plugins. When the link cannot be read, the relative name is used, so the folder then
// depends on where the program was started.
std::string defaultPluginDir() {
    std::error_code ec;
    auto exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? "plugins" : (exe.parent_path().parent_path() / "plugins").string();
}

// What a signal stops: the server once it listens, or at once if it comes
// before.
class StopSwitch {
public:
    void flip(int sig) {
        std::function<void()> stop;
        {
            std::lock_guard lock(m_);
            sig_ = sig;
            stop = stop_;
        }
        if (stop) stop();
    }
    void arm(std::function<void()> stop) {
        bool now;
        {
            std::lock_guard lock(m_);
            stop_ = stop;
            now = sig_ != 0;
        }
        if (now) stop();
    }
    int signal() {
        std::lock_guard lock(m_);
        return sig_;
    }

private:
    std::mutex m_;
    int sig_ = 0;
    std::function<void()> stop_;
};

// Render folders of studios that are no longer running (killed before they
// could clean up): a folder a process, named by its number.
void removeDeadCaches(const fs::path &temp) {
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(temp, ec)) {
        const std::string name = e.path().filename().string();
        if (!name.starts_with("studio-") || !e.is_directory(ec)) continue;
        char *end = nullptr;
        long pid = std::strtol(name.c_str() + 7, &end, 10);
        if (!end || *end || pid <= 0 || pid == ::getpid()) continue;
        if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) fs::remove_all(e.path(), ec);
    }
}

// Decides only whether main prints its warning; it never stops the server from listening.
bool loopback(const std::string &host) {
    return host == "127.0.0.1" || host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

}  // namespace

int main(int argc, char **argv) {
    CLI::App app{"studio: breed by ear in the browser. Serves a page on this machine that plays each candidate,\n"
                 "takes your ratings (0-5) and breeds the next generation; the session is saved after every change."};
    std::string patch, session = "studio-session.json", soundfont;
    studio::ServerOptions server;
    std::vector<std::string> plugins;
    std::optional<int64_t> seed;
    int bars = 4, modules = 6;
    std::string key = "C major";
    app.add_option("PATCH", patch, "a studio patch of your own (docs/studio.md: the boxes it needs); default: the built-in one");
    app.add_option("--session", session, "the session file: resumed when it exists, written after every change")
        ->check([](const std::string &s) { return s.empty() ? std::string("the value is empty") : std::string(); });
    app.add_option("--host", server.host, "address to listen on (default 127.0.0.1: this machine only)");
    app.add_option("--port", server.port, "port to listen on")->check(CLI::Range(1, 65535));
    app.add_option("--seed", seed, "the breeding's seed (a new session; default: the clock)")
        ->check([](const std::string &v) {
            try {
                size_t used = 0;
                long long n = std::stoll(v, &used);
                if (used == v.size() && n >= 0 && n <= UINT32_MAX) return std::string();
            } catch (const std::exception &) {
            }
            return std::string("the seed must be a whole number from 0 to 4294967295, not ") + v;
        });
    app.add_option("--bars", bars, "bars each candidate plays (default 4)")->check(CLI::Range(1, 64));
    app.add_option("--modules", modules, "modules switched on in a new session")->check(CLI::Range(1, 12));
    app.add_option("--key", key, "the key a new session breeds in (\"C major\", \"A minor\" ...; \"every\": every scale)")
        ->check([](const std::string &k) {
            return studio::validKey(k) ? std::string() : "no such key: " + k + " (a tonic C ... B and major or minor, or every)";
        });
    app.add_option("--plugins", plugins, "where the plug-ins are (default: build/plugins beside the program)");
    app.add_option("--soundfont", soundfont, "the General MIDI soundfont to play with");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        // --help and --version are not errors; anything else is a usage error
        return app.exit(e) == 0 ? 0 : 2;
    }

    studio::Options o;
    o.pluginDirs = plugins.empty() ? std::vector<std::string>{defaultPluginDir()} : plugins;
    o.sessionPath = session;
    o.soundfont = soundfont;
    o.bars = bars;
    o.modules = modules;
    o.key = key;
    o.seed = seed ? static_cast<uint32_t>(*seed)
                  : static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::system_clock::now().time_since_epoch())
                                              .count());
    // a synthesizer a core, up to one a candidate: a generation sounds at once
    o.workers = studio::defaultWorkers();
    if (patch.empty()) {
        o.patchText = studio::builtinPatch();
        o.patchName = "built-in studio patch";
    } else {
        std::ifstream in(patch);
        if (!in) {
            std::fprintf(stderr, "studio: cannot read patch %s: %s\n", patch.c_str(), std::strerror(errno));
            return 1;
        }
        std::stringstream ss;
        ss << in.rdbuf();
        o.patchText = ss.str();
        o.patchName = patch;
    }
    std::error_code ec;
    const fs::path temp = fs::temp_directory_path(ec);
    removeDeadCaches(temp);
    o.cacheDir = (temp / ("studio-" + std::to_string(::getpid()))).string();
    // the newest generation's sounds, kept beside the session for the next start
    if (!o.sessionPath.empty()) {
        const fs::path s(o.sessionPath);
        o.keptDir = (s.parent_path() / ("." + s.filename().string() + ".sounds")).string();
    }
    o.holder = "studio process " + std::to_string(::getpid()) + ", http://" + server.host + ":" + std::to_string(server.port) + "/";
    // Ctrl-C and SIGTERM stop the server; the session is saved as it goes
    // and the renders are removed on the way out
    sigset_t stopping;
    sigemptyset(&stopping);
    sigaddset(&stopping, SIGINT);
    sigaddset(&stopping, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopping, nullptr);
    static StopSwitch stopSwitch;  // outlives main for a signal that comes late
    std::thread([stopping] {
        int sig = 0;
        if (sigwait(&stopping, &sig) == 0) stopSwitch.flip(sig);
    }).detach();
    server.started = [](std::function<void()> stop) { stopSwitch.arm(std::move(stop)); };
    if (!loopback(server.host))
        std::fprintf(stderr, "studio: warning: listening on %s, not this machine's loopback: other machines can reach the page\n",
                     server.host.c_str());
    int status = 0;
    try {
        studio::Studio s(o);
        std::string why = studio::serve(s, server);
        if (!why.empty()) {
            std::fprintf(stderr, "studio: %s\n", why.c_str());
            status = 1;
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "studio: %s\n", e.what());
        status = 1;
    }
    fs::remove_all(o.cacheDir, ec);
    if (int sig = stopSwitch.signal()) {
        std::fprintf(stderr, "studio: stopped (the session is saved)\n");
        return 128 + sig;
    }
    return status;
}
