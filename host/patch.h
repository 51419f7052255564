// A patch as the host runs it: boxes made from registered classes, patch
// cords between them, messages delivered depth first, and every event
// (console lines, outlet sends, notes) reported as one line of text.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "atoms.h"
#include "ext.h"
#include "midi_event.h"
#include "patch_error.h"

namespace host {

namespace detail {
struct Instance;
}

class Patch {
public:
    // pluginPath: folders searched in order for CLASS.so.
    explicit Patch(std::vector<std::string> pluginPath = {});
    ~Patch();
    Patch(const Patch &) = delete;
    Patch &operator=(const Patch &) = delete;

    // Every event line goes to the handler; without one they are collected
    // for takeLines().
    void onLine(std::function<void(const std::string &)> handler);
    std::vector<std::string> takeLines();

    // args: the creation arguments as the script gives them. A plug-in class
    // takes at most one, an integer; built-ins take what they list. Anything
    // else throws PatchError(Kind::Script).
    void create(const std::string &name, const std::string &className, const Atoms &args = {});
    void create(const std::string &name, const std::string &className, std::optional<t_atom_long> arg);
    void connect(const std::string &src, long outlet, const std::string &dst, long inlet);
    void send(const std::string &name, long inlet, const std::string &selector, Atoms atoms);
    // "list 1 2.5 foo" on one line: selector first, atoms by the script rules.
    void send(const std::string &name, long inlet, std::string_view message);
    void send(const std::string &name, long inlet, const char *message) { send(name, inlet, std::string_view(message)); }
    std::string assist(const std::string &name, bool outlet, long index);
    void free(const std::string &name);
    // Lets ms of virtual time pass (ms >= 0), firing the clock events that
    // fall due meanwhile. +inf fires events until none is pending and
    // leaves the clock at the last one; past kMaxWaitInfEvents it throws
    // PatchError(Kind::ClocksRunning).
    void wait(double ms);
    static constexpr size_t kMaxWaitInfEvents = 1000000;
    // Drops the pending clock events, then deletes every box still there,
    // in the order of creation.
    void close();

    double now() const;
    // From now on the MIDI file counts bpm quarter notes a minute (> 0).
    // A MIDI file holds a quarter note of at most 16,777,215 µs (3.58 BPM):
    // a tempo it cannot hold would place notes where it does not play them.
    static constexpr double kMinTempo = 4, kMaxTempo = 1000;
    void tempo(double bpm);
    // Whether `out` lines are made at all (a printer that drops them need
    // not have them built).
    void outLines(bool on);
    // Events are kept only when asked for (an output file needs them).
    void recordEvents(bool on) { record_ = on; }
    const std::vector<MidiEvent> &events() const { return events_list_; }
    bool has(const std::string &name) const;
    long inletCount(const std::string &name) const;
    long outletCount(const std::string &name) const;
    // The plug-in's instance record, for tests that look inside.
    void *instance(const std::string &name) const;

    // Settings of the calling thread's host (every thread has its own).
    static void setTicks(std::optional<uint32_t> ticks);
    static void setDebugOutput(std::function<void(const char *)> out);

private:
    class Events;
    detail::Instance &find(const std::string &name) const;
    void line(const std::string &text);
    void midi(MidiEvent::Kind kind, int channel, t_atom_long value, t_atom_long velocity);
    t_class *classFor(const std::string &className);
    std::string similarClass(const std::string &className) const;
    void release(detail::Instance &inst);

    std::vector<std::string> pluginPath_;
    std::unique_ptr<Events> events_;
    std::map<uint64_t, std::unique_ptr<detail::Instance>> boxes_;  // by creation order
    std::unordered_map<std::string, detail::Instance *> names_;
    uint64_t made_ = 0;
    std::function<void(const std::string &)> handler_;
    std::vector<std::string> lines_;
    std::vector<MidiEvent> events_list_;
    bool record_ = false;
};

}  // namespace host
