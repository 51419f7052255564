// The patch's clock: virtual time in milliseconds and the events that the
// built-in classes schedule on it. Plug-ins do not schedule; this is the
// host's own interface for its built-ins.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace host {

class Scheduler {
public:
    // Names one pending event; a default Key names none. Plain data, so a
    // built-in's record can hold it.
    struct Key {
        uint64_t seq = 0;   // 0: no event
        uint32_t slot = 0;  // where the event's record is kept
    };
    // What an event calls: its owner (the box's record) and one number of
    // its own. A plain function, so that scheduling never allocates.
    using Fn = void (*)(void *owner, uint64_t arg);

    double now() const { return now_; }
    // Schedules fn(owner, arg) at `due` (never before now). An event due at
    // +inf never fires.
    Key schedule(double due, void *owner, Fn fn, uint64_t arg = 0);
    // Does nothing when the event has fired or was cancelled already.
    void cancel(Key &key);
    void cancelOwner(void *owner);
    void clear();
    size_t pending() const { return heap_.size() - (firing_ != kNotFiring ? 1 : 0); }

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
    // The queue is a binary heap of (due, seq, slot); each event's record
    // sits in a slot that knows its place in the heap, so that cancelling
    // takes it out at once. Slots are reused: a running patch allocates
    // nothing per event.
    struct Entry {
        double due;
        uint64_t seq;
        uint32_t slot;
        // the queue's order: by due time, ties in the order scheduled
        static bool earlier(double due, uint64_t seq, double otherDue, uint64_t otherSeq) {
            return due < otherDue || (due == otherDue && seq < otherSeq);
        }
        bool before(const Entry &o) const { return earlier(due, seq, o.due, o.seq); }
    };
    struct Slot {
        uint64_t seq = 0;  // the event's, 0 while free
        size_t place = 0;  // in heap_
        void *owner = nullptr;
        Fn fn = nullptr;
        uint64_t arg = 0;
    };
    void place(size_t at, const Entry &e);
    void settle(size_t at, double due, uint64_t seq, uint32_t slot);
    void siftUp(size_t at, double due, uint64_t seq, uint32_t slot);
    void siftDown(size_t at, double due, uint64_t seq, uint32_t slot);
    void remove(size_t at);  // frees the slot too
    void cutInstant(double due);
    void fireFirst(double &instant, size_t &firedAtInstant);

    std::vector<Entry> heap_;
    std::vector<Slot> slots_;
    std::vector<uint32_t> freeSlots_;
    static constexpr uint32_t kNotFiring = UINT32_MAX;
    uint32_t firing_ = kNotFiring;  // the slot of the event that fires now, until replaced
    uint64_t seq_ = 0;
    double now_ = 0;
};

// Events one instant may fire before the loop that keeps feeding it is cut.
inline constexpr size_t kMaxEventsPerInstant = 100000;

// The clock of the patch that box x belongs to, for the built-ins.
double clockNow(void *x);
// Schedules fn(x, arg) ms from now (NaN or below 0 counts as 0) and returns
// its key; fn runs at its due time as one chain of its own.
Scheduler::Key clockDelay(void *x, double ms, Scheduler::Fn fn, uint64_t arg = 0);
void clockUnset(void *x, Scheduler::Key &key);

}  // namespace host
