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
    // Follows the HostThing base, so the pointer a plug-in holds is not the holder's own address;
    // object_free gets back to the holder with thingOf.
    _atomarray arr;
};

// Takes a pointer to memory that begins with a t_object and follows its o_host back to the host's
// record. Null gives null, but other memory must not be passed, since the header is read
// unchecked.
HostThing *thingOf(void *x) {
    if (!x) return nullptr;
    return static_cast<HostThing *>(static_cast<t_object *>(x)->o_host);
}

// The kind is tested before the downcast, so another kind of host object passed as an outlet gives
// null, and send then drops the message.
Outlet *outletOf(void *o) {
    HostThing *thing = thingOf(o);
    return thing && thing->kind == HostThing::Kind::Outlet ? static_cast<Outlet *>(thing) : nullptr;
}

void *addInlet(void *x, long n, InletKind kind) {
    return host::rules::addInlet<HostThing, Inlet>(host::detail::instanceOf(x), n, kind);
}

// The outlet event's line. Apart from the sending, so that a send whose
// line is not wanted does not pay for the room that building it takes.
[[gnu::noinline]] void printOut(host::detail::Sink *sink, Outlet *out, t_symbol *sel, long ac, t_atom *av) {
    // appended piece by piece: "literal" + std::string trips a false -Wrestrict in GCC 12 at -O3
    std::string text = "out ";
    // Selector bar with atoms 1 and 2.5 from outlet 0 of a box named foo reads "out foo 0 bar 1
    // 2.5"; without atoms the line ends at the selector.
    text.append(out->owner->name).append(" ").append(std::to_string(out->owner->outletIndex(out)));
    text.append(" ").append(sel->s_name);
    if (ac > 0) text.append(" ").append(host::formatAtoms(ac, av));
    sink->line(text);
}

// Prints the outlet event, then serves the cords in the order they were made.
void send(void *o, t_symbol *sel, long ac, t_atom *av) {
    Outlet *out = outletOf(o);
    if (!out || !sel) return;
    // A negative count or a missing array becomes an empty message, so neither the printing nor
    // the delivery reads atoms that are not there.
    if (ac < 0 || !av) ac = 0;
    Runtime &rt = Runtime::get();
    if (rt.budget.cut) return;  // the rest of a runaway chain is dropped
    host::detail::Sink *sink = rt.current();
    // Printed before any cord is served, so lines that a receiver causes during its delivery come
    // after this one.
    if (sink && sink->outLines) printOut(sink, out, sel, ac, av);
    // Goes by index, with the size read anew each round and the cord copied: a delivery can run
    // other boxes, and an iterator or reference would not survive a change to the vector.
    for (size_t i = 0; i < out->cords.size(); ++i) {
        host::detail::Cord c = out->cords[i];
        host::detail::deliver(c.dst, c.inlet, sel, ac, av);
    }
}

}  // namespace

