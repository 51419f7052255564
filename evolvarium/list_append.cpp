// Small helpers that append typed atoms to an atom array.
#include <cstdio>
#include <cstdlib>

#include "list_format.h"

void appendFloat(t_atomarray *arr, double f) {
    t_atom a;
    atom_setfloat(&a, f);
    atomarray_appendatom(arr, &a);
}

void appendLong(t_atomarray *arr, t_atom_long n) {
    t_atom a;
    atom_setlong(&a, n);
    atomarray_appendatom(arr, &a);
}

void appendSym(t_atomarray *arr, const char *text) {
    t_atom a;
    // gensym returns one shared symbol per distinct text, so the atom does not depend on the
    // caller's buffer. That is why appendSymFmt may build its name in a local array.
    atom_setsym(&a, gensym(text));
    atomarray_appendatom(arr, &a);
}

void appendSymFmt(t_atomarray *arr, const char *fmt, long i) {
    char name[256];
    // A name longer than 255 characters is cut to fit, since snprintf writes within the buffer and
    // ends it with a zero.
    snprintf(name, sizeof name, fmt, i);
    appendSym(arr, name);
}

void appendFloats(t_atomarray *arr, const double *values, int32_t n) {
    // An empty or null list appends nothing, so its group in the output is a name directly
    // followed by "&".
    if (n <= 0 || !values) return;
    t_atom *atoms = static_cast<t_atom *>(calloc(static_cast<size_t>(n), sizeof(t_atom)));
    for (int32_t j = 0; j < n; j++) atom_setfloat(&atoms[j], values[j]);
    atomarray_appendatoms(arr, n, atoms);
    free(atoms);
}

void appendLongs(t_atomarray *arr, const int32_t *values, int32_t n) {
    if (n <= 0 || !values) return;
    t_atom *atoms = static_cast<t_atom *>(calloc(static_cast<size_t>(n), sizeof(t_atom)));
    for (int32_t j = 0; j < n; j++) atom_setlong(&atoms[j], values[j]);
    atomarray_appendatoms(arr, n, atoms);
    free(atoms);
}
