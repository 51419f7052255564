// Modeshelf: sends a scale of the catalogue as a note list, chosen by index.
#pragma once

#include <cstdint>

#include "ext.h"

typedef struct _modeshelf {
    t_object ob;            // host header, always first
    int32_t scaleIdx;       // the selected catalogue entry
    void *octCountOutlet;   // outlet 1 (right): notes per octave
    void *notesOutlet;      // outlet 0 (left): header 0, then the notes
} t_modeshelf;

// output.cpp
// Sends the selected entry: notes per octave out of the right outlet, then
// the scale over ten octaves out of the left, behind a header atom 0.
void modeshelf_output(t_modeshelf *x, t_symbol *selector);
