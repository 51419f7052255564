// The host's inside: classes, instances with their inlets and outlets,
// symbols, the console sink and message delivery. Plug-ins never see this
// header; they reach all of it through ext.h.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "clock.h"
#include "ext.h"
#include "midi_event.h"
#include "rules.h"

// Everything the host hands out behind a t_object header derives from this,
// so object_free can tell what it was given.
struct HostThing {
    // what the host hands out as a plain pointer, told apart without a cast
    // that walks type information on every message
    enum class Kind : uint8_t { Other, Instance, Outlet };
    explicit HostThing(Kind k = Kind::Other) : kind(k) {}
    virtual ~HostThing() = default;
    const Kind kind;
};

struct _class : host::rules::ClassRecord<t_symbol> {
    short newType = A_DEFLONG;  // A_GIMME: made from the creation atoms
    bool builtin = false;       // the host's own class, not a plug-in's
};

// Not a HostThing itself: the header must sit at offset 0. It lives inside a
// holder that is one.
struct _atomarray {
    t_object ob{};
    std::vector<t_atom> atoms;
};

namespace host::detail {

struct Instance;

using InletKind = host::rules::InletKind;

struct Inlet : host::rules::InletRecord<HostThing, t_object, Instance> {};

struct Cord {
    Instance *dst;
    long inlet;
    bool operator==(const Cord &) const = default;
};

struct CordHash {
    size_t operator()(const Cord &c) const {
        return std::hash<const void *>()(c.dst) ^ (std::hash<long>()(c.inlet) * 0x9E3779B97F4A7C15ull);
    }
};

struct Outlet : HostThing {
    Outlet() : HostThing(Kind::Outlet) {}
    t_object ob{};
    Instance *owner = nullptr;
    std::vector<Cord> cords;                       // in the order made
    std::unordered_set<Cord, CordHash> cordSet;  // the same, to find one at once
};

struct Sink;

struct Instance : HostThing {
    Instance() : HostThing(Kind::Instance) {}
    t_class *cls = nullptr;
    void *mem = nullptr;  // the plug-in's record, header first
    std::string name;     // the box name in the patch
    std::map<long, std::unique_ptr<Inlet>> inlets;
    std::vector<std::unique_ptr<Outlet>> outlets;  // in creation order
    long *inletCell = nullptr;                     // written by proxies
    long currentInlet = 0;                         // what proxy_getinlet reports
    Sink *home = nullptr;                          // the patch it was made in
    uint64_t order = 0;                            // place in creation order
    std::unordered_map<Outlet *, size_t> incoming;  // cords into this box, per outlet
    long outletIndex(const Outlet *o) const;       // 0 is the leftmost
    Outlet *outletAt(long index) const;
};

// Where the events of a running patch go; the patch's clock lives here too.
struct Sink {
    virtual ~Sink() = default;
    virtual void line(const std::string &text) = 0;
    virtual void midi(MidiEvent::Kind kind, int channel, t_atom_long value, t_atom_long velocity) = 0;
    Scheduler clock;
    uint64_t randoms = 0;
    bool outLines = true;  // whether `out` lines are wanted: unwanted ones are never built  // `random` boxes made: each one's place seeds it
};

// What one message from the script or one clock event may set off.
inline constexpr long kMaxDeliveries = 1000000;
inline constexpr long kMaxChainAtoms = 10000000;
inline constexpr double kMaxChainSeconds = 10;  // of the thread's processor time
// The processor time is read every so many deliveries, or sooner when many
// atoms travelled: one costly delivery cannot run far past the limit.
inline constexpr long kCpuLookEvery = 16;
inline constexpr long kCpuLookAtoms = 1 << 20;

// The selectors the host looks up on every delivery, made once.
struct Selectors {
    t_symbol *sInt, *sFloat, *sBang, *sAnything, *sAssist, *sEmpty;
};

// What every host of the process shares: the symbols and the classes.
// Plug-ins keep both in globals of their own, so they are the process's,
// made once and kept while the library is loaded. Safe from any thread.
class Shared {
public:
    Shared();
    t_symbol *symbol(const std::string &text);
    const Selectors &selectors() const { return selectors_; }
    t_class *addClass(std::unique_ptr<t_class> c);
    void registerBox(t_class *c);                      // as the class names itself
    t_class *boxClass(const std::string &name) const;  // null when none is registered
    std::vector<std::string> boxNames() const;

private:
    mutable std::shared_mutex mutex_;
    std::unordered_map<std::string, std::unique_ptr<t_symbol>> symbols_;
    std::vector<std::unique_ptr<t_class>> classes_;
    std::unordered_map<std::string, t_class *> boxClasses_;  // registered in "box"
    Selectors selectors_;
};

// Made before the library's other static objects, destroyed after them.
extern Shared shared;

// One host: its random generator and clock setting, the chain of messages
// running now and the console of its patches. Every thread has its own (as
// a host built for several instances keeps one per instance), so patches on
// different threads run at once and share nothing that changes; a patch
// runs on the thread that made it.
struct Runtime {
    Runtime() = default;
    ~Runtime();
    Runtime(const Runtime &) = delete;
    Runtime &operator=(const Runtime &) = delete;

