// random [N]: a bang draws an int in 0 ... N-1. Every random is seeded from
// the run's seed and its place among the patch's randoms, so a run with the
// same seed draws the same numbers.
#include <cstdio>
#include <random>

#include "builtin.h"
#include "runtime.h"

namespace host::builtins {

namespace {

struct t_random {
    t_object ob;
    long inletNum = 0;
    void *rangeProxy = nullptr;
    void *out = nullptr;
    t_atom_long range = 1;
    std::mt19937_64 engine;
};

t_class *random_class = nullptr;

t_atom_long random_range(const t_atom &a) {
    t_atom_long n = atom_getlong(&a);
    return n >= 1 ? n : 1;
}

void random_seed_with(t_random *x, uint64_t seed, uint64_t stream) {
    std::seed_seq seq{static_cast<uint32_t>(seed), static_cast<uint32_t>(seed >> 32), static_cast<uint32_t>(stream),
                      static_cast<uint32_t>(stream >> 32)};
    x->engine.seed(seq);
}

void *random_new(t_symbol *, long ac, t_atom *av) {
    numberArgs("random", ac, av, 1, "the range N: draws are 0 to N-1");
    auto *x = newRecord<t_random>(random_class);
    if (!x) return nullptr;
    if (ac == 1) x->range = random_range(av[0]);
    // the run's seed and this random's place among those the patch made
    auto *inst = detail::instanceOf(x);
    uint64_t order = inst && inst->home ? inst->home->randoms++ : 0;
    random_seed_with(x, systime_ticks(), order);
    x->rangeProxy = proxy_new(x, 1, &x->inletNum);
    x->out = outlet_new(x, nullptr);
    return x;
}

void random_free(t_random *x) {
    object_free(x->rangeProxy);
    deleteRecord(x);
}

void random_bang(t_random *x) {
    if (proxy_getinlet(&x->ob) == 1) return reject(x, gensym("bang"));
    std::uniform_int_distribution<t_atom_long> draw(0, x->range - 1);
    outlet_int(x->out, draw(x->engine));
}

void random_number(t_random *x, t_symbol *sel, long ac, t_atom *av) {
    if (proxy_getinlet(&x->ob) != 1 || !oneNumber(ac, av)) return reject(x, sel);
    x->range = random_range(*av);
}

// `seed S`: the same S gives the same draws, whichever random it is
void random_seed(t_random *x, t_symbol *sel, long ac, t_atom *av) {
    if (proxy_getinlet(&x->ob) == 1 || !oneNumber(ac, av)) return reject(x, sel);
    random_seed_with(x, static_cast<uint64_t>(atom_getlong(av)), 0);
}

void random_anything(t_random *x, t_symbol *sel, long, t_atom *) { reject(x, sel); }

void random_assist(t_random *, void *, long m, long a, char *s) {
    const char *text = "";
    if (m == ASSIST_INLET && a == 0) text = "Inlet 0: Bang to draw a number; seed S";
    if (m == ASSIST_INLET && a == 1) text = "Inlet 1: The range N: draws are 0 to N-1";
    if (m == ASSIST_OUTLET && a == 0) text = "Outlet 0: A random int from 0 to N-1";
    std::snprintf(s, ASSIST_MAX_STRING_LEN, "%s", text);
}

}  // namespace

void random_setup() {
    t_class *c = class_new("random", (method)random_new, (method)random_free, sizeof(t_random), nullptr, A_GIMME, 0);
    class_addmethod(c, (method)random_bang, "bang", A_NOTHING, 0);
    class_addmethod(c, (method)random_number, "int", A_GIMME, 0);
    class_addmethod(c, (method)random_number, "float", A_GIMME, 0);
    class_addmethod(c, (method)random_seed, "seed", A_GIMME, 0);
    class_addmethod(c, (method)random_anything, "anything", A_GIMME, 0);
    class_addmethod(c, (method)random_assist, "assist", A_CANT, 0);
    registerClass(c);
    random_class = c;
}

}  // namespace host::builtins
