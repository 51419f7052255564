// Pitchwarden's pair rule through a real patch, output lines discarded:
// a note-on that passes and a note-off that is held back or passes.
#include <benchmark/benchmark.h>

#include "patch.h"

namespace {

void BM_NoteOnAndOff(benchmark::State &state) {
    host::Patch p({PLUGIN_DIR});
    p.onLine([](const std::string &) {});
    p.create("p", "Pitchwarden");
    host::Atoms on{host::makeLong(60), host::makeLong(100)};
    host::Atoms off{host::makeLong(60), host::makeLong(0)};
    for (auto _ : state) {
        p.send("p", 0, "list", on);
        p.send("p", 0, "list", off);
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_NoteOnAndOff);

}  // namespace
