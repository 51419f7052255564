/*
 * Turns requests on named boxes into instance records, cords and deliveries. A box is made from a
 * class that is registered already or loaded on demand; names_ finds it by name, while boxes_ owns
 * its record and keeps creation order. Requests that run object code first make this patch's sink
 * the active one through ActiveScope, and what the objects report comes back through Events to
 * line() and midi(). The sink also holds the clock, so it has to outlive every box.
 */
#include "patch.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <utility>

#include "library.h"
#include "runtime.h"

namespace host {

using detail::ActiveScope;
using detail::Instance;
using detail::Runtime;

// The patch's end of the host's console, and its clock. It subscribes while
// the patch lives, so patches may come and go in any order.
class Patch::Events : public detail::Sink {
public:
    explicit Events(Patch &p) : patch_(p) { Runtime::get().subscribe(this); }
    ~Events() override { Runtime::get().unsubscribe(this); }
    // A copy would never have been subscribed, yet its destructor would unsubscribe it.
    Events(const Events &) = delete;
    Events &operator=(const Events &) = delete;
    void line(const std::string &text) override { patch_.line(text); }
    void midi(MidiEvent::Kind kind, int channel, t_atom_long value, t_atom_long velocity) override {
        patch_.midi(kind, channel, value, velocity);
    }

private:
    Patch &patch_;
};

// registerBuiltins returns at once when noteout is registered, so each new patch may call it.
// Events keeps a reference to this patch, which stays valid because a Patch cannot be copied or
// moved.
Patch::Patch(std::vector<std::string> pluginPath) : pluginPath_(std::move(pluginPath)) {
    detail::registerBuiltins();
    events_ = std::make_unique<Events>(*this);
}

// close() uses the sink for its ActiveScope and its clock, so the sink goes last. Leaving the
// boxes to the destructor of boxes_ would skip the classes' release routines and the std::free of
// each object's memory.
Patch::~Patch() {
    close();
    events_.reset();
}

void Patch::onLine(std::function<void(const std::string &)> handler) { handler_ = std::move(handler); }

std::vector<std::string> Patch::takeLines() { return std::exchange(lines_, {}); }

// Lines collected before a handler was set stay in lines_ until takeLines(); setting an empty
// handler returns to collecting.
void Patch::line(const std::string &text) {
    if (handler_)
        handler_(text);
    else
        lines_.push_back(text);
}

double Patch::now() const { return events_->clock.now(); }

// Reads the clock once, so the printed line and the recorded event carry the same time.
void Patch::midi(MidiEvent::Kind kind, int channel, t_atom_long value, t_atom_long velocity) {
    double t = now();
    std::string text;
    if (kind == MidiEvent::Kind::Note) {
        text = "note " + formatTime(t) + " " + std::to_string(value) + " " + std::to_string(velocity);
        if (channel != 1) text += " " + std::to_string(channel);
    } else if (kind == MidiEvent::Kind::Control) {
        // For a controller, value comes first and velocity holds the controller number: value 64
        // for controller 7 on channel 1 ends in "64 7 1". The channel is printed even when it is
        // 1, unlike for a note.
        text = "ctl " + formatTime(t) + " " + std::to_string(value) + " " + std::to_string(velocity) + " " + std::to_string(channel);
    } else {
        text = "program " + formatTime(t) + " " + std::to_string(value) + " " + std::to_string(channel);
    }
    line(text);
    if (record_) events_list_.push_back({t, kind, channel, value, velocity});
}

void Patch::outLines(bool on) { events_->outLines = on; }

void Patch::tempo(double bpm) {
    // Written as a negated range test so that NaN, for which both comparisons are false, is
    // refused too. The limits themselves are accepted, and the check runs even when nothing is
    // recorded.
    if (!(bpm >= kMinTempo && bpm <= kMaxTempo))
        throw PatchError(PatchError::Kind::Script, "tempo takes a number of beats a minute from 4 to 1000, not " + formatFloat(bpm));
    if (record_) events_list_.push_back({now(), MidiEvent::Kind::Tempo, 1, 0, 0, bpm});
}

bool Patch::has(const std::string &name) const { return names_.count(name) != 0; }

// The reference points into the record boxes_ owns and is good until that box is freed. An unknown
// name throws here, so callers need no check of their own.
Instance &Patch::find(const std::string &name) const {
    auto it = names_.find(name);
    if (it == names_.end()) throw PatchError(PatchError::Kind::Script, "no object named " + name);
    return *it->second;
}

long Patch::inletCount(const std::string &name) const { return static_cast<long>(find(name).inlets.size()); }
long Patch::outletCount(const std::string &name) const { return static_cast<long>(find(name).outlets.size()); }
void *Patch::instance(const std::string &name) const { return find(name).mem; }

namespace {

void requireInlet(const Instance &inst, long inlet) {
    // Looks the number up as a key instead of comparing it with the size, because inlets can be
    // freed one by one: with 0, 1 and 2 made and 1 freed, inlet 2 still exists though the size is
    // 2.
    if (!inst.inlets.count(inlet))
        throw PatchError(PatchError::Kind::Script, "no inlet " + std::to_string(inlet) + " on " + inst.name + " (it has " +
                                                       std::to_string(inst.inlets.size()) + ")");
}

bool sameIgnoringCase(const std::string &a, const std::string &b) {
    // The size test comes first because this form of std::equal reads as many characters from b as
    // a has. The casts matter since tolower is undefined for negative char values other than EOF.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

// A class whose name differs from the one asked for only in case: a
// built-in, a loaded class, or a plug-in file on the path.
std::string Patch::similarClass(const std::string &className) const {
    for (const auto &name : detail::shared.boxNames())
        if (name != className && sameIgnoringCase(name, className)) return name;
    namespace fs = std::filesystem;
    for (const auto &dir : pluginPath_) {
        std::error_code ec;
        // A folder that cannot be opened or read sets ec, which ends this loop without throwing;
        // the search goes on with the next folder.
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            const fs::path &file = it->path();
            if (file.extension() != ".so") continue;
            std::string stem = file.stem().string();
            if (stem != className && sameIgnoringCase(stem, className)) return stem;
        }
    }
    return "";
}

t_class *Patch::classFor(const std::string &className) {
    // Registered classes win, so a built-in or a plug-in loaded earlier is found without searching
    // the path.
    if (t_class *c = detail::shared.boxClass(className)) return c;
    if (!validClassName(className))
        throw PatchError(PatchError::Kind::Script, "bad class name " + className);
    if (!loadPlugin(className, pluginPath_)) {
        std::string other = similarClass(className);
        if (!other.empty())
            throw PatchError(PatchError::Kind::Script, "no class " + className + "; did you mean " + other + "?");
        throw PatchError(PatchError::Kind::Script, "no class " + className + " (no " + className + ".so on the plug-in path)");
    }
    // Loading only runs ext_main, which may register any name, so the class has to be looked up
    // again. A missing one is a Failure, as the plug-in and not the script is at fault.
    t_class *c = detail::shared.boxClass(className);
    if (!c)
        throw PatchError(PatchError::Kind::Failure, "plug-in " + className + ".so did not register a class named " + className);
    return c;
}

void Patch::create(const std::string &name, const std::string &className, std::optional<t_atom_long> arg) {
    create(name, className, arg ? Atoms{makeLong(*arg)} : Atoms{});
}

void Patch::create(const std::string &name, const std::string &className, const Atoms &args) {
    ActiveScope active(events_.get());
    if (has(name)) throw PatchError(PatchError::Kind::Script, "an object named " + name + " exists already");
    t_class *c = classFor(className);
    if (!c->mnew) throw PatchError(PatchError::Kind::Failure, "class " + className + " has no creation operation");
    void *mem = nullptr;
    Runtime &rt = Runtime::get();
    // Entries below this index were there before this call and are left alone; those from it on
    // were added by this creation.
    size_t allocatedBefore = rt.allocating.size();
    // Counts the creation in progress; the destructor lowers the count on every way out, including
    // a throw.
    struct Creating {
        int &n;
        explicit Creating(int &count) : n(count) { ++n; }
        ~Creating() { --n; }
    } creating(rt.creating);
    // what the creation routine allocated and then disowned by failing
    auto dropAllocated = [&] {
        for (size_t i = allocatedBefore; i < rt.allocating.size(); ++i) {
            Instance *made = rt.allocating[i];
            std::free(made->mem);
            delete made;
        }
        rt.allocating.resize(allocatedBefore);
    };
    if (!c->builtin) {
        // a built-in checks its arguments and throws a script error itself
        if (args.size() > 1)
            throw PatchError(PatchError::Kind::Script, className + " takes at most one creation argument, an integer",
                             PatchError::Reason::Argument);
        // The integer call below reads w_long without looking at the atom's type, so a float or
        // symbol must be stopped here.
        if (args.size() == 1 && atom_gettype(&args[0]) != A_LONG)
            throw PatchError(PatchError::Kind::Script,
                             "the creation argument of " + className + " must be an integer, not '" + formatAtom(args[0]) + "'",
                             PatchError::Reason::Argument);
    }
    // each creation signature called as the class declared it
    Atoms copy = args;
    // The cast has to match the routine's real parameters, as a call through the wrong function
    // type is undefined. In the last branch an argument of 5 calls the routine with 5, and no
    // argument calls it with 0. An A_NOTHING class accepts one integer too, but never sees it.
    try {
        if (c->builtin || c->newType == A_GIMME)
            mem = reinterpret_cast<void *(*)(t_symbol *, long, t_atom *)>(c->mnew)(
                gensym(className.c_str()), static_cast<long>(copy.size()), copy.empty() ? nullptr : copy.data());
        else if (c->newType == A_NOTHING)
            mem = reinterpret_cast<void *(*)()>(c->mnew)();
        else
            mem = reinterpret_cast<void *(*)(t_atom_long)>(c->mnew)(args.empty() ? 0 : args[0].a_w.w_long);
    } catch (...) {
        dropAllocated();
        throw;
    }
    // A result that is no instance, such as null, counts as a failed creation. If the list was
    // empty and the routine allocated one object before returning null, entry 0 is freed and the
    // list is empty again.
    if (!detail::instanceOf(mem)) dropAllocated();
    // what stays allocated is the plug-in's own, made or kept by it
    rt.allocating.resize(allocatedBefore);
    Instance *inst = detail::instanceOf(mem);
    if (!inst) throw PatchError(PatchError::Kind::Failure, "class " + className + " made no instance");
    inst->name = name;
    inst->home = events_.get();
    // Numbers are not reused after a free: with boxes 0 and 1 made and 0 freed, the next box gets
    // 2, so the map's order stays the order of creation.
    inst->order = made_++;
    // Ownership of the record passes to boxes_ here; names_ only points at it.
    boxes_.emplace(inst->order, inst);
    names_.emplace(name, inst);
}

void Patch::connect(const std::string &src, long outlet, const std::string &dst, long inlet) {
    Instance &from = find(src);
    Instance &to = find(dst);
    detail::Outlet *out = from.outletAt(outlet);
    if (!out)
        throw PatchError(PatchError::Kind::Script, "no outlet " + std::to_string(outlet) + " on " + src + " (it has " +
                                                       std::to_string(from.outlets.size()) + ")");
    requireInlet(to, inlet);
    detail::Cord cord{&to, inlet};
    // The set refuses a duplicate before cords or incoming change, so a refused request leaves all
    // three in step.
    if (!out->cordSet.insert(cord).second)
        throw PatchError(PatchError::Kind::Script, "the cord " + src + " " + std::to_string(outlet) + " -> " + dst + " " +
                                                       std::to_string(inlet) + " exists already");
    out->cords.push_back(cord);
    // Counts cords per outlet: one outlet wired to inlets 0 and 1 of the same box gives 2.
    // release() uses the keys to find the outlets that lead to a box.
    ++to.incoming[out];
}

void Patch::send(const std::string &name, long inlet, const std::string &selector, Atoms atoms) {
    ActiveScope active(events_.get());
    Instance &to = find(name);
    requireInlet(to, inlet);
    detail::ChainScope chain;
    // The atoms were taken by value, so a method that writes to its argument array changes this
    // copy only.
    detail::deliver(&to, inlet, gensym(selector.c_str()), static_cast<long>(atoms.size()), atoms.empty() ? nullptr : atoms.data());
}

// For "list 1 2.5 foo" the selector is "list" and the rest " 1 2.5 foo". An empty message is still
// sent, with an empty selector and no text for atoms.
void Patch::send(const std::string &name, long inlet, std::string_view message) {
    std::istringstream in{std::string(message)};
    std::string selector;
    in >> selector;
    std::string rest;
    std::getline(in, rest);
    send(name, inlet, selector, parseAtoms(rest));
}

std::string Patch::assist(const std::string &name, bool outlet, long index) {
    ActiveScope active(events_.get());
    // any port number may be asked: the object decides what, if anything,
    // it has to say about it
    Instance &inst = find(name);
    std::string text = detail::assistText(&inst, outlet, index);
    line("assist " + name + (outlet ? " out " : " in ") + std::to_string(index) + (text.empty() ? "" : " " + text));
    return text;
}

// Runs the class's release, cancels what the box had scheduled and takes
// its cords away, each through the boxes it touches only.
void Patch::release(Instance &inst) {
    // The release routine runs while the object's memory, inlets and cords still exist. Cancelling
    // comes after it, so clock events it schedules for this object are dropped as well.
    if (inst.cls->mfree) reinterpret_cast<void (*)(void *)>(inst.cls->mfree)(inst.mem);
    events_->clock.cancelOwner(inst.mem);
    for (auto &[out, count] : inst.incoming) {
        if (out->owner == &inst) continue;  // its own outlets go with it
        std::erase_if(out->cords, [&](const detail::Cord &c) { return c.dst == &inst; });
        std::erase_if(out->cordSet, [&](const detail::Cord &c) { return c.dst == &inst; });
    }
    // Other boxes must forget these outlets before they are destroyed, since incoming is keyed by
    // their addresses. Several cords to one box repeat the erase, which then does nothing.
    for (auto &out : inst.outlets)
        for (const auto &c : out->cords)
            if (c.dst != &inst) c.dst->incoming.erase(out.get());
}

void Patch::free(const std::string &name) {
    ActiveScope active(events_.get());
    Instance &inst = find(name);
    release(inst);
    // The memory pointer is saved because erasing from boxes_ destroys the record, and names_ goes
    // first because its key is read from that record. close() passes the record's own name, so the
    // name parameter must not be read after that either.
    void *mem = inst.mem;
    names_.erase(inst.name);
    boxes_.erase(inst.order);
    std::free(mem);
}

void Patch::wait(double ms) {
    ActiveScope active(events_.get());
    // A finite wait has no event limit; only an infinite one is cut off at kMaxWaitInfEvents and
    // reported as ClocksRunning.
    if (!std::isinf(ms)) return events_->clock.run(ms);
    if (!events_->clock.runAll(kMaxWaitInfEvents))
        throw PatchError(PatchError::Kind::ClocksRunning,
                         "wait inf: clocks still running after " + std::to_string(kMaxWaitInfEvents) + " events");
}

void Patch::close() {
    ActiveScope active(events_.get());
    events_->clock.clear();
    // every cord goes at once: taking them one box at a time would walk a
    // large fan-out once for every box at its end
    for (auto &[order, box] : boxes_) {
        // Incoming has to be emptied along with the cords: boxes go in creation order, so a source
        // is often gone before its target, and release() would then follow a pointer to a
        // destroyed outlet.
        box->incoming.clear();
        for (auto &out : box->outlets) {
            out->cords.clear();
            out->cordSet.clear();
        }
    }
    while (!boxes_.empty()) free(boxes_.begin()->second->name);
}

// Stored in the thread's Runtime and not in a patch, so it covers every patch on this thread and
// stays set after they are gone.
void Patch::setTicks(std::optional<uint32_t> ticks) { Runtime::get().fixedTicks = ticks; }

void Patch::setDebugOutput(std::function<void(const char *)> out) { Runtime::get().debugOutput = std::move(out); }

}  // namespace host
