// Message delivery by the host's rules: own inlet and proxies dispatch on
// the selector, number inlets turn numbers into inN / ftN, an unknown int or
// float falls back to the other number method, and everything else is
// reported as not understood.
#include "runtime.h"

#include <cstring>

#include "atoms.h"
#include "numeric.h"

namespace host::detail {

Runtime &Runtime::get() {
    static Runtime rt;
    return rt;
}

t_symbol *Runtime::symbol(const std::string &text) {
    auto it = symbols.find(text);
    if (it != symbols.end()) return it->second.get();
    auto sym = std::make_unique<t_symbol>();
    auto [pos, added] = symbols.emplace(text, std::move(sym));
    // the key's storage is stable for the life of the map
    pos->second->s_name = pos->first.c_str();
    return pos->second.get();
}

const Runtime::Selectors &Runtime::selectors() {
    if (!selectors_)
        selectors_ = Selectors{symbol("int"), symbol("float"), symbol("bang"), symbol("anything"), symbol("assist"), symbol("")};
    return *selectors_;
}

long Instance::outletIndex(const Outlet *o) const {
    for (size_t i = 0; i < outlets.size(); ++i)
        if (outlets[i].get() == o) return static_cast<long>(outlets.size() - 1 - i);
    return -1;
}

Outlet *Instance::outletAt(long index) const {
    if (index < 0 || static_cast<size_t>(index) >= outlets.size()) return nullptr;
    return outlets[outlets.size() - 1 - static_cast<size_t>(index)].get();
}

Instance *instanceOf(void *x) {
    if (!x) return nullptr;
    return dynamic_cast<Instance *>(static_cast<HostThing *>(static_cast<t_object *>(x)->o_host));
}

namespace {

using BangFn = void (*)(void *);
using LongFn = void (*)(void *, t_atom_long);
using FloatFn = void (*)(void *, double);
using GimmeFn = void (*)(void *, t_symbol *, long, t_atom *);

void call(Instance *inst, const t_class::Method &m, t_symbol *sel, long ac, t_atom *av) {
    switch (m.type) {
    case A_NOTHING:
        reinterpret_cast<BangFn>(m.fn)(inst->mem);
        break;
    case A_LONG:
        reinterpret_cast<LongFn>(m.fn)(inst->mem, ac > 0 ? atom_getlong(av) : 0);
        break;
    case A_FLOAT:
        reinterpret_cast<FloatFn>(m.fn)(inst->mem, ac > 0 ? atom_getfloat(av) : 0.0);
        break;
    case A_GIMME:
        reinterpret_cast<GimmeFn>(m.fn)(inst->mem, sel, ac, av);
        break;
    default:
        break;
    }
}

bool callable(const t_class::Method *m) { return m && m->type != A_CANT; }

bool isNumber(long ac, const t_atom *av) {
    return ac == 1 && (atom_gettype(av) == A_LONG || atom_gettype(av) == A_FLOAT);
}

void dispatch(Instance *inst, t_symbol *sel, long ac, t_atom *av) {
    Runtime &rt = Runtime::get();
    t_class *c = inst->cls;
    if (const auto *m = c->find(sel); callable(m)) return call(inst, *m, sel, ac, av);

    const auto &known = rt.selectors();
    t_symbol *sInt = known.sInt, *sFloat = known.sFloat;
    if (sel == sInt && isNumber(ac, av)) {
        if (const auto *m = c->find(sFloat); callable(m)) {
            t_atom f = makeFloat(atom_getfloat(av));
            return call(inst, *m, sFloat, 1, &f);
        }
    } else if (sel == sFloat && isNumber(ac, av)) {
        if (const auto *m = c->find(sInt); callable(m)) {
            t_atom n = makeLong(atom_getlong(av));
            return call(inst, *m, sInt, 1, &n);
        }
    }
    if (const auto *m = c->find(known.sAnything); callable(m)) return call(inst, *m, sel, ac, av);
    notUnderstood(inst, sel);
}

// Sets what proxy_getinlet reports for the length of one delivery.
class InletScope {
public:
    InletScope(Instance *inst, long n) : inst_(inst), prev_(inst->currentInlet) {
        inst_->currentInlet = n;
        if (inst_->inletCell) *inst_->inletCell = n;
    }
    ~InletScope() {
        inst_->currentInlet = prev_;
        if (inst_->inletCell) *inst_->inletCell = prev_;
    }
    InletScope(const InletScope &) = delete;
    InletScope &operator=(const InletScope &) = delete;

private:
    Instance *inst_;
    long prev_;
};

class DepthScope {
public:
    DepthScope() { ++Runtime::get().depth; }
    ~DepthScope() { --Runtime::get().depth; }
    DepthScope(const DepthScope &) = delete;
    DepthScope &operator=(const DepthScope &) = delete;
};

}  // namespace

void notUnderstood(Instance *inst, t_symbol *sel) {
    Runtime::get().emit("error " + inst->name + ": doesn't understand \"" + sel->s_name + "\"");
}

void Runtime::unsubscribe(Sink *s) {
    std::erase(live_, s);
    std::erase(active_, s);
}

void deliver(Instance *dst, long inletNo, t_symbol *sel, long ac, t_atom *av) {
    Runtime &rt = Runtime::get();
    auto it = dst->inlets.find(inletNo);
    if (it == dst->inlets.end() || !sel) return;
    // every cord travelled counts against the chain's budget
    Runtime::Budget &b = rt.budget;
    if (b.cut) return;
    long count = ac > 0 && av ? ac : 0;
    if (b.deliveries >= kMaxDeliveries || count > kMaxChainAtoms - b.atoms) {
        b.cut = true;
        rt.emit("error " + dst->name + ": runaway chain cut");
        return;
    }
    ++b.deliveries;
    b.atoms += count;
    if (rt.depth >= kMaxDepth) {
        rt.emit("error " + dst->name + ": stack overflow");
        return;
    }
    DepthScope depth;
    // the receiver gets atoms of its own: it may write to them, and the
    // sender's buffer stays as it was for the next cord
    std::vector<t_atom> atoms(av, av + (ac > 0 && av ? ac : 0));
    t_atom *argv = atoms.empty() ? nullptr : atoms.data();
    long argc = static_cast<long>(atoms.size());

    InletKind kind = it->second->kind;
    if (kind == InletKind::Int || kind == InletKind::Float) {
        bool number = (sel == rt.selectors().sInt || sel == rt.selectors().sFloat) && isNumber(argc, argv);
        if (!number) return notUnderstood(dst, sel);
        bool isInt = kind == InletKind::Int;
        t_symbol *converted = rt.symbol((isInt ? "in" : "ft") + std::to_string(inletNo));
        t_atom value = isInt ? makeLong(atom_getlong(argv)) : makeFloat(atom_getfloat(argv));
        const auto *m = dst->cls->find(converted);
        if (!callable(m)) return notUnderstood(dst, converted);
        InletScope scope(dst, inletNo);
        return call(dst, *m, converted, 1, &value);
    }
    InletScope scope(dst, inletNo);
    dispatch(dst, sel, argc, argv);
}

std::string assistText(Instance *inst, bool outlet, long index) {
    const auto *m = inst->cls->find(Runtime::get().selectors().sAssist);
    if (!m) return "";
    char buf[ASSIST_MAX_STRING_LEN];
    std::memset(buf, 0, sizeof buf);
    using AssistFn = void (*)(void *, void *, long, long, char *);
    reinterpret_cast<AssistFn>(m->fn)(inst->mem, nullptr, outlet ? ASSIST_OUTLET : ASSIST_INLET, index, buf);
    buf[sizeof buf - 1] = '\0';
    return buf;
}

}  // namespace host::detail
