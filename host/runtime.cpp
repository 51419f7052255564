// Message delivery by the host's rules: own inlet and proxies dispatch on
// the selector, number inlets turn numbers into inN / ftN, an unknown int or
// float falls back to the other number method, and everything else is
// reported as not understood.
#include "runtime.h"

#include <time.h>

#include <algorithm>
#include <cstring>

#include "atoms.h"
#include "numeric.h"

namespace host::detail {

// Constructed before the library's other static objects, destroyed after them.
[[gnu::init_priority(101)]] Runtime runtime;

t_symbol *Runtime::symbol(const std::string &text) {
    auto it = symbols.find(text);
    if (it != symbols.end()) return it->second.get();
    auto sym = std::make_unique<t_symbol>();
    auto [pos, added] = symbols.emplace(text, std::move(sym));
    // the key's storage is stable for the life of the map
    pos->second->s_name = pos->first.c_str();
    return pos->second.get();
}

const Runtime::Selectors &Runtime::makeSelectors() {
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
    auto *thing = static_cast<HostThing *>(static_cast<t_object *>(x)->o_host);
    return thing && thing->kind == HostThing::Kind::Instance ? static_cast<Instance *>(thing) : nullptr;
}

namespace {

class DepthScope {
public:
    DepthScope() { ++Runtime::get().depth; }
    ~DepthScope() { --Runtime::get().depth; }
    DepthScope(const DepthScope &) = delete;
    DepthScope &operator=(const DepthScope &) = delete;
};

// The runtime's part of the shared delivery rules.
struct RuntimeRules {
    Runtime &rt;
    const Runtime::Selectors &selectors() { return rt.selectors(); }
    t_symbol *symbol(const std::string &text) { return rt.symbol(text); }
    void notUnderstood(Instance *inst, t_symbol *sel) { host::detail::notUnderstood(inst, sel); }
};

}  // namespace

void notUnderstood(Instance *inst, t_symbol *sel) {
    Runtime::get().emit("error " + inst->name + ": doesn't understand \"" + sel->s_name + "\"");
}

void Runtime::unsubscribe(Sink *s) {
    std::erase(live_, s);
    std::erase(active_, s);
}

namespace {

double cpuSeconds() {
    timespec ts{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double wallSeconds() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Whether the chain has had its processor time; read only now and then.
// Reading the process clock is a system call, dearer than a short chain:
// the chain's first delivery notes the wall clock instead (cheap), and the
// first look counts all the wall time since then as processor time, which
// the chain cannot have used more of, so the budget is never overrun.
bool outOfTime(Runtime::Budget &b) {
    if (b.deliveries == 0) b.wallStart = wallSeconds();
    if ((b.deliveries == 0 || b.deliveries % kCpuLookEvery != 0) && b.atoms - b.atomsAtLastLook < kCpuLookAtoms)
        return false;
    b.atomsAtLastLook = b.atoms;
    double now = cpuSeconds();
    if (b.cpuStart < 0) b.cpuStart = now - (wallSeconds() - b.wallStart);
    return now - b.cpuStart > kMaxChainSeconds;
}

}  // namespace

void deliver(Instance *dst, long inletNo, t_symbol *sel, long ac, t_atom *av) {
    Runtime &rt = Runtime::get();
    auto it = dst->inlets.find(inletNo);
    if (it == dst->inlets.end() || !sel) return;
    // every cord travelled counts against the chain's budget
    Runtime::Budget &b = rt.budget;
    if (b.cut) return;
    long count = ac > 0 && av ? ac : 0;
    if (b.deliveries >= kMaxDeliveries || count > kMaxChainAtoms - b.atoms || outOfTime(b)) {
        b.cut = true;
        std::string text = "error " + dst->name + ": runaway chain cut";
        if (b.overflows > 1) text += " (" + std::to_string(b.overflows) + " stack overflows)";
        rt.emit(text);
        return;
    }
    ++b.deliveries;
    b.atoms += count;
    if (rt.depth >= kMaxDepth) {
        // a box that overflows again and again says so once a chain
        ++b.overflows;
        if (std::find(b.overflowed.begin(), b.overflowed.end(), dst) == b.overflowed.end()) {
            b.overflowed.push_back(dst);
            rt.emit("error " + dst->name + ": stack overflow");
        }
        return;
    }
    DepthScope depth;
    // the receiver gets atoms of its own: it may write to them, and the
    // sender's buffer stays as it was for the next cord
    std::vector<t_atom> atoms(av, av + (ac > 0 && av ? ac : 0));
    t_atom *argv = atoms.empty() ? nullptr : atoms.data();
    long argc = static_cast<long>(atoms.size());

    RuntimeRules rules{rt};
    host::rules::deliverAt(rules, dst, it->second->kind, inletNo, sel, argc, argv);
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
