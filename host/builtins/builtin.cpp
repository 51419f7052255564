#include "builtin.h"

#include "runtime.h"

namespace host::builtins {

void argError(const std::string &what) { throw PatchError(PatchError::Kind::Script, what); }

void numberArgs(const char *cls, long ac, const t_atom *av, long most, const char *what) {
    if (ac > most) argError(std::string(cls) + " takes at most " + std::to_string(most) + " creation argument" +
                            (most == 1 ? "" : "s") + " (" + what + ")");
    for (long i = 0; i < ac; ++i)
        if (!isNumber(av + i))
            argError(std::string("the creation arguments of ") + cls + " are numbers (" + what + "), not '" +
                     formatAtom(av[i]) + "'");
}

void reject(void *x, t_symbol *sel) {
    if (auto *inst = detail::instanceOf(x)) detail::notUnderstood(inst, sel);
}

void registerClass(t_class *c) {
    c->builtin = true;
    class_register(gensym("box"), c);
}

}  // namespace host::builtins

namespace host::detail {

void registerBuiltins() {
    static bool done = false;
    if (done) return;
    done = true;
    builtins::noteout_setup();
    builtins::metro_setup();
    builtins::delay_setup();
    builtins::step_setup();
    builtins::makenote_setup();
    builtins::route_setup();
}

}  // namespace host::detail
