// Our host interface (ext.h) on Pure Data's API. One copy of this binding is
// linked into each external together with the object's own code, which calls
// it under the renamed names of ext_rename.h; the binding itself calls Pure
// Data's functions of the plain names.
//
// Both headers name t_symbol, t_atom, t_object, t_class and the atom types,
// so ours are seen here under ext_ names and Pure Data's under their own.
#include "ext_rename.h"
// rules.h's standard headers, seen before the renames below
#include <string>
#include <unordered_map>
#include <vector>
#define _symbol ext_symbol_
#define t_symbol ext_t_symbol
#define t_atom ext_t_atom
#define t_object ext_t_object
#define _class ext_class_
#define t_class ext_t_class
#define A_NOTHING EXT_A_NOTHING
#define A_LONG EXT_A_LONG
#define A_FLOAT EXT_A_FLOAT
#define A_SYM EXT_A_SYM
#define A_DEFLONG EXT_A_DEFLONG
#define A_GIMME EXT_A_GIMME
#define A_CANT EXT_A_CANT
#include "ext.h"
#include "numeric.h"
#include "rules.h"
#undef _symbol
#undef t_symbol
#undef t_atom
#undef t_object
#undef _class
#undef t_class
#undef A_NOTHING
#undef A_LONG
#undef A_FLOAT
#undef A_SYM
#undef A_DEFLONG
#undef A_GIMME
#undef A_CANT
#include "ext_unrename.h"

#include <m_pd.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "binding.h"

using XAtom = ext_t_atom;
using XSym = ext_t_symbol;
using XObject = ext_t_object;
using XClass = ext_t_class;

namespace {

// Everything the binding hands out behind one of our object headers.
struct Thing {
    virtual ~Thing() = default;
};

struct Instance;

using InletKind = host::rules::InletKind;

struct Inlet : host::rules::InletRecord<Thing, XObject, Instance> {};

struct Outlet : Thing {
    XObject ob{};
    t_outlet *pd = nullptr;  // made once the creation routine has returned
};

// Pure Data's side of a box: its object header and our instance.
struct PdBox {
    t_object obj;
    Instance *inst;
};

// The destination of Pure Data's inlet i > 0: it forwards to our inlet i.
struct PdInlet {
    t_pd pd;
    PdBox *box;
    long number;
};

struct Instance : Thing {
    XClass *cls = nullptr;
    void *mem = nullptr;  // the object's record, our header first
    std::map<long, std::unique_ptr<Inlet>> inlets;
    std::vector<std::unique_ptr<Outlet>> outlets;  // in creation order: the last made is outlet 0
    long *inletCell = nullptr;
    long currentInlet = 0;
    PdBox *box = nullptr;
    std::vector<PdInlet *> pdInlets;
};

}  // namespace

struct ext_class_ : host::rules::ClassRecord<XSym> {
    t_class *pd = nullptr;
};

struct _atomarray {
    XObject ob{};
    std::vector<XAtom> atoms;
};

namespace {

struct AtomArrayHolder : Thing {
    _atomarray arr;
};

// Our symbols, each knowing its Pure Data twin of the same text.
struct Symbol {
    XSym s;  // first, so that an XSym * is a Symbol *
    t_symbol *pd;
};

struct Symbols {
    std::unordered_map<std::string, std::unique_ptr<Symbol>> byText;
    std::unordered_map<t_symbol *, XSym *> byPd;
};

// Function-local statics: the attach routine may run before any global of
// this module is constructed.
Symbols &symbols() {
    static Symbols s;
    return s;
}

XSym *ourSym(const char *text) {
    auto &tab = symbols().byText;
    auto it = tab.find(text);
    if (it != tab.end()) return &it->second->s;
    auto sym = std::make_unique<Symbol>();
    auto [pos, added] = tab.emplace(text, std::move(sym));
    pos->second->s.s_name = pos->first.c_str();
    pos->second->pd = gensym(pos->first.c_str());
    return &pos->second->s;
}

XSym *ourSym(t_symbol *pd) {
    auto &cache = symbols().byPd;
    auto it = cache.find(pd);
    if (it != cache.end()) return it->second;
    XSym *s = ourSym(pd->s_name);
    cache.emplace(pd, s);
    return s;
}

t_symbol *pdSym(XSym *s) { return reinterpret_cast<Symbol *>(s)->pd; }

struct Selectors {
    XSym *sInt, *sFloat, *sBang, *sList, *sSymbol, *sAnything, *sEmpty;
};

const Selectors &sel() {
    static const Selectors s{ourSym("int"),    ourSym("float"),    ourSym("bang"), ourSym("list"),
                             ourSym("symbol"), ourSym("anything"), ourSym("")};
    return s;
}

std::unordered_map<std::string, XClass *> &boxClasses() {
    static std::unordered_map<std::string, XClass *> m;
    return m;
}

std::vector<std::unique_ptr<XClass>> &allClasses() {
    static std::vector<std::unique_ptr<XClass>> v;
    return v;
}

Thing *thingOf(void *x) {
    if (!x) return nullptr;
    return static_cast<Thing *>(static_cast<XObject *>(x)->o_host);
}

Instance *instanceOf(void *x) { return dynamic_cast<Instance *>(thingOf(x)); }

XAtom makeLong(t_atom_long n) { return host::rules::makeLong<XAtom>(n); }
XAtom makeFloat(double f) { return host::rules::makeFloat<XAtom>(f); }

XAtom makeSym(XSym *s) {
    XAtom a{};
    a.a_type = EXT_A_SYM;
    a.a_w.w_sym = s;
    return a;
}

}  // namespace

