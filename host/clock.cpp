#include "clock.h"

#include <cmath>

#include "runtime.h"

namespace host {

using detail::Runtime;

void Scheduler::place(size_t at, const Entry &e) {
    heap_[at] = e;
    slots_[e.slot].place = at;
}

// The entry a sift places comes in registers, field by field, and is
// written so: read back from memory right after it was written, it would
// wait for the write to land.
void Scheduler::settle(size_t at, double due, uint64_t seq, uint32_t slot) {
    heap_[at].due = due;
    heap_[at].seq = seq;
    heap_[at].slot = slot;
    slots_[slot].place = at;
}

void Scheduler::siftUp(size_t at, double due, uint64_t seq, uint32_t slot) {
    while (at > 0) {
        const size_t parent = (at - 1) / 2;
        if (!Entry::earlier(due, seq, heap_[parent].due, heap_[parent].seq)) break;
        place(at, heap_[parent]);
        at = parent;
    }
    settle(at, due, seq, slot);
}

void Scheduler::siftDown(size_t at, double due, uint64_t seq, uint32_t slot) {
    const size_t n = heap_.size();
    for (;;) {
        size_t child = 2 * at + 1;
        if (child >= n) break;
        if (child + 1 < n && heap_[child + 1].before(heap_[child])) ++child;
        const Entry &c = heap_[child];
        if (!Entry::earlier(c.due, c.seq, due, seq)) break;
        place(at, c);
        at = child;
    }
    settle(at, due, seq, slot);
}

void Scheduler::remove(size_t at) {
    const uint32_t slot = heap_[at].slot;
    if (slot == firing_) firing_ = kNotFiring;  // a box taken out while its event fires
    slots_[slot].seq = 0;
    freeSlots_.push_back(slot);
    const Entry last = heap_.back();
    heap_.pop_back();
    if (at == heap_.size()) return;
    if (at > 0 && last.before(heap_[(at - 1) / 2]))
        siftUp(at, last.due, last.seq, last.slot);
    else
        siftDown(at, last.due, last.seq, last.slot);
}

Scheduler::Key Scheduler::schedule(double due, void *owner, Fn fn, uint64_t arg) {
    if (!(due >= now_)) due = now_;  // NaN too: nothing is due in the past
    const uint64_t seq = ++seq_;
    // the event that fires now sets the next one (a metro's tick): it takes
    // over the firing one's slot and its place at the top
    const bool takesOver = firing_ != kNotFiring;
    uint32_t slot = firing_;
    firing_ = kNotFiring;
    if (!takesOver && freeSlots_.empty()) {
        slot = static_cast<uint32_t>(slots_.size());
        slots_.emplace_back();
    } else if (!takesOver) {
        slot = freeSlots_.back();
        freeSlots_.pop_back();
    }
    Slot &s = slots_[slot];
    s.seq = seq;
    s.owner = owner;
    s.fn = fn;
    s.arg = arg;
    if (takesOver) {
        siftDown(0, due, seq, slot);
    } else {
        heap_.emplace_back();
        siftUp(heap_.size() - 1, due, seq, slot);
    }
    return Key{seq, slot};
}

void Scheduler::cancel(Key &key) {
    if (key.seq != 0 && key.slot < slots_.size() && slots_[key.slot].seq == key.seq) remove(slots_[key.slot].place);
    key = {};
}

void Scheduler::cancelOwner(void *owner) {
    // rare (a box taken out of a running patch): the box's events are found
    // first, then each is taken out where it stands by then (a removal moves
    // other entries up and down the queue, so a walk by place would miss some)
    std::vector<uint32_t> doomed;
    for (const Entry &e : heap_)
        if (slots_[e.slot].owner == owner) doomed.push_back(e.slot);
    for (uint32_t slot : doomed) remove(slots_[slot].place);
}

void Scheduler::clear() {
    firing_ = kNotFiring;
    heap_.clear();
    slots_.clear();
    freeSlots_.clear();
}

// A loop that keeps scheduling at one instant without nesting (a delay of 0
// feeding itself) would never let time move on: past the bound, everything
// still due at that instant is dropped, with one line.
void Scheduler::cutInstant(double due) {
    auto *inst = detail::instanceOf(slots_[heap_.front().slot].owner);
    Runtime::get().emit("error " + (inst ? inst->name : std::string("clock")) + ": clock loop cut");
    while (!heap_.empty() && heap_.front().due == due) remove(0);
}

void Scheduler::fireFirst(double &instant, size_t &firedAtInstant) {
    const Entry &top = heap_.front();
    const double due = top.due;
    if (due != instant) {
        instant = due;
        firedAtInstant = 0;
    }
    if (++firedAtInstant > kMaxEventsPerInstant) return cutInstant(due);
    now_ = due;
    // field by field: schedule() wrote them one at a time, and a wider read
    // would wait for those writes to land
    const uint32_t slot = top.slot;
    Slot &s = slots_[slot];
    void *owner = s.owner;
    const Fn fn = s.fn;
    const uint64_t arg = s.arg;
    // it stays at the top while it fires (nothing scheduled now can come
    // before it), no longer cancellable, so that an event it sets can take
    // its place; otherwise it leaves afterwards
    s.seq = 0;
    firing_ = slot;
    {
        detail::ChainScope chain;
        fn(owner, arg);
    }
    if (firing_ == slot) {
        firing_ = kNotFiring;
        remove(0);
    }
}

void Scheduler::run(double ms) {
    double end = ms > 0 ? now_ + ms : now_;  // NaN too
    // the wait's own place in the order: what is scheduled while it runs
    // and falls due exactly at its end waits for the statements after it
    uint64_t waitSeq = ++seq_;
    double instant = now_;
    size_t firedAtInstant = 0;
    // events at +inf never fire; only an end at +inf (a sum that overflowed)
    // could let one through
    const bool endless = std::isinf(end);
    while (!heap_.empty()) {
        const Entry &next = heap_.front();
        if (!(next.due < end || (next.due == end && next.seq < waitSeq))) break;
        if (endless && std::isinf(next.due)) break;
        fireFirst(instant, firedAtInstant);
    }
    now_ = end;
}

bool Scheduler::runAll(size_t most) {
    double instant = now_;
    size_t firedAtInstant = 0;
    for (size_t fired = 0; !heap_.empty() && !std::isinf(heap_.front().due); ++fired) {
        if (fired == most) return false;
        fireFirst(instant, firedAtInstant);
    }
    return true;
}

namespace {

Scheduler *clockOf(void *x) {
    auto *inst = detail::instanceOf(x);
    return inst && inst->home ? &inst->home->clock : nullptr;
}

}  // namespace

double clockNow(void *x) {
    Scheduler *c = clockOf(x);
    return c ? c->now() : 0;
}

Scheduler::Key clockDelay(void *x, double ms, Scheduler::Fn fn, uint64_t arg) {
    Scheduler *c = clockOf(x);
    if (!c) return {};
    if (!(ms > 0)) ms = 0;
    return c->schedule(c->now() + ms, x, fn, arg);
}

void clockUnset(void *x, Scheduler::Key &key) {
    if (Scheduler *c = clockOf(x)) c->cancel(key);
    key = {};
}

}  // namespace host
