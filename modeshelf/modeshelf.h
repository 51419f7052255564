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

// The symbol "list", looked up once when the library is loaded.
extern t_symbol *modeshelf_sym_list;

void *modeshelf_new(t_atom_long arg);
void modeshelf_bang(t_modeshelf *x);
void modeshelf_int(t_modeshelf *x, t_atom_long n);
void modeshelf_assist(t_modeshelf *x, void *box, long direction, long index, char *text);
