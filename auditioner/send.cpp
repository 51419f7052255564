// What the Auditioner sends: the stored parameters out of outlet 0, and the
// rated solution to the Evolvarium out of outlet 1. Every message is built
// in memory of its own before anything goes out, because the chain a send
// sets off may come back into this object and change what is stored.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "auditioner.h"

namespace {

// Messages queued for one outlet: each a selector and a run of atoms.
struct Outbox {
    struct Message {
        t_symbol *selector;
        size_t start, count;
    };
    std::vector<Message> messages;
    std::vector<t_atom> atoms;

    void add(t_symbol *selector, const t_atom *values, long n) {
        messages.push_back({selector, atoms.size(), static_cast<size_t>(n)});
        atoms.insert(atoms.end(), values, values + n);
    }
    void send(void *outlet) const {
        for (const Message &m : messages)
            outlet_anything(outlet, m.selector, static_cast<short>(m.count), m.count ? const_cast<t_atom *>(&atoms[m.start]) : nullptr);
    }
};

t_symbol *inputName(int32_t row, int32_t module) {
    char name[256];
    paramName(row, module, 1, name, sizeof name);
    return gensym(name);
}

// "PlayModule::MainScale[i]::Scale" -> "PlayModule::MainScale[i]::Notes".
t_symbol *notesName(int32_t row, int32_t module) {
    std::string name = inputName(row, module)->s_name;
    const std::string scale = "Scale";
    if (name.size() >= scale.size()) name.replace(name.size() - scale.size(), scale.size(), "Notes");
    return gensym(name.c_str());
}

// The Banger's output name with its colons doubled, the way every name the
// Auditioner sends is written.
t_symbol *bangerName(int32_t module) {
    for (int32_t row = 0; row < paramsLen; row++) {
        if (params[row].kind != PARAM_BANG) continue;
        char out[256];
        paramName(row, module, 0, out, sizeof out);
        std::string doubled;
        for (const char *c = out; *c; c++) doubled += *c == ':' ? std::string("::") : std::string(1, *c);
        return gensym(doubled.c_str());
    }
    return gensym("Banger");
}

// A scale as Tonefold's scale inlets take it, as Modeshelf sends it: the
// header 0, then the scale's notes in ascending order over ten octaves.
std::vector<t_atom> scaleNotes(const t_audgroup &g) {
    const int32_t mask = scaleFromPairs(g.valuesLen, g.values);
    std::vector<t_atom> notes(1);
    atom_setlong(&notes[0], 0);
    for (int32_t o = 0; o < 10; o++) {
        for (int32_t p = 0; p < 12; p++) {
            if (!(mask >> p & 1)) continue;
            t_atom a;
            atom_setlong(&a, 12 * o + p);
            notes.push_back(a);
        }
    }
    return notes;
}

}  // namespace

void auditioner_sendParams(t_auditioner *x, int32_t first, int32_t last) {
    Outbox box;
    for (int32_t k = first; k < last && k < x->groupsLen; k++) {
        const t_audgroup &g = x->groups[k];
        box.add(inputName(g.row, g.module), g.values, g.valuesLen);
        if (params[g.row].kind == PARAM_SCALE) {
            std::vector<t_atom> notes = scaleNotes(g);
            box.add(notesName(g.row, g.module), notes.data(), static_cast<long>(notes.size()));
        }
        // a module's Banger follows the last of its settings, so the patch
        // can recompute once
        const bool lastOfModule = k + 1 == last || k + 1 >= x->groupsLen || x->groups[k + 1].module != g.module;
        if (g.module >= 0 && lastOfModule) box.add(bangerName(g.module), nullptr, 0);
    }
    box.send(x->paramsOutlet);
}

void auditioner_sendRating(t_auditioner *x, double rating) {
    std::vector<t_atom> atoms;
    auto addSym = [&atoms](t_symbol *s) {
        t_atom a;
        atom_setsym(&a, s);
        atoms.push_back(a);
    };
    for (int32_t k = 0; k < x->groupsLen; k++) {
        const t_audgroup &g = x->groups[k];
        if (g.row == PARAM_ROW_RATING || g.row == PARAM_ROW_TEMPO) continue;
        addSym(inputName(g.row, g.module));
        atoms.insert(atoms.end(), g.values, g.values + g.valuesLen);
    }
    addSym(inputName(PARAM_ROW_RATING, -1));
    t_atom r;
    atom_setfloat(&r, rating);
    atoms.push_back(r);
    if (const t_audgroup *tempo = auditioner_findGroup(x, PARAM_ROW_TEMPO, -1)) {
        addSym(inputName(PARAM_ROW_TEMPO, -1));
        atoms.insert(atoms.end(), tempo->values, tempo->values + tempo->valuesLen);
    }
    addSym(gensym("current"));
    t_atom idx;
    atom_setlong(&idx, x->solIdx);
    atoms.push_back(idx);

    if (static_cast<long>(atoms.size()) > AUDITIONER_MAX_ATOMS) {
        object_post(nullptr, "Auditioner: rate refused: the solution takes %ld atoms, more than one message carries (%ld)",
                    static_cast<long>(atoms.size()), AUDITIONER_MAX_ATOMS);
        return;
    }
    // the stored rating becomes the one just given
    if (t_audgroup *stored = auditioner_findGroup(x, PARAM_ROW_RATING, -1); stored && stored->valuesLen == 1)
        atom_setfloat(&stored->values[0], rating);
    outlet_anything(x->evoOutlet, gensym("SetSol"), static_cast<short>(atoms.size()), atoms.data());
}
