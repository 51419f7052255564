// Reading a solution from the input form ("SetSol"), row by row of the
// parameter table. The message is indexed once (each symbol with the
// position of its first occurrence), so every name is found at once and the
// cost stays linear in the length of the list.
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <type_traits>
#include <unordered_map>

#include "list_format.h"
#include "numeric.h"
#include "subscale.h"
#include "params.h"
#include "scales.h"

namespace {

// Where each symbol of the message first occurs.
typedef std::unordered_map<const t_symbol *, long> t_symindex;

t_symindex indexSymbols(long argc, const t_atom *argv) {
    t_symindex index;
    index.reserve(static_cast<size_t>(argc > 0 ? argc : 0));
    for (long j = 0; j < argc; j++)
        if (atom_gettype(&argv[j]) == A_SYM) index.emplace(atom_getsym(&argv[j]), j);
    return index;
}

// Position of the row's input name for module i, -1 when the message lacks it.
long findParam(const t_symindex &index, int32_t row, long i) {
    char name[256];
    if (!paramName(row, i, 1, name, sizeof name)) return -1;
    auto found = index.find(gensym(name));
    return found == index.end() ? -1 : found->second;
}

// The atom after the name at j, or null when the name is the last atom.
const t_atom *valueAfter(long j, long argc, const t_atom *argv) {
    if (j < 0 || j + 1 >= argc) return nullptr;
    return &argv[j + 1];
}

template <typename T>
T &fieldOf(void *record, size_t offset) {
    return *reinterpret_cast<T *>(static_cast<char *>(record) + offset);
}

template <typename T>
T *zeroArray(int32_t n) {
    return n > 0 ? static_cast<T *>(calloc(static_cast<size_t>(n), sizeof(T))) : nullptr;
}

// A list of `n` entries, zero-filled, then the values from j + 1 on while
// they are numbers, at most n of them: ints and floats alike, since a host
// may send a whole float as an int (a float in an int list is truncated
// toward zero, as a single int value is read). A symbol ends the run.
// Null when the memory cannot be had.
template <typename T>
T *readList(int32_t n, long j, long argc, const t_atom *argv) {
    T *dst = zeroArray<T>(n);
    if (j < 0 || !dst) return dst;
    for (int32_t k = 0; k < n && j + 1 + k < argc; k++) {
        const t_atom *a = &argv[j + 1 + k];
        if (atom_gettype(a) != A_LONG && atom_gettype(a) != A_FLOAT) break;
        if constexpr (std::is_same_v<T, int32_t>)
            dst[k] = num::clamp_int<int32_t>(atom_getlong(a));
        else
            dst[k] = atom_getfloat(a);
    }
    return dst;
}

// The scale mask, then its catalogue index and shift: kept when they still
// fit the mask, looked up again otherwise.
void readScale(const t_param &p, void *mod, long j, long argc, const t_atom *argv) {
    if (j < 0 || j + 1 >= argc) return;
    int32_t &mask = fieldOf<int32_t>(mod, p.field);
    int32_t &idx = fieldOf<int32_t>(mod, p.idxField);
    int32_t &shift = fieldOf<int32_t>(mod, p.shiftField);
    mask = scaleFromPairs(argc - (j + 1), argv + j + 1);
    if (idx >= 0 && shift >= 0 && scaleFits(&scaleCatalogue, mask, idx, shift)) return;
    findScaleAndPost(mask, &idx, &shift);
}

// One row into its field; returns whether the message named it with a value.
bool readRow(const t_param &p, void *record, long j, long argc, const t_atom *argv) {
    const t_atom *a = valueAfter(j, argc, argv);
    switch (p.kind) {
    case PARAM_INT:
        if (a) fieldOf<int32_t>(record, p.field) = num::clamp_int<int32_t>(atom_getlong(a));
        return a != nullptr;
    case PARAM_LENGTH: {
        // negative counts as 0, and one list never asks for more than MAX_LIST_LEN
        int32_t &n = fieldOf<int32_t>(record, p.field);
        if (a) n = num::clamp_int<int32_t>(atom_getlong(a));
        if (n < 0) n = 0;
        if (n > MAX_LIST_LEN) n = MAX_LIST_LEN;
        return a != nullptr;
    }
    case PARAM_FLOAT:
        if (a) fieldOf<double>(record, p.field) = atom_getfloat(a);
        return a != nullptr;
    case PARAM_LIST: {
        // the length was read before: rows come in table order
        int32_t &n = fieldOf<int32_t>(record, params[p.countRow].field);
        bool made;
        if (p.outType == A_LONG)
            made = (fieldOf<int32_t *>(record, p.field) = readList<int32_t>(n, j, argc, argv)) != nullptr;
        else
            made = (fieldOf<double *>(record, p.field) = readList<double>(n, j, argc, argv)) != nullptr;
        // no memory for the list: it is empty, never a length without entries
        if (!made) n = 0;
        return a != nullptr;
    }
    case PARAM_SCALE:
        readScale(p, record, j, argc, argv);
        return a != nullptr;
    case PARAM_BANG:
        break;
    }
    return false;
}

void readMod(t_modvar *m, long i, const t_symindex &index, long argc, const t_atom *argv) {
    for (int32_t row = 0; row < paramsLen; row++) {
        const t_param &p = params[row];
        if (p.scope != PARAM_MODULE || !p.inName) continue;
        readRow(p, m, findParam(index, row, i), argc, argv);
    }
}

}  // namespace

long findSym(long argc, const t_atom *argv, const char *text) {
    t_symbol *wanted = gensym(text);
    for (long j = 0; j < argc; j++) {
        if (atom_gettype(&argv[j]) == A_SYM && atom_getsym(&argv[j]) == wanted) return j;
    }
    return -1;
}

long findModParam(long argc, const t_atom *argv, const char *fmt, long i) {
    char name[256];
    snprintf(name, sizeof name, fmt, i);
    return findSym(argc, argv, name);
}

void listToMod(t_modvar *m, long i, long argc, const t_atom *argv) {
    readMod(m, i, indexSymbols(argc, argv), argc, argv);
}

void listToSol(t_solution *sol, long argc, const t_atom *argv) {
    const t_symindex index = indexSymbols(argc, argv);
    freeSol(sol);  // keeps varsLen: the list rebuilds that many modules
    sol->vars = zeroArray<t_modvar>(sol->varsLen);
    for (int32_t i = 0; i < sol->varsLen; i++) readMod(&sol->vars[i], i, index, argc, argv);

    for (int32_t row = 0; row < paramsLen; row++) {
        const t_param &p = params[row];
        if (p.scope != PARAM_SOLUTION) continue;
        if (readRow(p, sol, findParam(index, row, 0), argc, argv) && row == PARAM_ROW_RATING)
            object_post(nullptr, "solRating %f", sol->rating);
    }
}

int32_t findCurrent(long argc, const t_atom *argv, int32_t *idx) {
    t_symbol *current = gensym("current");
    for (long j = 0; j + 1 < argc; j++) {
        if (atom_gettype(&argv[j]) == A_SYM && atom_getsym(&argv[j]) == current &&
            atom_gettype(&argv[j + 1]) == A_LONG) {
            *idx = num::clamp_int<int32_t>(atom_getlong(&argv[j + 1]));
            return 1;
        }
    }
    return 0;
}
