// Keyledger: remembers which notes sound because of which held keys, sends a
// note-on when a pairing starts a note that was silent and a note-off when
// the last pairing holding a note ends. Each note leaves as its velocity
// (right outlet) followed by its note number (left outlet).
#pragma once

#include <cstdint>

#include "ext.h"
#include "heldnotes.h"

// In a pairing list: keys before the first separator, notes after the last.
inline constexpr t_atom_long KEYLEDGER_SEPARATOR = -1;
// What a released key atom is overwritten with in the stored copy.
inline constexpr t_atom_long KEYLEDGER_RELEASED = -2;
inline constexpr int32_t KEYLEDGER_SLOTS = 50;
inline constexpr t_atom_long KEYLEDGER_NOTE_ON = 127;
inline constexpr t_atom_long KEYLEDGER_NOTE_OFF = 0;

typedef struct _keyledger {
    t_object ob;               // host header, always first
    long inletNum;             // written by the proxies before each message
    void *resetProxy;          // inlet 2
    void *addProxy;            // inlet 1
    void *velocityOutlet;      // outlet 1 (right)
    void *noteOutlet;          // outlet 0 (left)
    t_atom **pairings;         // owned copies, oldest first; empty slots are null
    int32_t pairingCount;      // pairings occupy slots 0 .. pairingCount - 1
    int32_t *pairingLens;      // atom count of each slot
    int32_t pairingCapacity;   // fixed at creation
    int32_t resetPending;      // empty the store before the next list
    t_heldnotes *heldNotes;    // how many stored pairings hold each note
} t_keyledger;

// pairings.cpp: the store
void keyledger_add(t_keyledger *x, long argc, const t_atom *argv);
void keyledger_remove(t_keyledger *x, long argc, const t_atom *argv);
void keyledger_clear(t_keyledger *x);
// The stored form's key range [0, keysEnd) and note range [notesStart, len).
int32_t keyledger_keys_end(const t_atom *p, int32_t len);
int32_t keyledger_notes_start(const t_atom *p, int32_t len);
