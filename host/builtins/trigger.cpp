// trigger ARG ... (also t): one outlet per argument, fired right to left for
// every message, each converting the message to its own kind.
#include <cstdio>
#include <vector>

#include "builtin.h"
#include "numeric.h"

namespace host::builtins {

namespace {

enum class Kind { Bang, Int, Float, List, Anything };

struct t_trigger {
    t_object ob;
    std::vector<Kind> kinds;   // left to right
    std::vector<void *> outs;  // left to right
};

t_class *trigger_classes[2] = {nullptr, nullptr};  // trigger, t

bool trigger_kind(t_symbol *s, Kind &k) {
    static const struct {
        const char *name;
        Kind kind;
    } names[] = {{"b", Kind::Bang},  {"bang", Kind::Bang},   {"i", Kind::Int},       {"int", Kind::Int},
                 {"f", Kind::Float}, {"float", Kind::Float}, {"l", Kind::List},      {"list", Kind::List},
                 {"a", Kind::Anything}, {"anything", Kind::Anything}};
    for (const auto &n : names)
        if (s == gensym(n.name)) {
            k = n.kind;
            return true;
        }
    return false;
}

void *trigger_make(t_class *c, const char *name, long ac, t_atom *av) {
    std::vector<Kind> kinds;
    for (long i = 0; i < ac; ++i) {
        Kind k;
        if (atom_gettype(av + i) != A_SYM || !trigger_kind(atom_getsym(av + i), k))
            argError(std::string("the creation arguments of ") + name + " are b, i, f, l or a, not '" + formatAtom(av[i]) + "'");
        kinds.push_back(k);
    }
    if (kinds.empty()) kinds = {Kind::Anything, Kind::Anything};
    auto *x = newRecord<t_trigger>(c);
    if (!x) return nullptr;
    x->kinds = std::move(kinds);
    // outlets are made right to left
    x->outs.resize(x->kinds.size());
    for (size_t k = x->outs.size(); k-- > 0;) x->outs[k] = outlet_new(x, nullptr);
    return x;
}

void *trigger_new(t_symbol *, long ac, t_atom *av) { return trigger_make(trigger_classes[0], "trigger", ac, av); }
void *t_new(t_symbol *, long ac, t_atom *av) { return trigger_make(trigger_classes[1], "t", ac, av); }

void trigger_free(t_trigger *x) { deleteRecord(x); }

// Any message: a bang has no atoms, a number its one atom, a list its
// atoms; another selector goes out of `b` and `a` outlets only.
void trigger_anything(t_trigger *x, t_symbol *sel, long ac, t_atom *av) {
    bool isBang = sel == gensym("bang");
    bool isNumberOrList = sel == gensym("int") || sel == gensym("float") || sel == gensym("list");
    // the first atom, where the message has a number there
    const t_atom *first = isNumberOrList && ac > 0 && isNumber(av) ? av : nullptr;
    // a copy, so that what one outlet sets off cannot change what the next sends
    std::vector<t_atom> atoms(av, av + (ac > 0 && av ? ac : 0));
    const std::vector<t_atom> &listed = atoms;
    t_atom_long asInt = first ? atom_getlong(first) : 0;
    double asFloat = first ? atom_getfloat(first) : 0.0;
    bool generic = !isBang && !isNumberOrList;
    for (size_t i = x->kinds.size(); i-- > 0;) {
        void *out = x->outs[i];
        Kind kind = x->kinds[i];
        // another selector becomes a bang or passes as it is, as in other hosts
        if (generic && kind != Kind::Bang && kind != Kind::Anything) {
            reject(x, sel);
            continue;
        }
        switch (kind) {
        case Kind::Bang:
            outlet_bang(out);
            break;
        case Kind::Int:
            outlet_int(out, asInt);
            break;
        case Kind::Float:
            outlet_float(out, asFloat);
            break;
        case Kind::List: {
            std::vector<t_atom> copy = listed;  // a bang's list is empty
            outlet_anything(out, gensym("list"), static_cast<short>(std::min<size_t>(copy.size(), MESSAGE_MAX_ATOMS)),
                            copy.empty() ? nullptr : copy.data());
            break;
        }
        case Kind::Anything: {
            std::vector<t_atom> copy = atoms;
            sendMessage(out, sel, static_cast<long>(copy.size()), copy.empty() ? nullptr : copy.data());
            break;
        }
        }
    }
}

void trigger_bang(t_trigger *x) { trigger_anything(x, gensym("bang"), 0, nullptr); }

void trigger_assist(t_trigger *x, void *, long m, long a, char *s) {
    static const char *names[] = {"bang", "int", "float", "list", "the message unchanged"};
    std::string text;
    if (m == ASSIST_INLET && a == 0) text = "Inlet 0: Any message, sent out of every outlet right to left";
    if (m == ASSIST_OUTLET && a >= 0 && static_cast<size_t>(a) < x->kinds.size())
        text = "Outlet " + std::to_string(a) + ": " + names[static_cast<int>(x->kinds[static_cast<size_t>(a)])];
    std::snprintf(s, ASSIST_MAX_STRING_LEN, "%s", text.c_str());
}

t_class *trigger_register(const char *name, method mnew) {
    t_class *c = class_new(name, mnew, (method)trigger_free, sizeof(t_trigger), nullptr, A_GIMME, 0);
    class_addmethod(c, (method)trigger_bang, "bang", A_NOTHING, 0);
    for (const char *sel : {"int", "float", "list", "anything"}) class_addmethod(c, (method)trigger_anything, sel, A_GIMME, 0);
    class_addmethod(c, (method)trigger_assist, "assist", A_CANT, 0);
    registerClass(c);
    return c;
}

}  // namespace

void trigger_setup() {
    trigger_classes[0] = trigger_register("trigger", (method)trigger_new);
    trigger_classes[1] = trigger_register("t", (method)t_new);
}

}  // namespace host::builtins
