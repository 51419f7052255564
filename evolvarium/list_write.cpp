// Writing a solution in the output form ("GetSol"), row by row of the
// parameter table.
#include "list_format.h"
#include "params.h"

namespace {

template <typename T>
const T &fieldOf(const void *record, size_t offset) {
    // T must be the exact type stored at offset, and record the struct the offset was taken from:
    // t_solution for solution rows, t_modvar for module rows.
    return *reinterpret_cast<const T *>(static_cast<const char *>(record) + offset);
}

// The value atoms of one group: what the row's field holds, typed as the
// output form writes it.
void appendValues(t_atomarray *arr, const t_param &p, const void *record) {
    switch (p.kind) {
    case PARAM_INT:
    case PARAM_LENGTH:
        appendLong(arr, fieldOf<int32_t>(record, p.field));
        break;
    case PARAM_FLOAT:
        appendFloat(arr, fieldOf<double>(record, p.field));
        break;
    case PARAM_LIST: {
        // The length is kept in another field of the same record, found through the row that
        // countRow names.
        const int32_t n = fieldOf<int32_t>(record, params[p.countRow].field);
        // outType also tells how the pointer is stored: A_LONG means an int32_t array, anything
        // else a double array.
        if (p.outType == A_LONG)
            appendLongs(arr, fieldOf<int32_t *>(record, p.field), n);
        else
            appendFloats(arr, fieldOf<double *>(record, p.field), n);
        break;
    }
    case PARAM_SCALE: {
        int32_t scaleArrTmp[SCALE_PAIR_ATOMS];
        // scaleToPairs runs first, as an argument: it fills the buffer and returns how many
        // entries appendLongs then takes.
        appendLongs(arr, scaleArrTmp, scaleToPairs(fieldOf<int32_t>(record, p.field), scaleArrTmp));
        break;
    }
    case PARAM_BANG:
        // This kind reads no field; a constant 1 stands as its value.
        appendLong(arr, 1);
        break;
    }
}

void appendGroups(t_atomarray *arr, e_paramscope scope, const void *record, long i) {
    for (int32_t row = 0; row < paramsLen; row++) {
        const t_param &p = params[row];
        if (p.scope != scope) continue;
        char name[256];
        // The 0 selects the one-colon output names; reading passes 1 for the input names.
        paramName(row, i, 0, name, sizeof name);
        appendSym(arr, name);
        appendValues(arr, p, record);
        appendSym(arr, "&");
    }
}

}  // namespace

// Solution groups come first, then the modules in index order, so with varsLen 0 the list ends
// after the solution groups.
void solToList(const t_solution *sol, t_atomarray *arr) {
    appendGroups(arr, PARAM_SOLUTION, sol, 0);
    for (int32_t i = 0; i < sol->varsLen; i++) modToList(&sol->vars[i], i, arr);
}

void modToList(const t_modvar *mod, long i, t_atomarray *arr) { appendGroups(arr, PARAM_MODULE, mod, i); }
