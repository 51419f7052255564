// What every host of our plug-ins does alike: the atom and atom-array
// operations, the class record and the delivery of a message to an instance.
// Templates on the host's atom, symbol and instance types, because the Pure
// Data binding sees ext.h's types under other names (ext_t_atom, ...) and
// must not collide with the host library's.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "ext.h"
#include "numeric.h"

namespace host::rules {

// ---- atoms ---------------------------------------------------------------

template <class Atom>
long atomType(const Atom *a) {
    return a ? static_cast<long>(a->a_type) : static_cast<long>(A_NOTHING);
}

template <class Atom>
t_atom_long atomLong(const Atom *a) {
    if (!a) return 0;
    if (a->a_type == A_LONG) return a->a_w.w_long;
    if (a->a_type == A_FLOAT) return num::trunc_sat<t_atom_long>(a->a_w.w_float);
    return 0;
}

template <class Atom>
t_atom_float atomFloat(const Atom *a) {
    if (!a) return 0.0;
    if (a->a_type == A_LONG) return static_cast<double>(a->a_w.w_long);
    if (a->a_type == A_FLOAT) return a->a_w.w_float;
    return 0.0;
}

// A symbol atom's symbol; anything else reads as the empty symbol.
template <class Atom, class Sym>
Sym *atomSym(const Atom *a, Sym *empty) {
    if (a && a->a_type == A_SYM && a->a_w.w_sym) return a->a_w.w_sym;
    return empty;
}

template <class Atom>
void setLong(Atom *a, t_atom_long n) {
    if (!a) return;
    a->a_type = A_LONG;
    a->a_w.w_long = n;
}

template <class Atom>
void setFloat(Atom *a, double f) {
    if (!a) return;
    a->a_type = A_FLOAT;
    a->a_w.w_float = f;
}

template <class Atom, class Sym>
void setSym(Atom *a, Sym *s, Sym *empty) {
    if (!a) return;
    a->a_type = A_SYM;
    a->a_w.w_sym = s ? s : empty;
}

template <class Atom>
Atom makeLong(t_atom_long n) {
    Atom a{};
    setLong(&a, n);
    return a;
}

template <class Atom>
Atom makeFloat(double f) {
    Atom a{};
    setFloat(&a, f);
    return a;
}

// object_post's text: the arguments formatted as printf does.
inline std::string formatText(const char *fmt, va_list ap) {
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
    return text;
}

// ---- atom arrays: an object header followed by std::vector atoms ----------

// Base is the host's common base of what it hands out: o_host points at it.
template <class Base, class Holder, class Atom>
auto *initAtomArray(Holder *h, long ac, Atom *av) {
    h->arr.ob.o_host = static_cast<Base *>(h);
    if (ac > 0 && av) h->arr.atoms.assign(av, av + ac);
    return &h->arr;
}

template <class Array, class Atom>
void appendAtom(Array *x, Atom *a) {
    if (x && a) x->atoms.push_back(*a);
}

template <class Array, class Atom>
void appendAtoms(Array *x, long ac, Atom *av) {
    if (x && av && ac > 0) x->atoms.insert(x->atoms.end(), av, av + ac);
}

template <class Array, class Atom>
void getAtoms(Array *x, long *ac, Atom **av) {
    if (ac) *ac = x ? static_cast<long>(x->atoms.size()) : 0;
    if (av) *av = x && !x->atoms.empty() ? x->atoms.data() : nullptr;
}

template <class Array>
long arraySize(Array *x) {
    return x ? static_cast<long>(x->atoms.size()) : 0;
}

// ---- the class record ------------------------------------------------------

// A class as class_new and class_addmethod make it; hosts derive their own.
template <class Sym>
struct ClassRecord {
    struct Method {
        method fn;
        short type;
    };
    std::string name;
    method mnew = nullptr;
    method mfree = nullptr;
    long size = 0;
    std::unordered_map<Sym *, Method> methods;
    const Method *find(Sym *sel) const {
        auto it = methods.find(sel);
        return it == methods.end() ? nullptr : &it->second;
    }
};

// A new class record; the host adds what else it keeps.
template <class Class>
std::unique_ptr<Class> newClass(const char *name, method mnew, method mfree, long size) {
    auto c = std::make_unique<Class>();
    c->name = name ? name : "";
    c->mnew = mnew;
    c->mfree = mfree;
    c->size = size;
    return c;
}

// ---- instances and their inlets ----------------------------------------------

enum class InletKind { Own, Proxy, Int, Float };

// Base is the host's common base of what it hands out behind an object header.
template <class Base, class Object, class Inst>
struct InletRecord : Base {
    Object ob{};
    InletKind kind = InletKind::Own;
    long number = 0;
    Inst *owner = nullptr;
};

template <class Base, class Inlet, class Inst>
std::unique_ptr<Inlet> newInlet(Inst *owner, long n, InletKind kind) {
    auto in = std::make_unique<Inlet>();
    in->kind = kind;
    in->number = n;
    in->owner = owner;
    in->ob.o_host = static_cast<Base *>(in.get());
    return in;
}

// Inlet n (from 1) of an instance; the handle the object keeps.
template <class Base, class Inlet, class Inst>
void *addInlet(Inst *inst, long n, InletKind kind) {
    if (!inst || n < 1) return nullptr;
    auto in = newInlet<Base, Inlet>(inst, n, kind);
    void *handle = &in->ob;
    inst->inlets[n] = std::move(in);
    return handle;
}

// A new outlet of an instance, the last in creation order.
template <class Base, class Outlet, class Inst>
Outlet *addOutlet(Inst *inst) {
    auto out = std::make_unique<Outlet>();
    out->ob.o_host = static_cast<Base *>(out.get());
    inst->outlets.push_back(std::move(out));
    return inst->outlets.back().get();
}

// object_alloc: the object's record (zeroed, at least a header) and our
// instance behind it, with its own inlet 0.
template <class Base, class Object, class Inlet, class Inst, class Class>
Inst *newInstance(Class *c) {
    if (!c) return nullptr;
    size_t size = c->size > static_cast<long>(sizeof(Object)) ? static_cast<size_t>(c->size) : sizeof(Object);
    void *mem = std::calloc(1, size);
    if (!mem) return nullptr;
    auto *inst = new Inst;
    inst->cls = c;
    inst->mem = mem;
    inst->inlets[0] = newInlet<Base, Inlet>(inst, 0, InletKind::Own);
    static_cast<Object *>(mem)->o_host = static_cast<Base *>(inst);
    return inst;
}

// object_free: an inlet (never the own one) stops taking messages, an atom
// array is deleted; instances go with their box, outlets with them.
template <class Inlet, class ArrayHolder, class Base>
void freeThing(Base *t) {
    if (auto *in = dynamic_cast<Inlet *>(t)) {
        auto *owner = in->owner;
        auto it = owner->inlets.find(in->number);
        if (it != owner->inlets.end() && it->second.get() == in && in->number != 0) owner->inlets.erase(it);
    } else if (auto *arr = dynamic_cast<ArrayHolder *>(t)) {
        delete arr;
    }
}

// ---- delivery --------------------------------------------------------------

template <class Method>
bool callable(const Method *m) {
    return m && m->type != A_CANT;
}

template <class Atom>
bool isNumber(long ac, const Atom *av) {
    return ac == 1 && av && (av->a_type == A_LONG || av->a_type == A_FLOAT);
}

// Calls a method with the arguments its type asks for (missing numbers are 0).
template <class Inst, class Method, class Sym, class Atom>
void call(Inst *inst, const Method &m, Sym *sel, long ac, Atom *av) {
    switch (m.type) {
    case A_NOTHING:
        reinterpret_cast<void (*)(void *)>(m.fn)(inst->mem);
        break;
    case A_LONG:
        reinterpret_cast<void (*)(void *, t_atom_long)>(m.fn)(inst->mem, ac > 0 ? atomLong(av) : 0);
        break;
    case A_FLOAT:
        reinterpret_cast<void (*)(void *, double)>(m.fn)(inst->mem, ac > 0 ? atomFloat(av) : 0.0);
        break;
    case A_GIMME:
        reinterpret_cast<void (*)(void *, Sym *, long, Atom *)>(m.fn)(inst->mem, sel, ac, av);
        break;
    default:
        break;
    }
}

// What proxy_getinlet reports, and the inlet-number cell, for the length of
// one delivery; nested deliveries restore the outer value.
template <class Inst>
class InletScope {
public:
    InletScope(Inst *inst, long n) : inst_(inst), prev_(inst->currentInlet) { set(n); }
    ~InletScope() { set(prev_); }
    InletScope(const InletScope &) = delete;
    InletScope &operator=(const InletScope &) = delete;

private:
    void set(long n) {
        inst_->currentInlet = n;
        if (inst_->inletCell) *inst_->inletCell = n;
    }
    Inst *inst_;
    long prev_;
};

// The host's part of delivery: host.selectors() (sInt, sFloat, sAnything),
// host.symbol(text) and host.notUnderstood(inst, sel).
template <class Host, class Inst, class Sym, class Atom>
void dispatch(Host &host, Inst *inst, Sym *sel, long ac, Atom *av) {
    const auto *c = inst->cls;
    if (const auto *m = c->find(sel); callable(m)) return call(inst, *m, sel, ac, av);
    const auto &k = host.selectors();
    // an int with only a float method is taken as a float, and the reverse
    if (sel == k.sInt && isNumber(ac, av)) {
        if (const auto *m = c->find(k.sFloat); callable(m)) {
            Atom f = makeFloat<Atom>(atomFloat(av));
            return call(inst, *m, k.sFloat, 1, &f);
        }
    } else if (sel == k.sFloat && isNumber(ac, av)) {
        if (const auto *m = c->find(k.sInt); callable(m)) {
            Atom n = makeLong<Atom>(atomLong(av));
            return call(inst, *m, k.sInt, 1, &n);
        }
    }
    if (const auto *m = c->find(k.sAnything); callable(m)) return call(inst, *m, sel, ac, av);
    host.notUnderstood(inst, sel);
}

// A message at inlet n of the given kind: number inlets (intin, floatin)
// take a number only, as inN / ftN; the own inlet and proxies dispatch on
// the selector.
template <class Host, class Inst, class Sym, class Atom>
void deliverAt(Host &host, Inst *inst, InletKind kind, long n, Sym *sel, long ac, Atom *av) {
    if (kind == InletKind::Int || kind == InletKind::Float) {
        const auto &k = host.selectors();
        if (!((sel == k.sInt || sel == k.sFloat) && isNumber(ac, av))) return host.notUnderstood(inst, sel);
        bool isInt = kind == InletKind::Int;
        Sym *converted = host.symbol((isInt ? "in" : "ft") + std::to_string(n));
        Atom value = isInt ? makeLong<Atom>(atomLong(av)) : makeFloat<Atom>(atomFloat(av));
        const auto *m = inst->cls->find(converted);
        if (!callable(m)) return host.notUnderstood(inst, converted);
        InletScope<Inst> scope(inst, n);
        return call(inst, *m, converted, 1, &value);
    }
    InletScope<Inst> scope(inst, n);
    dispatch(host, inst, sel, ac, av);
}

}  // namespace host::rules
