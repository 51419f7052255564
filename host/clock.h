// The patch's clock: virtual time in milliseconds and the events that the
// built-in classes schedule on it. Plug-ins do not schedule; this is the
// host's own interface for its built-ins.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <unordered_map>

namespace host {

class Scheduler {
public:
    // Names one pending event; a default Key names none. Plain data, so a
    // built-in's record can hold it.
    struct Key {
        double due = 0;
        uint64_t seq = 0;  // 0: no event
        bool operator<(const Key &o) const { return due < o.due || (due == o.due && seq < o.seq); }
    };
    using Fn = std::function<void()>;

    double now() const { return now_; }
    // Schedules fn at `due` (never before now) for the box whose record is
    // `owner`. An event due at +inf never fires.
    Key schedule(double due, void *owner, Fn fn);
    // Does nothing when the event has fired or was cancelled already.
    void cancel(Key &key);
    void cancelOwner(void *owner);
    void clear();
    size_t pending() const { return queue_.size(); }

    // A wait of ms: itself an event due at now + ms, scheduled now. Fires
    // in time order (ties in the order scheduled) every event due before
    // now + ms and those due exactly then that were scheduled before the
    // wait began; the clock then stands at now + ms.
    void run(double ms);
    // Fires events until none is pending (events due at +inf never fire)
    // or `most` have fired; the clock stands at the last one's time. True
    // when nothing is left pending.
    bool runAll(size_t most);

private:
    struct Event {
        void *owner;
        Fn fn;
    };
    void erase(std::map<Key, Event>::iterator it);
    void cutInstant(double due);
    // Fires the first pending event; false when the instant's loop was cut.
    void fireFirst(double &instant, size_t &firedAtInstant);

    std::map<Key, Event> queue_;
    std::unordered_map<void *, size_t> perOwner_;  // pending events of each box
    uint64_t seq_ = 0;
    double now_ = 0;
};

// Events one instant may fire before the loop that keeps feeding it is cut.
inline constexpr size_t kMaxEventsPerInstant = 100000;

// The clock of the patch that box x belongs to, for the built-ins.
double clockNow(void *x);
// Schedules fn ms from now (NaN or below 0 counts as 0) and returns its key;
// fn runs at its due time as one chain of its own.
Scheduler::Key clockDelay(void *x, double ms, Scheduler::Fn fn);
void clockUnset(void *x, Scheduler::Key &key);

}  // namespace host
