// patchrun: loads the plug-ins as shared libraries, builds the patch that a
// script describes and prints every event, one line each.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "demo.h"
#include "midi.h"
#include "numeric.h"
#include "patch.h"
#include "script.h"

namespace {

constexpr const char *kVersion = "patchrun 0.1.0";

// build/bin/patchrun -> build/plugins
std::string defaultPluginDir() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return "plugins";
    return (exe.parent_path().parent_path() / "plugins").string();
}

void printLine(const std::string &text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
}

int fail(int status, const std::string &message) {
    std::fflush(stdout);
    std::fprintf(stderr, "patchrun: %s\n", message.c_str());
    return status;
}

}  // namespace

int main(int argc, char **argv) {
    CLI::App app{"patchrun: the headless host. Loads the plug-ins, builds the patch a script\n"
                 "describes and prints every event (post, out, error, assist, note), one a line.\n"
                 "With no SCRIPT it runs the built-in demo patch."};
    std::string scriptPath;
    std::optional<int64_t> seed;
    std::vector<std::string> pluginDirs;
    bool debug = false;
    std::string midiPath;
    app.add_option("SCRIPT", scriptPath, "script file, or - for standard input");
    app.add_option("--seed", seed, "the host's tick count: every random seeding is repeatable")
        ->check(CLI::Range(int64_t{0}, int64_t{UINT32_MAX}));
    app.add_option("--plugins", pluginDirs, "where plug-ins are looked up (repeatable, searched in order)")
        ->allow_extra_args(false);
    app.add_flag("--debug", debug, "send the libraries' debugger output to standard error");
    app.add_option("--midi", midiPath, "write the notes that reach noteout to a Standard MIDI File");
    app.set_version_flag("--version", kVersion);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        int rc = app.exit(e);
        return rc == 0 ? 0 : 2;
    }

    if (pluginDirs.empty()) pluginDirs.push_back(defaultPluginDir());

    // the script: a file, standard input, or the built-in demo
    std::string name;
    std::unique_ptr<std::istream> in;
    if (scriptPath.empty()) {
        name = "demo";
        in = std::make_unique<std::istringstream>(runner::demoScript());
        if (!seed) seed = runner::kDemoSeed;
    } else if (scriptPath == "-") {
        name = "<stdin>";
    } else {
        auto file = std::make_unique<std::ifstream>(scriptPath);
        if (!*file) return fail(1, "cannot read script " + scriptPath);
        name = scriptPath;
        in = std::move(file);
    }
    std::istream &script = in ? *in : std::cin;

    // open the MIDI file first, so an unwritable path fails before the run
    std::ofstream midi;
    if (!midiPath.empty()) {
        midi.open(midiPath, std::ios::binary | std::ios::trunc);
        if (!midi) return fail(1, "cannot write MIDI file " + midiPath);
    }

    host::Patch::setTicks(seed ? std::optional<uint32_t>(static_cast<uint32_t>(*seed)) : std::nullopt);
    if (debug) host::Patch::setDebugOutput([](const char *text) { std::fputs(text, stderr); });

    int status = 0;
    {
        host::Patch patch(pluginDirs);
        patch.onLine(printLine);
        patch.recordEvents(midi.is_open());
        try {
            runner::runScript(patch, script, name);
            patch.close();
        } catch (const runner::ScriptError &e) {
            status = fail(e.failure() ? 1 : 2, e.what());
            // the run stops here: boxes are cleaned up without further output
            patch.onLine([](const std::string &) {});
            patch.close();
        }
        if (status == 0 && midi.is_open()) {
            std::vector<host::Note> notes;
            for (const auto &e : patch.events())
                if (e.kind == host::MidiEvent::Kind::Note)
                    notes.push_back({num::trunc_sat<int64_t>(e.time), e.value, e.velocity});
            auto bytes = runner::midiFile(notes, num::trunc_sat<int64_t>(patch.now()));
            midi.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
            midi.close();
            if (!midi) status = fail(1, "cannot write MIDI file " + midiPath);
        }
    }
    if (std::fflush(stdout) != 0 && status == 0) return fail(1, "cannot write standard output");
    return status;
}
