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
#include <string>
#include <unordered_map>
#include <vector>

#include "ext.h"
#include "patch.h"

// Everything the host hands out behind a t_object header derives from this,
// so object_free can tell what it was given.
struct HostThing {
    virtual ~HostThing() = default;
};

struct _class {
    struct Method {
        method fn;
        short type;
    };
    std::string name;
    method mnew = nullptr;
    method mfree = nullptr;
    long size = 0;
    std::unordered_map<t_symbol *, Method> methods;
    const Method *find(t_symbol *sel) const {
        auto it = methods.find(sel);
        return it == methods.end() ? nullptr : &it->second;
    }
};

// Not a HostThing itself: the header must sit at offset 0. It lives inside a
// holder that is one.
struct _atomarray {
    t_object ob{};
    std::vector<t_atom> atoms;
};

namespace host::detail {

struct Instance;

enum class InletKind { Own, Proxy, Int, Float };

struct Inlet : HostThing {
    t_object ob{};
    InletKind kind = InletKind::Own;
    long number = 0;
    Instance *owner = nullptr;
};

struct Cord {
    Instance *dst;
    long inlet;
};

struct Outlet : HostThing {
    t_object ob{};
    Instance *owner = nullptr;
    std::vector<Cord> cords;
};

struct Instance : HostThing {
    t_class *cls = nullptr;
    void *mem = nullptr;  // the plug-in's record, header first
    std::string name;     // the box name in the patch
    std::map<long, std::unique_ptr<Inlet>> inlets;
    std::vector<std::unique_ptr<Outlet>> outlets;  // in creation order
    long *inletCell = nullptr;                     // written by proxies
    long currentInlet = 0;                         // what proxy_getinlet reports
    long outletIndex(const Outlet *o) const;       // 0 is the leftmost
    Outlet *outletAt(long index) const;
};

// Where the events of a running patch go.
struct Sink {
    virtual ~Sink() = default;
    virtual void line(const std::string &text) = 0;
    virtual void midi(MidiEvent::Kind kind, int channel, t_atom_long value, t_atom_long velocity) = 0;
};

struct Runtime {
    std::unordered_map<std::string, std::unique_ptr<t_symbol>> symbols;
    std::vector<std::unique_ptr<t_class>> classes;
    std::unordered_map<std::string, t_class *> boxClasses;  // registered in "box"
    std::mt19937 rng{5489u};
    std::optional<uint32_t> fixedTicks;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::function<void(const char *)> debugOutput;
    Sink *sink = nullptr;
    int depth = 0;  // nesting of deliveries, to stop runaway feedback loops

    static Runtime &get();
    t_symbol *symbol(const std::string &text);

    // selectors the host looks up on every delivery, made once
    struct Selectors {
        t_symbol *sInt, *sFloat, *sBang, *sAnything, *sAssist, *sEmpty;
    };
    const Selectors &selectors();
    void emit(const std::string &text) {
        if (sink) sink->line(text);
    }

private:
    std::optional<Selectors> selectors_;
};

// The deepest a chain of messages may nest before it is cut off.
inline constexpr int kMaxDepth = 500;

Instance *instanceOf(void *x);  // null when x is not a host instance
void deliver(Instance *dst, long inlet, t_symbol *sel, long ac, t_atom *av);
std::string assistText(Instance *inst, bool outlet, long index);
void registerBuiltins();

}  // namespace host::detail
