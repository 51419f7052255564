#include "patch.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <utility>

#include "library.h"
#include "runtime.h"

namespace host {

using detail::Instance;
using detail::Runtime;

// Routes the runtime's events to this patch while it exists.
class Patch::Events : public detail::Sink {
public:
    explicit Events(Patch &p) : patch_(p), previous_(Runtime::get().sink) { Runtime::get().sink = this; }
    ~Events() override { Runtime::get().sink = previous_; }
    Events(const Events &) = delete;
    Events &operator=(const Events &) = delete;
    void line(const std::string &text) override { patch_.line(text); }
    void midi(MidiEvent::Kind kind, int channel, t_atom_long value, t_atom_long velocity) override {
        patch_.midi(kind, channel, value, velocity);
    }

private:
    Patch &patch_;
    detail::Sink *previous_;
};

Patch::Patch(std::vector<std::string> pluginPath) : pluginPath_(std::move(pluginPath)) {
    detail::registerBuiltins();
    events_ = std::make_unique<Events>(*this);
}

Patch::~Patch() {
    close();
    events_.reset();
}

void Patch::onLine(std::function<void(const std::string &)> handler) { handler_ = std::move(handler); }

std::vector<std::string> Patch::takeLines() { return std::exchange(lines_, {}); }

void Patch::line(const std::string &text) {
    if (handler_)
        handler_(text);
    else
        lines_.push_back(text);
}

namespace {

// Whole times print as integers, others in the float format of atoms.
std::string formatTime(double t) {
    if (std::isfinite(t) && t == std::floor(t)) {
        char buf[400];
        auto r = std::to_chars(buf, buf + sizeof buf, t, std::chars_format::fixed, 0);
        return std::string(buf, r.ptr);
    }
    return formatFloat(t);
}

}  // namespace

void Patch::midi(MidiEvent::Kind kind, int channel, t_atom_long value, t_atom_long velocity) {
    std::string text;
    if (kind == MidiEvent::Kind::Note) {
        text = "note " + formatTime(now_) + " " + std::to_string(value) + " " + std::to_string(velocity);
        if (channel != 1) text += " " + std::to_string(channel);
    } else {
        text = "program " + formatTime(now_) + " " + std::to_string(value) + " " + std::to_string(channel);
    }
    line(text);
    if (record_) events_list_.push_back({now_, kind, channel, value, velocity});
}

bool Patch::has(const std::string &name) const {
    return std::any_of(boxes_.begin(), boxes_.end(), [&](const auto &b) { return b->name == name; });
}

Instance &Patch::find(const std::string &name) const {
    for (const auto &b : boxes_)
        if (b->name == name) return *b;
    throw PatchError(PatchError::Kind::Script, "no object named " + name);
}

long Patch::inletCount(const std::string &name) const { return static_cast<long>(find(name).inlets.size()); }
long Patch::outletCount(const std::string &name) const { return static_cast<long>(find(name).outlets.size()); }
void *Patch::instance(const std::string &name) const { return find(name).mem; }

namespace {

void requireInlet(const Instance &inst, long inlet) {
    if (!inst.inlets.count(inlet))
        throw PatchError(PatchError::Kind::Script, "no inlet " + std::to_string(inlet) + " on " + inst.name + " (it has " +
                                                       std::to_string(inst.inlets.size()) + ")");
}

}  // namespace

t_class *Patch::classFor(const std::string &className) {
    auto &classes = Runtime::get().boxClasses;
    auto it = classes.find(className);
    if (it != classes.end()) return it->second;
    if (!validClassName(className))
        throw PatchError(PatchError::Kind::Script, "bad class name " + className);
    if (!loadPlugin(className, pluginPath_))
        throw PatchError(PatchError::Kind::Script, "no class " + className + " (no " + className + ".so on the plug-in path)");
    it = classes.find(className);
    if (it == classes.end())
        throw PatchError(PatchError::Kind::Failure, "plug-in " + className + ".so did not register a class named " + className);
    return it->second;
}

void Patch::create(const std::string &name, const std::string &className, std::optional<t_atom_long> arg) {
    create(name, className, arg ? Atoms{makeLong(*arg)} : Atoms{});
}

void Patch::create(const std::string &name, const std::string &className, const Atoms &args) {
    if (has(name)) throw PatchError(PatchError::Kind::Script, "an object named " + name + " exists already");
    t_class *c = classFor(className);
    if (!c->mnew) throw PatchError(PatchError::Kind::Failure, "class " + className + " has no creation operation");
    if (args.size() > 1)
        throw PatchError(PatchError::Kind::Script, className + " takes at most one creation argument, an integer");
    if (args.size() == 1 && atom_gettype(&args[0]) != A_LONG)
        throw PatchError(PatchError::Kind::Script,
                         "the creation argument of " + className + " must be an integer, not '" + formatAtom(args[0]) + "'");
    void *mem = reinterpret_cast<void *(*)(t_atom_long)>(c->mnew)(args.empty() ? 0 : args[0].a_w.w_long);
    Instance *inst = detail::instanceOf(mem);
    if (!inst) throw PatchError(PatchError::Kind::Failure, "class " + className + " made no instance");
    inst->name = name;
    boxes_.emplace_back(inst);
}

void Patch::connect(const std::string &src, long outlet, const std::string &dst, long inlet) {
    Instance &from = find(src);
    Instance &to = find(dst);
    detail::Outlet *out = from.outletAt(outlet);
    if (!out)
        throw PatchError(PatchError::Kind::Script, "no outlet " + std::to_string(outlet) + " on " + src + " (it has " +
                                                       std::to_string(from.outlets.size()) + ")");
    requireInlet(to, inlet);
    for (const auto &c : out->cords)
        if (c.dst == &to && c.inlet == inlet)
            throw PatchError(PatchError::Kind::Script, "the cord " + src + " " + std::to_string(outlet) + " -> " + dst + " " +
                                                           std::to_string(inlet) + " exists already");
    out->cords.push_back({&to, inlet});
}

void Patch::send(const std::string &name, long inlet, const std::string &selector, Atoms atoms) {
    Instance &to = find(name);
    requireInlet(to, inlet);
    detail::deliver(&to, inlet, gensym(selector.c_str()), static_cast<long>(atoms.size()), atoms.empty() ? nullptr : atoms.data());
}

void Patch::send(const std::string &name, long inlet, std::string_view message) {
    std::istringstream in{std::string(message)};
    std::string selector;
    in >> selector;
    std::string rest;
    std::getline(in, rest);
    send(name, inlet, selector, parseAtoms(rest));
}

std::string Patch::assist(const std::string &name, bool outlet, long index) {
    // any port number may be asked: the object decides what, if anything,
    // it has to say about it
    Instance &inst = find(name);
    std::string text = detail::assistText(&inst, outlet, index);
    line("assist " + name + (outlet ? " out " : " in ") + std::to_string(index) + (text.empty() ? "" : " " + text));
    return text;
}

void Patch::free(const std::string &name) {
    Instance &inst = find(name);
    if (inst.cls->mfree) reinterpret_cast<void (*)(void *)>(inst.cls->mfree)(inst.mem);
    for (auto &b : boxes_)
        for (auto &out : b->outlets)
            std::erase_if(out->cords, [&](const detail::Cord &c) { return c.dst == &inst; });
    void *mem = inst.mem;
    std::erase_if(boxes_, [&](const auto &b) { return b.get() == &inst; });
    std::free(mem);
}

void Patch::wait(double ms) {
    if (ms > 0) now_ += ms;
}

void Patch::close() {
    while (!boxes_.empty()) free(boxes_.front()->name);
}

void Patch::setTicks(std::optional<uint32_t> ticks) { Runtime::get().fixedTicks = ticks; }

void Patch::setDebugOutput(std::function<void(const char *)> out) { Runtime::get().debugOutput = std::move(out); }

}  // namespace host