    std::mt19937 rng{5489u};
    std::optional<uint32_t> fixedTicks;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::function<void(const char *)> debugOutput;
    std::vector<Instance *> allocating;  // made by object_alloc in the creation running now
    int creating = 0;                    // creation routines running
    int depth = 0;  // nesting of deliveries, to stop runaway feedback loops
    struct Budget {
        long deliveries = 0;
        long atoms = 0;
        bool cut = false;  // the chain ran out: the rest of it is dropped
        long overflows = 0;                  // stack overflows in this chain
        std::vector<const void *> overflowed;  // the boxes that printed theirs
        double cpuStart = -1;                // the thread's processor seconds when the chain began (as the first look counts it)
        double wallStart = 0;                // wall-clock seconds at the chain's first delivery
        long atomsAtLastLook = 0;
    } budget;

    static Runtime &get();  // the calling thread's host, made on first use
    t_symbol *symbol(const std::string &text) { return shared.symbol(text); }
    const Selectors &selectors() const { return shared.selectors(); }
    // The console: patches subscribe while they live. A line goes to the
    // patch that is running a call (the innermost one), else to the newest.
    void subscribe(Sink *s) { live_.push_back(s); }
    void unsubscribe(Sink *s);
    Sink *current() const {
        if (!active_.empty()) return active_.back();
        return live_.empty() ? nullptr : live_.back();
    }
    void emit(const std::string &text) {
        if (Sink *s = current()) s->line(text);
    }

private:
    friend class ActiveScope;
    static Runtime &make();
    std::vector<Sink *> live_;    // oldest first
    std::vector<Sink *> active_;  // innermost last
};

// Marks a patch as the one running a call for its duration.
class ActiveScope {
public:
    explicit ActiveScope(Sink *s) : rt_(Runtime::get()) { rt_.active_.push_back(s); }
    ~ActiveScope() { rt_.active_.pop_back(); }
    ActiveScope(const ActiveScope &) = delete;
    ActiveScope &operator=(const ActiveScope &) = delete;

private:
    Runtime &rt_;
};

// One message from the script or one clock event: a fresh budget for all
// it sets off.
class ChainScope {
public:
    ChainScope() {
        Runtime &rt = Runtime::get();
        if (rt.depth == 0) {
            Runtime::Budget &b = rt.budget;
            b.deliveries = 0;
            b.atoms = 0;
            b.cut = false;
            b.overflows = 0;
            b.overflowed.clear();  // keeps its storage: no allocation per tick
            b.cpuStart = -1;
            b.wallStart = 0;
            b.atomsAtLastLook = 0;
        }
    }
    ChainScope(const ChainScope &) = delete;
    ChainScope &operator=(const ChainScope &) = delete;
};

// The deepest a chain of messages may nest before it is cut off.
inline constexpr int kMaxDepth = 500;

Instance *instanceOf(void *x);  // null when x is not a host instance
void deliver(Instance *dst, long inlet, t_symbol *sel, long ac, t_atom *av);
// The line for a message that the receiver cannot take.
void notUnderstood(Instance *inst, t_symbol *sel);
std::string assistText(Instance *inst, bool outlet, long index);
void registerBuiltins();

}  // namespace host::detail
