// Loading the synthesizer module on demand: FluidSynth and the sixty-odd
// libraries it needs cost a run without --wav nothing.
#include <dlfcn.h>

#include <filesystem>

#include "wav.h"

namespace runner {

std::unique_ptr<Synth> loadSynth(const std::string &soundfont) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    std::string path = ec ? "libpatchrun_wav.so" : (exe.parent_path().parent_path() / "lib" / "libpatchrun_wav.so").string();
    void *module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char *why = ::dlerror();
        throw WavError(std::string("cannot load the synthesizer: ") + (why ? why : path));
    }
    // the module stays loaded for the rest of the run: its code renders
    using Make = Synth *(*)(const std::string *);
    auto make = reinterpret_cast<Make>(::dlsym(module, "patchrun_make_synth"));
    if (!make) throw WavError("cannot load the synthesizer: " + path + " has no patchrun_make_synth");
    return std::unique_ptr<Synth>(make(&soundfont));
}

}  // namespace runner