// ---- numbers between the two hosts -------------------------------------

namespace pdext {

bool wholeInt32(double f) {
    return f >= -2147483648.0 && f < 2147483648.0 && std::trunc(f) == f;
}

double toPdFloat(double d) {
    // beyond the float range a double rounds to an infinity, as IEEE does;
    // the plain conversion would be undefined there
    if (std::isfinite(d) && std::fabs(d) > static_cast<double>(std::numeric_limits<float>::max()))
        return std::copysign(std::numeric_limits<double>::infinity(), d);
    return static_cast<double>(static_cast<t_float>(d));
}

}  // namespace pdext

namespace {

XAtom fromPdAtom(const t_atom &a) {
    switch (a.a_type) {
    case A_FLOAT:
        if (pdext::wholeInt32(a.a_w.w_float)) return makeLong(static_cast<t_atom_long>(a.a_w.w_float));
        return makeFloat(a.a_w.w_float);
    case A_SYMBOL:
        return makeSym(ourSym(a.a_w.w_symbol));
    default:
        // pointers and the rest have no counterpart in our atoms
        return makeSym(sel().sEmpty);
    }
}

t_atom toPdAtom(const XAtom &a) {
    t_atom out;
    switch (a.a_type) {
    case EXT_A_LONG:
        SETFLOAT(&out, static_cast<t_float>(a.a_w.w_long));
        break;
    case EXT_A_FLOAT:
        SETFLOAT(&out, static_cast<t_float>(pdext::toPdFloat(a.a_w.w_float)));
        break;
    case EXT_A_SYM:
        SETSYMBOL(&out, a.a_w.w_sym ? pdSym(a.a_w.w_sym) : &s_);
        break;
    default:
        SETSYMBOL(&out, &s_);
        break;
    }
    return out;
}

// ---- delivery, by the same rules as patchrun ---------------------------

void notUnderstood(Instance *inst, XSym *s) {
    pd_error(inst->box, "%s: doesn't understand \"%s\"", inst->cls->name.c_str(), s->s_name);
}

// The binding's part of the shared delivery rules.
struct PdRules {
    const Selectors &selectors() { return sel(); }
    XSym *symbol(const std::string &text) { return ourSym(text.c_str()); }
    void notUnderstood(Instance *inst, XSym *s) { ::notUnderstood(inst, s); }
};

void deliver(Instance *inst, long inletNo, XSym *s, std::vector<XAtom> &atoms) {
    auto it = inst->inlets.find(inletNo);
    if (it == inst->inlets.end()) return;  // freed by the object
    PdRules rules;
    host::rules::deliverAt(rules, inst, it->second->kind, inletNo, s, static_cast<long>(atoms.size()),
                           atoms.empty() ? nullptr : atoms.data());
}

// A message from Pure Data, by the number rule: a float that is a whole
// number within the 32-bit range is an int, any other a float.
void fromPd(Instance *inst, long inletNo, t_symbol *s, int argc, t_atom *argv) {
    if (!inst) return;
    std::vector<XAtom> atoms;
    atoms.reserve(argc > 0 ? static_cast<size_t>(argc) : 0);
    for (int i = 0; i < argc; ++i) atoms.push_back(fromPdAtom(argv[i]));
    const Selectors &k = sel();
    XSym *ours;
    if (s == &s_float && atoms.size() == 1)
        ours = atoms[0].a_type == EXT_A_LONG ? k.sInt : k.sFloat;
    else if (s == &s_bang)
        ours = k.sBang;
    else if (s == &s_list)
        ours = k.sList;
    else
        ours = ourSym(s);
    deliver(inst, inletNo, ours, atoms);
}

// ---- Pure Data classes ---------------------------------------------------

// The class of the objects behind inlets 1, 2, ...: one for every box of this module.
t_class *&inletClass() {
    static t_class *c = nullptr;
    return c;
}

void box_bang(PdBox *x) { fromPd(x->inst, 0, &s_bang, 0, nullptr); }
void box_float(PdBox *x, t_float f) {
    t_atom a;
    SETFLOAT(&a, f);
    fromPd(x->inst, 0, &s_float, 1, &a);
}
void box_symbol(PdBox *x, t_symbol *s) {
    t_atom a;
    SETSYMBOL(&a, s);
    fromPd(x->inst, 0, &s_symbol, 1, &a);
}
void box_list(PdBox *x, t_symbol *, int argc, t_atom *argv) { fromPd(x->inst, 0, &s_list, argc, argv); }
void box_anything(PdBox *x, t_symbol *s, int argc, t_atom *argv) { fromPd(x->inst, 0, s, argc, argv); }

Instance *inletOwner(PdInlet *p) { return p->box ? p->box->inst : nullptr; }
void inlet_bang(PdInlet *p) { fromPd(inletOwner(p), p->number, &s_bang, 0, nullptr); }
void inlet_float(PdInlet *p, t_float f) {
    t_atom a;
    SETFLOAT(&a, f);
    fromPd(inletOwner(p), p->number, &s_float, 1, &a);
}
void inlet_symbol(PdInlet *p, t_symbol *s) {
    t_atom a;
    SETSYMBOL(&a, s);
    fromPd(inletOwner(p), p->number, &s_symbol, 1, &a);
}
void inlet_list(PdInlet *p, t_symbol *, int argc, t_atom *argv) { fromPd(inletOwner(p), p->number, &s_list, argc, argv); }
void inlet_anything(PdInlet *p, t_symbol *s, int argc, t_atom *argv) { fromPd(inletOwner(p), p->number, s, argc, argv); }

// A box may not ask for more inlets than this (our objects use a dozen).
constexpr long kMaxInlets = 1024;

void releaseInstance(Instance *inst) {
    if (inst->cls->mfree) reinterpret_cast<void (*)(void *)>(inst->cls->mfree)(inst->mem);
    for (PdInlet *p : inst->pdInlets) pd_free(&p->pd);
    void *mem = inst->mem;
    delete inst;
    std::free(mem);
}

void *box_new(t_symbol *s, int argc, t_atom *argv) {
    auto found = boxClasses().find(s->s_name);
    if (found == boxClasses().end()) return nullptr;
    XClass *c = found->second;
    t_atom_long arg = 0;
    if (argc > 1 || (argc == 1 && argv[0].a_type != A_FLOAT)) {
        pd_error(nullptr, "%s: takes at most one number as its argument", c->name.c_str());
        return nullptr;
    }
    if (argc == 1) arg = num::trunc_sat<t_atom_long>(static_cast<double>(argv[0].a_w.w_float));
    if (!c->mnew) return nullptr;
    void *mem = reinterpret_cast<void *(*)(t_atom_long)>(c->mnew)(arg);
    Instance *inst = instanceOf(mem);
    if (!inst) return nullptr;
    long highest = inst->inlets.rbegin()->first;
    if (highest > kMaxInlets) {
        pd_error(nullptr, "%s: asks for inlet %ld, more than a box can have", c->name.c_str(), highest);
        releaseInstance(inst);
        return nullptr;
    }
    auto *x = reinterpret_cast<PdBox *>(pd_new(c->pd));
    x->inst = inst;
    inst->box = x;
    // Pure Data makes ports left to right in call order: inlet i is ours i,
    // numbers the object left out get an inlet that takes nothing
    for (long n = 1; n <= highest; ++n) {
        auto *p = reinterpret_cast<PdInlet *>(pd_new(inletClass()));
        p->box = x;
        p->number = n;
        inst->pdInlets.push_back(p);
        inlet_new(&x->obj, &p->pd, nullptr, nullptr);
    }
    // our outlets were made right to left: the last one made is outlet 0
    for (auto it = inst->outlets.rbegin(); it != inst->outlets.rend(); ++it) (*it)->pd = outlet_new(&x->obj, nullptr);
    return x;
}

void box_free(PdBox *x) {
    if (!x->inst) return;
    releaseInstance(x->inst);
    x->inst = nullptr;
}

void makePdClass(XClass *c) {
    if (c->pd) return;
    if (!inletClass()) {
        t_class *ic = class_new(gensym("patchobjects inlet"), nullptr, nullptr, sizeof(PdInlet), CLASS_PD, A_NULL);
        class_addbang(ic, inlet_bang);
        class_addfloat(ic, inlet_float);
        class_addsymbol(ic, inlet_symbol);
        class_addlist(ic, inlet_list);
        class_addanything(ic, inlet_anything);
        inletClass() = ic;
    }
    t_class *pc = class_new(gensym(c->name.c_str()), reinterpret_cast<t_newmethod>(reinterpret_cast<void (*)(void)>(box_new)), reinterpret_cast<t_method>(box_free),
                            sizeof(PdBox), CLASS_DEFAULT, A_GIMME, A_NULL);
    class_addbang(pc, box_bang);
    class_addfloat(pc, box_float);
    class_addsymbol(pc, box_symbol);
    class_addlist(pc, box_list);
    class_addanything(pc, box_anything);
    c->pd = pc;
}

// Sends one of our messages out of a Pure Data outlet.
void send(void *o, XSym *s, long ac, XAtom *av) {
    auto *out = dynamic_cast<Outlet *>(thingOf(o));
    if (!out || !out->pd || !s) return;
    if (ac < 0 || !av) ac = 0;
    std::vector<t_atom> atoms;
    atoms.reserve(static_cast<size_t>(ac));
    for (long i = 0; i < ac; ++i) atoms.push_back(toPdAtom(av[i]));
    const Selectors &k = sel();
    if (s == k.sBang && ac == 0) {
        outlet_bang(out->pd);
    } else if ((s == k.sInt || s == k.sFloat) && host::rules::isNumber(ac, av)) {
        outlet_float(out->pd, atoms[0].a_w.w_float);
    } else if (s == k.sList) {
        outlet_list(out->pd, &s_list, static_cast<int>(ac), atoms.data());
    } else {
        outlet_anything(out->pd, pdSym(s), static_cast<int>(ac), atoms.data());
    }
}

void *addInlet(void *x, long n, InletKind kind) {
    Instance *inst = instanceOf(x);
    if (inst && inst->box) return nullptr;  // Pure Data's ports are fixed once the box exists
    return host::rules::addInlet<Thing, Inlet>(inst, n, kind);
}

// Our own generator, as patchrun's: the same draws from the same seed.
std::mt19937 &generator() {
    static std::mt19937 rng{5489u};
    return rng;
}

std::string &debugLine() {
    static std::string line;
    return line;
}

}  // namespace

