// The host's overhead side by side with Pure Data, in the same run, on the
// same work: one metro, 10,000 metros, and the plug-in chain Chaoticon ->
// Tonefold -> Pitchwarden driven by a metro (the same plug-in code built as
// Pure Data externals). Each host runs as a process (Pure Data in batch
// mode, which runs its clock as fast as it can); its processor time is read
// from the kernel for a short and a long run of the same patch, and the
// difference, divided by the difference in events, is the cost of one
// event: startup and teardown cancel out. Runs of the two hosts alternate
// and the medians are reported, with patchrun / Pure Data as `ratio`.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

extern char **environ;

namespace {

namespace fs = std::filesystem;

fs::path scratch() {
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("versus-pd-" + std::to_string(::getpid()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

// Processor seconds (user + system) the command took; negative if it failed.
double cpuSeconds(const std::vector<std::string> &argv) {
    std::vector<char *> args;
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    rusage use{};
    if (wait4(pid, &status, 0, &use) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    auto seconds = [](const timeval &t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return seconds(use.ru_utime) + seconds(use.ru_stime);
}

// A workload: the same patch for both hosts, running `ms` of clock time.
struct Workload {
    std::string name;
    std::function<std::string(long ms)> script;  // patchrun
    std::function<std::string(long ms)> pd;      // a Pure Data patch file
    std::function<double(long ms)> events;       // events in a run of ms
};

std::string write(const std::string &file, const std::string &text) {
    const fs::path path = scratch() / file;
    std::ofstream(path) << text;
    return path.string();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

void sideBySide(benchmark::State &state, const Workload &w, long shortMs, long longMs) {
    const std::string tag = w.name;
    const std::string shortScript = write(tag + "-short.patch", w.script(shortMs));
    const std::string longScript = write(tag + "-long.patch", w.script(longMs));
    const std::string shortPd = write(tag + "-short.pd", w.pd(shortMs));
    const std::string longPd = write(tag + "-long.pd", w.pd(longMs));
    const double events = w.events(longMs) - w.events(shortMs);
    auto patchrun = [](const std::string &script) {
        return cpuSeconds({PATCHRUN_BIN, "--print", "note", script});
    };
    auto pd = [](const std::string &patch) {
        return cpuSeconds({"pd", "-nogui", "-noaudio", "-nomidi", "-batch", "-noprefs", "-path", PD_DIR, "-open", patch});
    };
    std::vector<double> ours, theirs;
    for (auto _ : state) {
        for (int rep = 0; rep < 5; ++rep) {
            const double a = patchrun(longScript) - patchrun(shortScript);
            const double b = pd(longPd) - pd(shortPd);
            if (a < -0.5 || b < -0.5) {
                state.SkipWithError("a host failed to run the workload");
                return;
            }
            ours.push_back(a / events);
            theirs.push_back(b / events);
        }
    }
    const double o = median(ours), t = median(theirs);
    state.counters["patchrun_ns_per_event"] = o * 1e9;
    state.counters["pd_ns_per_event"] = t * 1e9;
    state.counters["ratio"] = o / t;
}

// Pure Data: a loadbang that starts `body` and a delay that quits after ms.
std::string pdPatch(long ms, const std::string &objects, const std::string &connects) {
    std::string p = "#N canvas 0 0 600 400 10;\n#X obj 10 10 loadbang;\n";
    p += "#X obj 300 10 delay " + std::to_string(ms) + ";\n#X msg 300 40 \\; pd quit;\n";
    p += objects;
    p += "#X connect 0 0 1 0;\n#X connect 1 0 2 0;\n" + connects;
    return p;
}

Workload oneMetro() {
    return {"one-metro",
            [](long ms) { return "obj m metro 1\nsend m 0 bang\nwait " + std::to_string(ms) + "\n"; },
            [](long ms) { return pdPatch(ms, "#X obj 10 40 metro 1;\n", "#X connect 0 0 3 0;\n"); },
            [](long ms) { return static_cast<double>(ms); }};
}

Workload manyMetros(int n) {
    return {"metros-" + std::to_string(n),
            [n](long ms) {
                std::string s;
                for (int i = 0; i < n; ++i) s += "obj m" + std::to_string(i) + " metro 1\n";
                for (int i = 0; i < n; ++i) s += "send m" + std::to_string(i) + " 0 bang\n";
                return s + "wait " + std::to_string(ms) + "\n";
            },
            [n](long ms) {
                std::string objects, connects;
                for (int i = 0; i < n; ++i) {
                    objects += "#X obj 10 40 metro 1;\n";
                    connects += "#X connect 0 0 " + std::to_string(3 + i) + " 0;\n";
                }
                return pdPatch(ms, objects, connects);
            },
            [n](long ms) { return static_cast<double>(ms) * n; }};
}

// Every millisecond the metro bangs the Chaoticon, whose two-value pattern
// Tonefold fits onto a held C major triad; the two notes reach Pitchwarden
// as one pitch/velocity pair.
Workload pluginChain() {
    return {"plugin-chain",
            [](long ms) {
                return "obj m metro 1\nobj pat Chaoticon\nobj fit Tonefold\nobj pw Pitchwarden\n"
                       "connect m 0 pat 0\nconnect pat 0 fit 0\nconnect fit 0 pw 0\n"
                       "send fit 1 list 60 64 67\nsend pat 0 int 2\nsend pat 7 list 0.0\nsend pat 8 list 0\n"
                       "send m 0 bang\nwait " +
                       std::to_string(ms) + "\n";
            },
            [](long ms) {
                // 3 metro, 4 Chaoticon, 5 Tonefold, 6 Pitchwarden, then the
                // setup messages in the order the script sends them
                const std::string objects =
                    "#X obj 10 40 metro 1;\n#X obj 10 70 Chaoticon;\n#X obj 10 100 Tonefold;\n"
                    "#X obj 10 130 Pitchwarden;\n#X msg 100 40 60 64 67;\n#X msg 100 70 2;\n"
                    "#X msg 100 100 list 0;\n#X msg 100 130 list 0;\n#X obj 200 10 t b b b b b;\n";
                const std::string connects =
                    "#X connect 3 0 4 0;\n#X connect 4 0 5 0;\n#X connect 5 0 6 0;\n"
                    "#X connect 7 0 5 1;\n#X connect 8 0 4 0;\n#X connect 9 0 4 7;\n#X connect 10 0 4 8;\n"
                    "#X connect 0 0 11 0;\n#X connect 11 0 3 0;\n#X connect 11 1 10 0;\n#X connect 11 2 9 0;\n"
                    "#X connect 11 3 8 0;\n#X connect 11 4 7 0;\n";
                return pdPatch(ms, objects, connects);
            },
            [](long ms) { return static_cast<double>(ms); }};
}

void BM_OneMetro(benchmark::State &state) { sideBySide(state, oneMetro(), 1000000, 11000000); }
BENCHMARK(BM_OneMetro)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_TenThousandMetros(benchmark::State &state) { sideBySide(state, manyMetros(10000), 5, 25); }
BENCHMARK(BM_TenThousandMetros)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PluginChain(benchmark::State &state) { sideBySide(state, pluginChain(), 10000, 110000); }
BENCHMARK(BM_PluginChain)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
