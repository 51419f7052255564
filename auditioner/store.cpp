// The stored solution: a list in the output form read group by group, and
// single parameters set by name. Every group is checked against its row of
// the parameter table before it is kept, and a list is kept only as far as it
// parses, so no input can make the Auditioner hold values that "SetSol" would
// read differently, and the work stays linear in the list.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "auditioner.h"
#include "numeric.h"

namespace {

enum { FORM_OUTPUT = 0, FORM_INPUT = 1 };

// The length that the list row `row` of module `module` must have, or -1
// when its length row is not stored (then any length up to MAX_LIST_LEN).
long expectedCount(t_auditioner *x, const t_param &p, int32_t module) {
    const t_audgroup *g = auditioner_findGroup(x, p.countRow, module);
    if (!g || g->valuesLen != 1) return -1;
    // as "SetSol" takes a length: negative counts as 0, at most MAX_LIST_LEN
    const t_atom_long n = atom_getlong(&g->values[0]);
    return n < 0 ? 0 : n > MAX_LIST_LEN ? MAX_LIST_LEN : static_cast<long>(n);
}

const char *typeWord(long type, bool plural) {
    if (type == A_LONG) return plural ? "integers" : "integer";
    return plural ? "floats" : "float";
}

// Whether an atom may stand for a value of `type`: both forms take an
// integer where a float goes (a host whose numbers are all floats hands a
// whole 0.0 over as the integer 0); no form takes a float for an integer.
bool fits(const t_atom *a, long type, int) {
    long t = atom_gettype(a);
    return t == type || (type == A_FLOAT && t == A_LONG);
}

// Checks the values of one group; on failure writes what the row takes.
bool checkValues(t_auditioner *x, const t_param &p, int32_t module, int form, long argc, const t_atom *argv,
                 char *why, size_t whySize) {
    const long type = form == FORM_OUTPUT ? p.outType : p.inType;
    bool ok = true;
    switch (p.kind) {
    case PARAM_INT:
    case PARAM_LENGTH:
    case PARAM_FLOAT:
    case PARAM_BANG:
        ok = argc == 1 && fits(&argv[0], type, form);
        snprintf(why, whySize, "one %s expected", typeWord(type, false));
        break;
    case PARAM_LIST: {
        const long n = expectedCount(x, p, module);
        ok = n < 0 ? argc <= MAX_LIST_LEN : argc == n;
        for (long k = 0; ok && k < argc; k++) ok = fits(&argv[k], type, form);
        if (n < 0)
            snprintf(why, whySize, "at most %d %s expected", MAX_LIST_LEN, typeWord(type, true));
        else
            snprintf(why, whySize, "%ld %s expected", n, typeWord(type, n != 1));
        break;
    }
    case PARAM_SCALE:
        ok = argc % 2 == 0 && argc <= SCALE_PAIR_ATOMS;
        for (long k = 0; ok && k < argc; k++) ok = atom_gettype(&argv[k]) == A_LONG;
        snprintf(why, whySize, "note/velocity pairs of integers expected (at most %d pairs)", SCALE_PAIR_ATOMS / 2);
        break;
    }
    return ok;
}

// The values as "SetSol" reads them: a float where it reads integers (the
// output form's DupTrans) becomes its whole number.
t_atom *inputValues(const t_param &p, long argc, const t_atom *argv) {
    if (argc <= 0) return nullptr;
    t_atom *values = static_cast<t_atom *>(calloc(static_cast<size_t>(argc), sizeof(t_atom)));
    for (long k = 0; k < argc; k++) {
        if (p.inType == A_LONG && atom_gettype(&argv[k]) == A_FLOAT)
            atom_setlong(&values[k], num::trunc_sat<t_atom_long>(atom_getfloat(&argv[k])));
        else if (p.inType == A_FLOAT && atom_gettype(&argv[k]) == A_LONG)
            atom_setfloat(&values[k], atom_getfloat(&argv[k]));
        else
            values[k] = argv[k];
    }
    return values;
}

void describeAtom(const t_atom *a, char *buf, size_t size) {
    switch (atom_gettype(a)) {
    case A_LONG:
        snprintf(buf, size, "%" PRId64, static_cast<int64_t>(atom_getlong(a)));
        break;
    case A_FLOAT:
        snprintf(buf, size, "%g", atom_getfloat(a));
        break;
    case A_SYM:
        snprintf(buf, size, "%s", atom_getsym(a)->s_name);
        break;
    default:
        snprintf(buf, size, "?");
    }
}

// The row and module of a name, or -1 with the reason.
int32_t findName(const t_atom *a, int form, int32_t *module, char *why, size_t whySize) {
    if (atom_gettype(a) != A_SYM) {
        snprintf(why, whySize, "not a parameter name");
        return -1;
    }
    long m = -1;
    int32_t row = paramFind(atom_getsym(a)->s_name, form, &m);
    if (row < 0 && form == FORM_INPUT) row = paramFind(atom_getsym(a)->s_name, FORM_OUTPUT, &m);
    if (row < 0 || (form == FORM_INPUT && params[row].kind == PARAM_BANG)) {
        snprintf(why, whySize, "not a parameter name");
        return -1;
    }
    if (m >= NUM_MODULES) {
        snprintf(why, whySize, "module index above %d", NUM_MODULES - 1);
        return -1;
    }
    *module = static_cast<int32_t>(m);
    return row;
}

void setGroupValues(t_audgroup *g, const t_param &p, long argc, const t_atom *argv) {
    free(g->values);
    g->values = inputValues(p, argc, argv);
    g->valuesLen = static_cast<int32_t>(argc);
}

int32_t addGroup(t_auditioner *x, int32_t row, int32_t module) {
    if (x->groupsLen >= AUDITIONER_MAX_GROUPS) return -1;
    t_audgroup *g = &x->groups[x->groupsLen];
    g->row = row;
    g->module = module;
    g->values = nullptr;
    g->valuesLen = 0;
    return x->groupsLen++;
}

bool isSym(const t_atom *a, const t_symbol *s) { return atom_gettype(a) == A_SYM && atom_getsym(a) == s; }

}  // namespace