extern "C" {

t_class *class_new(const char *name, method mnew, method mfree, long size, method, int type, ...) {
    Runtime &rt = Runtime::get();
    va_list ap;
    va_start(ap, type);
    int second = type == A_NOTHING ? 0 : va_arg(ap, int);
    va_end(ap);
    // the creation routines the host can call as declared: none, one
    // (optional) integer, or the class symbol with the atoms
    bool callable = second == A_NOTHING && (type == A_NOTHING || type == A_LONG || type == A_DEFLONG || type == A_GIMME);
    if (!callable) {
        rt.emit(std::string("error ") + (name ? name : "") +
                ": the host cannot call this creation signature (it takes none, A_LONG, A_DEFLONG or A_GIMME); "
                "class not registered");
        return nullptr;
    }
    auto c = host::rules::newClass<t_class>(name, mnew, mfree, size);
    c->newType = static_cast<short>(type == A_LONG ? A_DEFLONG : type);
    return host::detail::shared.addClass(std::move(c));
}

void class_addmethod(t_class *c, method m, const char *name, int type, ...) {
    // class_new returns null for a refused signature; methods then added to that null class are
    // ignored here.
    if (!c || !m || !name) return;
    va_list ap;
    va_start(ap, type);
    int second = type == A_NOTHING ? 0 : va_arg(ap, int);
    va_end(ap);
    // one argument of a kind the delivery rules call, or none
    bool callable = second == A_NOTHING && (type == A_NOTHING || type == A_LONG || type == A_FLOAT || type == A_GIMME ||
                                            type == A_CANT || type == A_DEFLONG);
    if (!callable) {
        Runtime::get().emit("error " + c->name + ": the host cannot call method \"" + name +
                            "\" with these argument types (it takes none, A_LONG, A_FLOAT or A_GIMME); not registered");
        return;
    }
    // The key is the interned name, so registering a name again replaces its earlier method. Here
    // A_DEFLONG becomes A_LONG, the reverse of class_new, because a message's integer is not
    // optional.
    c->methods[gensym(name)] = {m, static_cast<short>(type == A_DEFLONG ? A_LONG : type)};
}

long class_register(t_symbol *, t_class *c) {
    if (!c) return 1;
    host::detail::shared.registerBox(c);
    return 0;
}

void *object_alloc(t_class *c) {
    Instance *inst = host::rules::newInstance<HostThing, t_object, Inlet, Instance>(c);
    if (!inst) return nullptr;
    Runtime &rt = Runtime::get();
    inst->home = rt.current();
    if (rt.creating > 0) rt.allocating.push_back(inst);
    return inst->mem;
}

// Serves for everything with a t_object header, instances, proxies and atom arrays alike; the
// record behind the pointer tells freeThing what to release.
void object_free(void *x) { host::rules::freeThing<Inlet, AtomArrayHolder>(thingOf(x)); }

void *proxy_new(void *x, long id, long *stuffloc) {
    void *p = addInlet(x, id, InletKind::Proxy);
    // An instance has one inlet cell, so the proxies of a box should all pass the same stuffloc: a
    // later one with a different address takes the cell over. A null stuffloc leaves it as it was.
    if (p && stuffloc) host::detail::instanceOf(x)->inletCell = stuffloc;
    return p;
}

// Gives 0, the same as the left inlet, when x is no instance.
long proxy_getinlet(t_object *x) {
    Instance *inst = host::detail::instanceOf(x);
    return inst ? inst->currentInlet : 0;
}

void *intin(void *x, short n) { return addInlet(x, n, InletKind::Int); }
void *floatin(void *x, short n) { return addInlet(x, n, InletKind::Float); }

void *outlet_new(void *x, const char *) {
    Instance *inst = host::detail::instanceOf(x);
    if (!inst) return nullptr;
    Outlet *out = host::rules::addOutlet<HostThing, Outlet>(inst);
    // printOut names the box through owner, so it is set before the outlet is handed out. The
    // plug-in gets the address of the t_object part, which outletOf turns back into the Outlet.
    out->owner = inst;
    return &out->ob;
}

void *outlet_anything(void *o, t_symbol *s, short ac, t_atom *av) {
    send(o, s, ac, av);
    return nullptr;
}

void *outlet_int(void *o, t_atom_long n) {
    // The atom lives in this call's frame, so a receiver that needs the value later has to copy
    // it.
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

// The operations themselves are shared with the Pure Data binding (rules.h).
namespace rules = host::rules;

long atom_gettype(const t_atom *a) { return rules::atomType(a); }
t_atom_long atom_getlong(const t_atom *a) { return rules::atomLong(a); }
t_atom_float atom_getfloat(const t_atom *a) { return rules::atomFloat(a); }
t_symbol *atom_getsym(const t_atom *a) { return rules::atomSym(a, Runtime::get().selectors().sEmpty); }
void atom_setlong(t_atom *a, t_atom_long n) { rules::setLong(a, n); }
void atom_setfloat(t_atom *a, double f) { rules::setFloat(a, f); }
void atom_setsym(t_atom *a, t_symbol *s) { rules::setSym(a, s, Runtime::get().selectors().sEmpty); }

// The holder made here lives until the array is passed to object_free.
t_atomarray *atomarray_new(long ac, t_atom *av) { return rules::initAtomArray<HostThing>(new AtomArrayHolder, ac, av); }
void atomarray_appendatom(t_atomarray *x, t_atom *a) { rules::appendAtom(x, a); }
void atomarray_appendatoms(t_atomarray *x, long ac, t_atom *av) { rules::appendAtoms(x, ac, av); }
void atomarray_getatoms(t_atomarray *x, long *ac, t_atom **av) { rules::getAtoms(x, ac, av); }
long atomarray_getsize(t_atomarray *x) { return rules::arraySize(x); }

// A null name is interned as the empty string, so std::string is never built from null.
t_symbol *gensym(const char *s) { return Runtime::get().symbol(s ? s : ""); }

void object_post(t_object *x, const char *fmt, ...) {
    if (!fmt) return;
    va_list ap;
    va_start(ap, fmt);
    std::string text = host::rules::formatText(fmt, ap);
    va_end(ap);
    // the line goes to the patch the object lives in
    if (Instance *inst = host::detail::instanceOf(x); inst && inst->home)
        inst->home->line("post " + text);
    else
        Runtime::get().emit("post " + text);
}

uint32_t systime_ticks(void) {
    Runtime &rt = Runtime::get();
    // A fixed tick value takes precedence over the clock, which makes results that depend on time
    // repeatable.
    if (rt.fixedTicks) return *rt.fixedTicks;
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - rt.start);
    // Narrowing to 32 bits makes the count wrap to 0 after 2^32 ms, about 49.7 days.
    return static_cast<uint32_t>(ms.count());
}

uint32_t jit_rand(void) { return static_cast<uint32_t>(Runtime::get().rng()); }

// Seeds the generator that jit_rand draws from, so the same seed followed by the same calls gives
// the same numbers.
void jit_rand_setseed(uint32_t seed) { Runtime::get().rng.seed(seed); }

void host_debug_output(const char *text) {
    Runtime &rt = Runtime::get();
    // Without a debugOutput callback the text is dropped.
    if (rt.debugOutput && text) rt.debugOutput(text);
}

}  // extern "C"
