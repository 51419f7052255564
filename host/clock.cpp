#include "clock.h"

#include <cmath>

#include "runtime.h"

namespace host {

using detail::Runtime;

Scheduler::Key Scheduler::schedule(double due, void *owner, Fn fn) {
    if (!(due >= now_)) due = now_;  // NaN too: nothing is due in the past
    Key key{due, ++seq_};
    queue_.emplace(key, Event{owner, std::move(fn)});
    ++perOwner_[owner];
    return key;
}

void Scheduler::erase(std::map<Key, Event>::iterator it) {
    auto owner = perOwner_.find(it->second.owner);
    if (owner != perOwner_.end() && --owner->second == 0) perOwner_.erase(owner);
    queue_.erase(it);
}

void Scheduler::cancel(Key &key) {
    if (key.seq == 0) return;
    auto it = queue_.find(key);
    if (it != queue_.end()) erase(it);
    key = {};
}

void Scheduler::cancelOwner(void *owner) {
    if (!perOwner_.count(owner)) return;
    for (auto it = queue_.begin(); it != queue_.end();) {
        auto next = std::next(it);
        if (it->second.owner == owner) erase(it);
        it = next;
    }
}

void Scheduler::clear() {
    queue_.clear();
    perOwner_.clear();
}

// A loop that keeps scheduling at one instant without nesting (a delay of 0
// feeding itself) would never let time move on: past the bound, everything
// still due at that instant is dropped, with one line.
void Scheduler::cutInstant(double due) {
    auto *inst = detail::instanceOf(queue_.begin()->second.owner);
    Runtime::get().emit("error " + (inst ? inst->name : std::string("clock")) + ": clock loop cut");
    while (!queue_.empty() && queue_.begin()->first.due == due) erase(queue_.begin());
}

void Scheduler::fireFirst(double &instant, size_t &firedAtInstant) {
    auto it = queue_.begin();
    double due = it->first.due;
    if (due != instant) {
        instant = due;
        firedAtInstant = 0;
    }
    if (++firedAtInstant > kMaxEventsPerInstant) return cutInstant(due);
    now_ = due;
    Fn fn = std::move(it->second.fn);
    erase(it);
    detail::ChainScope chain;
    fn();
}

void Scheduler::run(double ms) {
    double end = ms > 0 ? now_ + ms : now_;  // NaN too
    // the wait's own place in the order: what is scheduled while it runs
    // and falls due exactly at its end waits for the statements after it
    uint64_t waitSeq = ++seq_;
    double instant = now_;
    size_t firedAtInstant = 0;
    while (!queue_.empty()) {
        const Key &next = queue_.begin()->first;
        if (std::isinf(next.due)) break;
        if (!(next.due < end || (next.due == end && next.seq < waitSeq))) break;
        fireFirst(instant, firedAtInstant);
    }
    now_ = end;
}

bool Scheduler::runAll(size_t most) {
    double instant = now_;
    size_t firedAtInstant = 0;
    for (size_t fired = 0; !queue_.empty() && !std::isinf(queue_.begin()->first.due); ++fired) {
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

Scheduler::Key clockDelay(void *x, double ms, Scheduler::Fn fn) {
    Scheduler *c = clockOf(x);
    if (!c) return {};
    if (!(ms > 0)) ms = 0;
    return c->schedule(c->now() + ms, x, std::move(fn));
}

void clockUnset(void *x, Scheduler::Key &key) {
    if (Scheduler *c = clockOf(x)) c->cancel(key);
    key = {};
}

}  // namespace host
