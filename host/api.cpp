// The C operations of ext.h on top of the runtime.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "atoms.h"
#include "numeric.h"
#include "runtime.h"

using host::detail::Inlet;
using host::detail::InletKind;
using host::detail::Instance;
using host::detail::Outlet;
using host::detail::Runtime;

namespace {

// Owns an atom array; the plug-in holds a pointer to its t_object-headed part.
struct AtomArrayHolder : HostThing {
    _atomarray arr;
};

HostThing *thingOf(void *x) {
    if (!x) return nullptr;
    return static_cast<HostThing *>(static_cast<t_object *>(x)->o_host);
}

Outlet *outletOf(void *o) { return dynamic_cast<Outlet *>(thingOf(o)); }

std::unique_ptr<Inlet> newInlet(Instance *owner, long n, InletKind kind) {
    auto in = std::make_unique<Inlet>();
    in->kind = kind;
    in->number = n;
    in->owner = owner;
    in->ob.o_host = static_cast<HostThing *>(in.get());
    return in;
}

void *addInlet(void *x, long n, InletKind kind) {
    Instance *inst = host::detail::instanceOf(x);
    if (!inst || n < 1) return nullptr;
    auto in = newInlet(inst, n, kind);
    void *handle = &in->ob;
    inst->inlets[n] = std::move(in);
    return handle;
}

// Prints the outlet event, then serves the cords in the order they were made.
void send(void *o, t_symbol *sel, long ac, t_atom *av) {
    Outlet *out = outletOf(o);
    if (!out || !sel) return;
    if (ac < 0 || !av) ac = 0;
    Runtime &rt = Runtime::get();
    if (rt.budget.cut) return;  // the rest of a runaway chain is dropped
    std::string text = "out " + out->owner->name + " " + std::to_string(out->owner->outletIndex(out)) + " " + sel->s_name;
    if (ac > 0) text += " " + host::formatAtoms(ac, av);
    rt.emit(text);
    for (size_t i = 0; i < out->cords.size(); ++i) {
        host::detail::Cord c = out->cords[i];
        host::detail::deliver(c.dst, c.inlet, sel, ac, av);
    }
}

}  // namespace

