// The per-note tally of the pairings in the store.
#include "heldnotes.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

// Counts, for each note value, the pairings that contain it; entering and leaving both go through
// distinctNotes, so a pairing must leave with the notes it entered with.
struct _heldnotes {
    std::unordered_map<t_atom_long, int32_t> holders;
};

namespace {

std::vector<t_atom_long> distinctNotes(long n, const t_atom *notes) {
    std::vector<t_atom_long> values;
    if (n <= 0 || !notes) return values;
    values.reserve(static_cast<size_t>(n));
    for (long k = 0; k < n; ++k) values.push_back(atom_getlong(notes + k));
    // std::unique drops only adjacent equals, hence the sort: 60, 64, 60 becomes 60, 64.
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    return values;
}

}  // namespace

t_heldnotes *heldnotes_new(void) { return new _heldnotes; }

void heldnotes_free(t_heldnotes *h) { delete h; }

int32_t heldnotes_count(const t_heldnotes *h, t_atom_long note) {
    auto it = h->holders.find(note);
    return it == h->holders.end() ? 0 : it->second;
}

void heldnotes_enter(t_heldnotes *h, long n, const t_atom *notes) {
    // A missing note starts at 0, so its first holder makes it 1.
    for (t_atom_long v : distinctNotes(n, notes)) ++h->holders[v];
}

void heldnotes_leave(t_heldnotes *h, long n, const t_atom *notes) {
    for (t_atom_long v : distinctNotes(n, notes)) {
        auto it = h->holders.find(v);
        if (it == h->holders.end()) continue;
        // Two holders drop to 1 and the entry stays; at 0 it goes, so the map keeps only held
        // notes.
        if (--it->second <= 0) h->holders.erase(it);
    }
}

void heldnotes_clear(t_heldnotes *h) { h->holders.clear(); }