t_audgroup *auditioner_findGroup(t_auditioner *x, int32_t row, int32_t module) {
    for (int32_t k = 0; k < x->groupsLen; k++)
        if (x->groups[k].row == row && x->groups[k].module == module) return &x->groups[k];
    return nullptr;
}

void auditioner_clear(t_auditioner *x) {
    for (int32_t k = 0; k < x->groupsLen; k++) free(x->groups[k].values);
    x->groupsLen = 0;
    x->isSolution = 0;
}

void auditioner_store(t_auditioner *x, long argc, const t_atom *argv) {
    auditioner_clear(x);
    const t_symbol *amp = gensym("&");
    char why[128] = "";
    long pos = 0;
    while (pos < argc) {
        int32_t module = -1;
        const int32_t row = findName(&argv[pos], FORM_OUTPUT, &module, why, sizeof why);
        if (row < 0) break;
        const t_param &p = params[row];
        // the values run up to the next "&" or the end of the list
        long end = pos + 1;
        while (end < argc && !isSym(&argv[end], amp)) end++;
        if (!checkValues(x, p, module, FORM_OUTPUT, end - pos - 1, argv + pos + 1, why, sizeof why)) break;
        if (p.kind != PARAM_BANG) {
            if (auditioner_findGroup(x, row, module)) {
                snprintf(why, sizeof why, "named twice");
                break;
            }
            const int32_t k = addGroup(x, row, module);
            if (k < 0) {
                snprintf(why, sizeof why, "too many parameters");
                break;
            }
            setGroupValues(&x->groups[k], p, end - pos - 1, argv + pos + 1);
        }
        if (pos == 0) x->isSolution = row == PARAM_ROW_RATING;
        pos = end + 1;
    }
    if (pos < argc) {
        char name[64];
        describeAtom(&argv[pos], name, sizeof name);
        object_post(nullptr, "Auditioner: kept %ld of %ld atoms; skipped the rest from atom %ld (%s): %s", pos, argc,
                    pos, name, why);
    }
}

int32_t auditioner_setParam(t_auditioner *x, long argc, const t_atom *argv) {
    if (x->groupsLen == 0) {
        object_post(nullptr, "Auditioner: set refused: nothing loaded (load a solution first)");
        return -1;
    }
    char why[128] = "";
    char name[128] = "";
    if (argc > 0) describeAtom(&argv[0], name, sizeof name);
    int32_t module = -1;
    const int32_t row = argc > 0 ? findName(&argv[0], FORM_INPUT, &module, why, sizeof why) : -1;
    if (argc == 0) snprintf(why, sizeof why, "a parameter name is needed");
    if (row < 0) {
        object_post(nullptr, "Auditioner: set refused: %s%s%s", name, argc > 0 ? ": " : "", why);
        return -1;
    }
    const t_param &p = params[row];
    char inName[128];
    paramName(row, module, 1, inName, sizeof inName);
    if (!checkValues(x, p, module, FORM_INPUT, argc - 1, argv + 1, why, sizeof why)) {
        object_post(nullptr, "Auditioner: set refused: %s: %s", inName, why);
        return -1;
    }
    t_audgroup *g = auditioner_findGroup(x, row, module);
    int32_t k = g ? static_cast<int32_t>(g - x->groups) : addGroup(x, row, module);
    if (k < 0) return -1;
    setGroupValues(&x->groups[k], p, argc - 1, argv + 1);
    return k;
}