extern "C" {

t_class *class_new(const char *name, method mnew, method mfree, long size, method, short type, ...) {
    Runtime &rt = Runtime::get();
    auto c = std::make_unique<t_class>();
    c->name = name ? name : "";
    c->newType = type == A_GIMME ? A_GIMME : A_DEFLONG;
    c->mnew = mnew;
    c->mfree = mfree;
    c->size = size;
    rt.classes.push_back(std::move(c));
    return rt.classes.back().get();
}

void class_addmethod(t_class *c, method m, const char *name, short type, ...) {
    if (!c || !m || !name) return;
    c->methods[gensym(name)] = {m, type};
}

long class_register(t_symbol *, t_class *c) {
    if (!c) return 1;
    Runtime::get().boxClasses[c->name] = c;
    return 0;
}

void *object_alloc(t_class *c) {
    if (!c) return nullptr;
    size_t size = c->size > static_cast<long>(sizeof(t_object)) ? static_cast<size_t>(c->size) : sizeof(t_object);
    void *mem = std::calloc(1, size);
    if (!mem) return nullptr;
    auto *inst = new Instance;
    inst->cls = c;
    inst->mem = mem;
    inst->home = Runtime::get().current();
    inst->inlets[0] = newInlet(inst, 0, InletKind::Own);
    static_cast<t_object *>(mem)->o_host = static_cast<HostThing *>(inst);
    return mem;
}

void object_free(void *x) {
    HostThing *t = thingOf(x);
    if (auto *in = dynamic_cast<Inlet *>(t)) {
        Instance *owner = in->owner;
        auto it = owner->inlets.find(in->number);
        if (it != owner->inlets.end() && it->second.get() == in && in->number != 0) owner->inlets.erase(it);
    } else if (auto *arr = dynamic_cast<AtomArrayHolder *>(t)) {
        delete arr;
    }
    // instances are deleted by the host when their box goes; outlets with them
}

void *proxy_new(void *x, long id, long *stuffloc) {
    void *p = addInlet(x, id, InletKind::Proxy);
    if (p && stuffloc) host::detail::instanceOf(x)->inletCell = stuffloc;
    return p;
}

long proxy_getinlet(t_object *x) {
    Instance *inst = host::detail::instanceOf(x);
    return inst ? inst->currentInlet : 0;
}

void *intin(void *x, short n) { return addInlet(x, n, InletKind::Int); }
void *floatin(void *x, short n) { return addInlet(x, n, InletKind::Float); }

void *outlet_new(void *x, const char *) {
    Instance *inst = host::detail::instanceOf(x);
    if (!inst) return nullptr;
    auto out = std::make_unique<Outlet>();
    out->owner = inst;
    out->ob.o_host = static_cast<HostThing *>(out.get());
    void *handle = &out->ob;
    inst->outlets.push_back(std::move(out));
    return handle;
}

void *outlet_anything(void *o, t_symbol *s, short ac, t_atom *av) {
    send(o, s, ac, av);
    return nullptr;
}

void *outlet_int(void *o, t_atom_long n) {
    t_atom a = host::makeLong(n);
    send(o, Runtime::get().selectors().sInt, 1, &a);
    return nullptr;
}

void *outlet_float(void *o, double f) {
    t_atom a = host::makeFloat(f);
    send(o, Runtime::get().selectors().sFloat, 1, &a);
    return nullptr;
}

void *outlet_bang(void *o) {
    send(o, Runtime::get().selectors().sBang, 0, nullptr);
    return nullptr;
}

long atom_gettype(const t_atom *a) { return a ? static_cast<long>(a->a_type) : static_cast<long>(A_NOTHING); }

t_atom_long atom_getlong(const t_atom *a) {
    switch (atom_gettype(a)) {
    case A_LONG:
        return a->a_w.w_long;
    case A_FLOAT:
        return num::trunc_sat<t_atom_long>(a->a_w.w_float);
    default:
        return 0;
    }
}

t_atom_float atom_getfloat(const t_atom *a) {
    switch (atom_gettype(a)) {
    case A_LONG:
        return static_cast<double>(a->a_w.w_long);
    case A_FLOAT:
        return a->a_w.w_float;
    default:
        return 0.0;
    }
}

t_symbol *atom_getsym(const t_atom *a) {
    if (atom_gettype(a) == A_SYM && a->a_w.w_sym) return a->a_w.w_sym;
    return Runtime::get().selectors().sEmpty;
}

void atom_setlong(t_atom *a, t_atom_long n) {
    if (!a) return;
    a->a_type = A_LONG;
    a->a_w.w_long = n;
}

void atom_setfloat(t_atom *a, double f) {
    if (!a) return;
    a->a_type = A_FLOAT;
    a->a_w.w_float = f;
}

void atom_setsym(t_atom *a, t_symbol *s) {
    if (!a) return;
    a->a_type = A_SYM;
    a->a_w.w_sym = s ? s : Runtime::get().selectors().sEmpty;
}

t_atomarray *atomarray_new(long ac, t_atom *av) {
    auto *h = new AtomArrayHolder;
    h->arr.ob.o_host = static_cast<HostThing *>(h);
    if (ac > 0 && av) h->arr.atoms.assign(av, av + ac);
    return &h->arr;
}

void atomarray_appendatom(t_atomarray *x, t_atom *a) {
    if (x && a) x->atoms.push_back(*a);
}

void atomarray_appendatoms(t_atomarray *x, long ac, t_atom *av) {
    if (x && av && ac > 0) x->atoms.insert(x->atoms.end(), av, av + ac);
}

void atomarray_getatoms(t_atomarray *x, long *ac, t_atom **av) {
    if (ac) *ac = x ? static_cast<long>(x->atoms.size()) : 0;
    if (av) *av = x && !x->atoms.empty() ? x->atoms.data() : nullptr;
}

long atomarray_getsize(t_atomarray *x) { return x ? static_cast<long>(x->atoms.size()) : 0; }

t_symbol *gensym(const char *s) { return Runtime::get().symbol(s ? s : ""); }

void object_post(t_object *, const char *fmt, ...) {
    if (!fmt) return;
    va_list ap;
    va_start(ap, fmt);
    va_list copy;
    va_copy(copy, ap);
    int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::string text;
    if (n > 0) {
        text.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(text.data(), text.size(), fmt, ap);
        text.resize(static_cast<size_t>(n));
    }
    va_end(ap);
    Runtime::get().emit("post " + text);
}

uint32_t systime_ticks(void) {
    Runtime &rt = Runtime::get();
    if (rt.fixedTicks) return *rt.fixedTicks;
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - rt.start);
    return static_cast<uint32_t>(ms.count());
}

uint32_t jit_rand(void) { return static_cast<uint32_t>(Runtime::get().rng()); }

void jit_rand_setseed(uint32_t seed) { Runtime::get().rng.seed(seed); }

void host_debug_output(const char *text) {
    Runtime &rt = Runtime::get();
    if (rt.debugOutput && text) rt.debugOutput(text);
}

}  // extern "C"