void pdext_load(void) {
    static bool loaded = false;
    if (loaded) return;
    loaded = true;
    ext_main(nullptr);
}

// ---- our interface -------------------------------------------------------

extern "C" {

XClass *pdext_class_new(const char *name, method mnew, method mfree, long size, method, int, ...) {
    allClasses().push_back(host::rules::newClass<XClass>(name, mnew, mfree, size));
    return allClasses().back().get();
}

void pdext_class_addmethod(XClass *c, method m, const char *name, int type, ...) {
    if (!c || !m || !name) return;
    c->methods[ourSym(name)] = {m, static_cast<short>(type)};
}

long pdext_class_register(XSym *, XClass *c) {
    if (!c) return 1;
    boxClasses()[c->name] = c;
    makePdClass(c);
    return 0;
}

void *pdext_object_alloc(XClass *c) {
    Instance *inst = host::rules::newInstance<Thing, XObject, Inlet, Instance>(c);
    return inst ? inst->mem : nullptr;
}

// Pure Data's inlet stays until the box goes, taking nothing from now on.
void pdext_object_free(void *x) { host::rules::freeThing<Inlet, AtomArrayHolder>(thingOf(x)); }

void *pdext_proxy_new(void *x, long id, long *stuffloc) {
    void *p = addInlet(x, id, InletKind::Proxy);
    if (p && stuffloc) instanceOf(x)->inletCell = stuffloc;
    return p;
}

long pdext_proxy_getinlet(XObject *x) {
    Instance *inst = instanceOf(x);
    return inst ? inst->currentInlet : 0;
}

void *pdext_intin(void *x, short n) { return addInlet(x, n, InletKind::Int); }
void *pdext_floatin(void *x, short n) { return addInlet(x, n, InletKind::Float); }

void *pdext_outlet_new(void *x, const char *) {
    Instance *inst = instanceOf(x);
    if (!inst || inst->box) return nullptr;
    return &host::rules::addOutlet<Thing, Outlet>(inst)->ob;
}

void *pdext_outlet_anything(void *o, XSym *s, short ac, XAtom *av) {
    send(o, s, ac, av);
    return nullptr;
}

void *pdext_outlet_int(void *o, t_atom_long n) {
    XAtom a = makeLong(n);
    send(o, sel().sInt, 1, &a);
    return nullptr;
}

void *pdext_outlet_float(void *o, double f) {
    XAtom a = makeFloat(f);
    send(o, sel().sFloat, 1, &a);
    return nullptr;
}

void *pdext_outlet_bang(void *o) {
    send(o, sel().sBang, 0, nullptr);
    return nullptr;
}

// The operations themselves are shared with patchrun's host (rules.h).
namespace rules = host::rules;

long pdext_atom_gettype(const XAtom *a) { return rules::atomType(a); }
t_atom_long pdext_atom_getlong(const XAtom *a) { return rules::atomLong(a); }
t_atom_float pdext_atom_getfloat(const XAtom *a) { return rules::atomFloat(a); }
XSym *pdext_atom_getsym(const XAtom *a) { return rules::atomSym(a, sel().sEmpty); }
void pdext_atom_setlong(XAtom *a, t_atom_long n) { rules::setLong(a, n); }
void pdext_atom_setfloat(XAtom *a, double f) { rules::setFloat(a, f); }
void pdext_atom_setsym(XAtom *a, XSym *s) { rules::setSym(a, s, sel().sEmpty); }

t_atomarray *pdext_atomarray_new(long ac, XAtom *av) { return rules::initAtomArray<Thing>(new AtomArrayHolder, ac, av); }
void pdext_atomarray_appendatom(t_atomarray *x, XAtom *a) { rules::appendAtom(x, a); }
void pdext_atomarray_appendatoms(t_atomarray *x, long ac, XAtom *av) { rules::appendAtoms(x, ac, av); }
void pdext_atomarray_getatoms(t_atomarray *x, long *ac, XAtom **av) { rules::getAtoms(x, ac, av); }
long pdext_atomarray_getsize(t_atomarray *x) { return rules::arraySize(x); }

XSym *pdext_gensym(const char *s) { return ourSym(s ? s : ""); }

void pdext_object_post(XObject *, const char *fmt, ...) {
    if (!fmt) return;
    va_list ap;
    va_start(ap, fmt);
    std::string text = host::rules::formatText(fmt, ap);
    va_end(ap);
    // post() cuts a line at MAXPDSTRING; a long line goes out in pieces
    constexpr size_t piece = MAXPDSTRING / 2;
    if (text.size() < piece) {
        post("%s", text.c_str());
        return;
    }
    for (size_t at = 0; at < text.size(); at += piece) startpost("%s", text.substr(at, piece).c_str());
    endpost();
}

uint32_t pdext_systime_ticks(void) {
    // Pure Data's logical time: the same at the same point of every run
    double ms = clock_gettimesince(0);
    if (!(ms >= 0)) return 0;
    return static_cast<uint32_t>(static_cast<uint64_t>(std::fmod(ms, 4294967296.0)));
}

uint32_t pdext_jit_rand(void) { return static_cast<uint32_t>(generator()()); }

void pdext_jit_rand_setseed(uint32_t seed) { generator().seed(seed); }

void pdext_host_debug_output(const char *text) {
    if (!text) return;
    std::string &line = debugLine();
    for (const char *p = text; *p; ++p) {
        if (*p == '\n') {
            logpost(nullptr, 4, "%s", line.c_str());
            line.clear();
        } else {
            line += *p;
        }
    }
}

}  // extern "C"
