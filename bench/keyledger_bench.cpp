// Keyledger with long pairing lists and a busy store: every note-on and
// note-off decision is a look-up, so the cost per note stays flat as the
// lists and the store grow. Runs through a real patch with the output lines
// discarded.
#include <benchmark/benchmark.h>

#include "patch.h"

namespace {

host::Atoms pairing(t_atom_long key, t_atom_long firstNote, long notes) {
    host::Atoms atoms{host::makeLong(key), host::makeLong(-1)};
    for (long k = 0; k < notes; ++k) atoms.push_back(host::makeLong(firstNote + k));
    return atoms;
}

struct Ledger {
    host::Patch p{{PLUGIN_DIR}};
    Ledger() {
        p.onLine([](const std::string &) {});
        p.create("k", "Keyledger");
    }
};

// One pairing of n notes started and ended, against an empty store.
void BM_AddThenRelease(benchmark::State &state) {
    Ledger l;
    const long n = state.range(0);
    host::Atoms add = pairing(1, 0, n);
    for (auto _ : state) {
        l.p.send("k", 1, "list", add);
        l.p.send("k", 0, "int", {host::makeLong(1)});
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_AddThenRelease)->RangeMultiplier(8)->Range(8, 32768);

// The same against 49 stored pairings that hold every one of its notes, so
// that nothing is sent and only the held-elsewhere decisions are measured.
void BM_AddThenReleaseAgainstFullStore(benchmark::State &state) {
    Ledger l;
    const long n = state.range(0);
    for (t_atom_long key = 100; key < 149; ++key) l.p.send("k", 1, "list", pairing(key, 0, n));
    host::Atoms add = pairing(1, 0, n);
    for (auto _ : state) {
        l.p.send("k", 1, "list", add);
        l.p.send("k", 0, "int", {host::makeLong(1)});
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_AddThenReleaseAgainstFullStore)->RangeMultiplier(8)->Range(8, 32768);

// A release list of n keys that matches nothing, over 50 pairings of n keys.
void BM_ReleaseListOverFullStore(benchmark::State &state) {
    Ledger l;
    const long n = state.range(0);
    for (t_atom_long p = 0; p < 50; ++p) {
        host::Atoms atoms;
        for (long k = 0; k < n; ++k) atoms.push_back(host::makeLong(p * n + k));
        atoms.push_back(host::makeLong(-1));
        atoms.push_back(host::makeLong(p));
        l.p.send("k", 1, "list", atoms);
    }
    host::Atoms release;
    for (long k = 0; k < n; ++k) release.push_back(host::makeLong(-1000 - k));
    for (auto _ : state) l.p.send("k", 0, "list", release);
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ReleaseListOverFullStore)->RangeMultiplier(8)->Range(8, 32768);

}  // namespace
