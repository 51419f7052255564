// The pairing store: Add starts the notes that no stored pairing sounds yet,
// Remove marks released keys and ends the pairings whose keys are all
// released, sending note-offs for the notes that nothing else holds.
//
// Every handler settles the store completely before it sends anything: the
// notes go out depth first, and the chain they set off may come straight
// back into this object with another message.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "keyledger.h"

namespace {

bool isSeparator(const t_atom *a) { return atom_getlong(a) == KEYLEDGER_SEPARATOR; }

// The list as the store keeps it: an exact copy, except that a list without
// a separator (every atom both a key and a note) is kept as keys, separator,
// notes, so that marking its released keys leaves the started notes intact.
t_atom *storedCopy(long argc, const t_atom *argv, int32_t *len) {
    bool separated = false;
    for (long k = 0; k < argc && !separated; ++k) separated = isSeparator(argv + k);
    bool doubled = !separated && argc > 0;
    if (argc > (doubled ? (INT32_MAX - 1) / 2 : INT32_MAX)) return nullptr;  // beyond what a slot can count
    long total = doubled ? 2 * argc + 1 : argc;
    auto *p = static_cast<t_atom *>(std::calloc(static_cast<size_t>(std::max(total, 1L)), sizeof(t_atom)));
    if (!p) return nullptr;
    if (argc > 0) std::memcpy(p, argv, static_cast<size_t>(argc) * sizeof(t_atom));
    if (doubled) {
        atom_setlong(p + argc, KEYLEDGER_SEPARATOR);
        std::memcpy(p + argc + 1, argv, static_cast<size_t>(argc) * sizeof(t_atom));
    }
    *len = static_cast<int32_t>(total);
    return p;
}

// velocity first, through the right outlet, so a receiver's cold inlet is set
// before the note number reaches its hot one
void sendNotes(t_keyledger *x, t_atom_long velocity, const std::vector<t_atom_long> &notes) {
    for (t_atom_long note : notes) {
        outlet_int(x->velocityOutlet, velocity);
        outlet_int(x->noteOutlet, note);
    }
}

// Marks the released keys of pairing i; true when all its keys are released.
bool markReleased(t_keyledger *x, int32_t i, const std::vector<t_atom_long> &released) {
    t_atom *p = x->pairings[i];
    int32_t keysEnd = keyledger_keys_end(p, x->pairingLens[i]);
    bool allReleased = true;
    for (int32_t k = 0; k < keysEnd; ++k) {
        t_atom_long key = atom_getlong(p + k);
        if (key != KEYLEDGER_RELEASED && std::binary_search(released.begin(), released.end(), key)) {
            atom_setlong(p + k, KEYLEDGER_RELEASED);
            key = KEYLEDGER_RELEASED;
        }
        allReleased = allReleased && key == KEYLEDGER_RELEASED;
    }
    return allReleased;
}

// Drops pairing i: later pairings move down a slot, keeping their order.
void dropPairing(t_keyledger *x, int32_t i) {
    std::free(x->pairings[i]);
    int32_t last = x->pairingCount - 1;
    for (int32_t k = i; k < last; ++k) {
        x->pairings[k] = x->pairings[k + 1];
        x->pairingLens[k] = x->pairingLens[k + 1];
    }
    x->pairings[last] = nullptr;
    x->pairingLens[last] = 0;
    x->pairingCount = last;
}

}  // namespace

int32_t keyledger_keys_end(const t_atom *p, int32_t len) {
    int32_t k = 0;
    while (k < len && !isSeparator(p + k)) ++k;
    return k;
}

int32_t keyledger_notes_start(const t_atom *p, int32_t len) {
    int32_t k = len;
    while (k > 0 && !isSeparator(p + k - 1)) --k;
    return k;
}

void keyledger_add(t_keyledger *x, long argc, const t_atom *argv) {
    if (x->pairingCount >= x->pairingCapacity) return;
    int32_t len = 0;
    t_atom *p = storedCopy(argc, argv, &len);
    if (!p) return;
    int32_t notesStart = keyledger_notes_start(p, len);

    // a note that another pairing sounds already is not started again; one
    // repeated within the new list is sent each time
    std::vector<t_atom_long> noteOns;
    for (int32_t k = len - 1; k >= notesStart; --k) {
        t_atom_long note = atom_getlong(p + k);
        if (heldnotes_count(x->heldNotes, note) == 0) noteOns.push_back(note);
    }

    int32_t slot = x->pairingCount;
    std::free(x->pairings[slot]);
    x->pairings[slot] = p;
    x->pairingLens[slot] = len;
    heldnotes_enter(x->heldNotes, len - notesStart, p + notesStart);
    x->pairingCount = slot + 1;

    sendNotes(x, KEYLEDGER_NOTE_ON, noteOns);
}

void keyledger_remove(t_keyledger *x, long argc, const t_atom *argv) {
    if (x->pairingCount == 0) return;
    std::vector<t_atom_long> released;
    released.reserve(static_cast<size_t>(argc));
    for (long k = 0; k < argc; ++k) released.push_back(atom_getlong(argv + k));
    std::sort(released.begin(), released.end());
    released.erase(std::unique(released.begin(), released.end()), released.end());

    // newest first; a pairing that ends leaves the store before the older ones
    // are looked at, so a note shared by several ending pairings is turned off
    // once, by the oldest of them
    std::vector<t_atom_long> noteOffs;
    for (int32_t i = x->pairingCount - 1; i >= 0; --i) {
        if (!markReleased(x, i, released)) continue;
        const t_atom *p = x->pairings[i];
        int32_t len = x->pairingLens[i];
        int32_t notesStart = keyledger_notes_start(p, len);
        for (int32_t k = len - 1; k >= notesStart; --k) {
            t_atom_long note = atom_getlong(p + k);
            // this pairing is one of the holders; any other keeps the note on
            if (heldnotes_count(x->heldNotes, note) <= 1) noteOffs.push_back(note);
        }
        heldnotes_leave(x->heldNotes, len - notesStart, p + notesStart);
        dropPairing(x, i);
    }

    sendNotes(x, KEYLEDGER_NOTE_OFF, noteOffs);
}

void keyledger_clear(t_keyledger *x) {
    x->pairingCount = 0;
    for (int32_t k = 0; k < x->pairingCapacity; ++k) {
        std::free(x->pairings[k]);
        x->pairings[k] = nullptr;
        x->pairingLens[k] = 0;
    }
    heldnotes_clear(x->heldNotes);
}
