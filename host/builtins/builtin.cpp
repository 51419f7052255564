/*
 * Carries the built-in boxes' traffic with the host: creation arguments are checked on the way in,
 * and atoms, messages and MIDI events go out through the outlet calls or the box's home patch. Bad
 * creation arguments end in a thrown PatchError, while a message an inlet cannot take is only
 * reported. The setup calls at the end must have run before a built-in can be created, since they
 * fill in the class pointers.
 */
#include "builtin.h"

#include <algorithm>
#include <mutex>

#include "numeric.h"
#include "runtime.h"

namespace host::builtins {

void argError(const std::string &what) { throw PatchError(PatchError::Kind::Script, what, PatchError::Reason::Argument); }

void numberArgs(const char *cls, long ac, const t_atom *av, long most, const char *what) {
    // The count is tested first, so "metro 100 200" fails on having two arguments before either is
    // examined; no arguments at all pass.
    if (ac > most) argError(std::string(cls) + " takes at most " + std::to_string(most) + " creation argument" +
                            (most == 1 ? "" : "s") + " (" + what + ")");
    for (long i = 0; i < ac; ++i)
        if (!isNumber(av + i))
            argError(std::string("the creation arguments of ") + cls + " are numbers (" + what + "), not '" +
                     formatAtom(av[i]) + "'");
}

void sendAtom(void *out, const t_atom &a) {
    switch (atom_gettype(&a)) {
    case A_LONG:
        outlet_int(out, a.a_w.w_long);
        break;
    case A_FLOAT:
        outlet_float(out, a.a_w.w_float);
        break;
    // A symbol atom travels as the selector itself, with no atoms behind it.
    default:
        outlet_anything(out, atom_getsym(&a), 0, nullptr);
        break;
    }
}

void sendMessage(void *out, t_symbol *sel, long ac, t_atom *av) {
    const detail::Selectors &s = detail::shared.selectors();
    if (sel == s.sBang) return (void)outlet_bang(out);
    // An int selector with two atoms, or with a float atom, falls through to the general send
    // below.
    if (sel == s.sInt && ac == 1 && atom_gettype(av) == A_LONG) return (void)outlet_int(out, av->a_w.w_long);
    if (sel == s.sFloat && ac == 1 && atom_gettype(av) == A_FLOAT) return (void)outlet_float(out, av->a_w.w_float);
    // Clamped before narrowing: 40000 atoms would wrap to a negative short, which send() treats as
    // none.
    outlet_anything(out, sel, static_cast<short>(std::min<long>(ac, MESSAGE_MAX_ATOMS)), av);
}

void emitMidi(void *x, MidiEvent::Kind kind, int channel, t_atom_long value, t_atom_long velocity) {
    auto *inst = detail::instanceOf(x);
    // A box made outside a patch has no home, and its event is dropped silently.
    if (inst && inst->home) inst->home->midi(kind, channel, value, velocity);
}

void reject(void *x, t_symbol *sel) {
    if (auto *inst = detail::instanceOf(x)) detail::notUnderstood(inst, sel);
}

void registerClass(t_class *c) {
    // Needs a non-null class, although class_register itself tolerates null.
    c->builtin = true;
    class_register(gensym("box"), c);
}

}  // namespace host::builtins

namespace host::detail {

void registerBuiltins() {
    // once for the process, whichever thread makes the first patch
    static std::once_flag once;
    // Concurrent callers wait here until the registrations finish, so none sees a partly filled
    // set.
    std::call_once(once, [] {
        builtins::noteout_setup();
        builtins::metro_setup();
        builtins::delay_setup();
        builtins::step_setup();
        builtins::makenote_setup();
        builtins::route_setup();
        builtins::trigger_setup();
        builtins::pack_setup();
        builtins::unpack_setup();
        builtins::arith_setup();
        builtins::select_setup();
        builtins::value_setup();
        builtins::spigot_setup();
        builtins::random_setup();
        builtins::ctlout_setup();
    });
}

}  // namespace host::detail
