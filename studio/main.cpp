// studio: breeding by ear in the browser. Serves a local page that plays
// every candidate of a generation, takes the listener's ratings and breeds
// the next generation, keeping the whole session in a file as it goes.
#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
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
    // Optional, so that an explicit --seed 0 differs from no seed at all.
    std::optional<uint32_t> seed;
    int bars = 8, modules = 6;
    app.add_option("PATCH", patch, "a studio patch of your own (docs/studio.md: the boxes it needs); default: the built-in one");
    // An empty path is refused here because Studio takes one to mean that nothing is to be saved.
    app.add_option("--session", session, "the session file: resumed when it exists, written after every change")
        ->check([](const std::string &s) { return s.empty() ? std::string("the value is empty") : std::string(); });
    app.add_option("--host", server.host, "address to listen on (default 127.0.0.1: this machine only)");
    app.add_option("--port", server.port, "port to listen on")->check(CLI::Range(1, 65535));
    app.add_option("--seed", seed, "the breeding's seed (a new session; default: the clock)");
    app.add_option("--bars", bars, "bars each candidate plays")->check(CLI::Range(1, 64));
    app.add_option("--modules", modules, "modules switched on in a new session")->check(CLI::Range(1, 12));
    app.add_option("--plugins", plugins, "where the plug-ins are (default: build/plugins beside the program)");
    app.add_option("--soundfont", soundfont, "the General MIDI soundfont to play with");
    CLI11_PARSE(app, argc, argv);

    studio::Options o;
    o.pluginDirs = plugins.empty() ? std::vector<std::string>{defaultPluginDir()} : plugins;
    o.sessionPath = session;
    o.soundfont = soundfont;
    o.bars = bars;
    o.modules = modules;
    // The clock's milliseconds are cut to their low 32 bits, so the default seed wraps round about
    // every 49.7 days. A resumed session replaces this value with the seed in its file.
    o.seed = seed ? *seed
                  : static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::system_clock::now().time_since_epoch())
                                              .count());
    // hardware_concurrency may return 0 when the count is unknown, hence the lower bound: 0 gives
    // 1 worker, 2 gives 2, 16 gives 4.
    o.workers = static_cast<int>(std::max(1u, std::min(4u, std::thread::hardware_concurrency())));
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
    // The process id keeps studios running side by side apart, since the WAV names inside the
    // folder depend only on generation and candidate numbers.
    o.cacheDir = (fs::temp_directory_path(ec) / ("studio-" + std::to_string(::getpid()))).string();
    if (!loopback(server.host))
        std::fprintf(stderr, "studio: warning: listening on %s, not this machine's loopback: other machines can reach the page\n",
                     server.host.c_str());
    int status = 0;
    try {
        // The constructor returns only once a first generation exists and the patch has rendered
        // once; a failure there arrives as an exception. The try block also bounds the studio's
        // life: its threads are joined before the cache folder goes.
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
    // Must come after the studio is destroyed, or a worker could still be writing a WAV here.
    // Passing ec makes a failed removal silent, so the exit status stands.
    fs::remove_all(o.cacheDir, ec);
    return status;
}
