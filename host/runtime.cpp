// Message delivery by the host's rules: own inlet and proxies dispatch on
// the selector, number inlets turn numbers into inN / ftN, an unknown int or
// float falls back to the other number method, and everything else is
// reported as not understood.
#include "runtime.h"

#include <time.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "atoms.h"
#include "numeric.h"

namespace host::detail {

[[gnu::init_priority(101)]] Shared shared;

namespace {

// The calling thread's host. A plain pointer, read without a guard on every
// delivery; the host itself is made on the thread's first use. The library
// is loaded with the program that runs it, so the fixed model is safe.
[[gnu::tls_model("initial-exec")]] thread_local Runtime *thisHost = nullptr;

}  // namespace

Shared::Shared()
    : selectors_{symbol("int"), symbol("float"), symbol("bang"), symbol("anything"), symbol("assist"), symbol("")} {}

t_symbol *Shared::symbol(const std::string &text) {
    {
        std::shared_lock lock(mutex_);
        auto it = symbols_.find(text);
        if (it != symbols_.end()) return it->second.get();
    }
    std::unique_lock lock(mutex_);
    auto [pos, added] = symbols_.try_emplace(text);
    if (added) {
        pos->second = std::make_unique<t_symbol>();
        // the key's storage is stable for the life of the map
        pos->second->s_name = pos->first.c_str();
    }
    return pos->second.get();
}

t_class *Shared::addClass(std::unique_ptr<t_class> c) {
    std::unique_lock lock(mutex_);
    classes_.push_back(std::move(c));
    return classes_.back().get();
}

void Shared::registerBox(t_class *c) {
    std::unique_lock lock(mutex_);
    boxClasses_[c->name] = c;
}

t_class *Shared::boxClass(const std::string &name) const {
    std::shared_lock lock(mutex_);
    auto it = boxClasses_.find(name);
    return it == boxClasses_.end() ? nullptr : it->second;
}

std::vector<std::string> Shared::boxNames() const {
    std::shared_lock lock(mutex_);
    std::vector<std::string> names;
    names.reserve(boxClasses_.size());
    for (const auto &[name, cls] : boxClasses_) names.push_back(name);
    return names;
}

Runtime &Runtime::get() {
    Runtime *rt = thisHost;
    return rt ? *rt : make();
}

Runtime &Runtime::make() {
    thread_local Runtime own;  // ends with its thread
    thisHost = &own;
    return own;
}

Runtime::~Runtime() {
    if (thisHost == this) thisHost = nullptr;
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
    explicit DepthScope(Runtime &rt) : rt_(rt) { ++rt_.depth; }
    ~DepthScope() { --rt_.depth; }
    DepthScope(const DepthScope &) = delete;
    DepthScope &operator=(const DepthScope &) = delete;

private:
    Runtime &rt_;
};

// The runtime's part of the shared delivery rules.
struct RuntimeRules {
    const Selectors &selectors() { return shared.selectors(); }
    t_symbol *symbol(const std::string &text) { return shared.symbol(text); }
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
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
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
    DepthScope depth(rt);
    // the receiver gets atoms of its own: it may write to them, and the
    // sender's buffer stays as it was for the next cord
    std::vector<t_atom> atoms(av, av + (ac > 0 && av ? ac : 0));
    t_atom *argv = atoms.empty() ? nullptr : atoms.data();
    long argc = static_cast<long>(atoms.size());

    RuntimeRules rules;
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
