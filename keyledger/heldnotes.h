// For each note value, the number of stored pairings whose notes contain it.
// "Does another pairing hold this note?" is then one look-up instead of a
// scan over every stored note, so long pairing lists stay cheap.
#pragma once

#include <cstdint>

#include "ext.h"

typedef struct _heldnotes t_heldnotes;

t_heldnotes *heldnotes_new(void);
void heldnotes_free(t_heldnotes *h);
// The number of stored pairings holding the note (0 when none).
int32_t heldnotes_count(const t_heldnotes *h, t_atom_long note);
// A pairing with these notes enters or leaves the store; a note repeated
// within one pairing counts once.
void heldnotes_enter(t_heldnotes *h, long n, const t_atom *notes);
void heldnotes_leave(t_heldnotes *h, long n, const t_atom *notes);
void heldnotes_clear(t_heldnotes *h);
