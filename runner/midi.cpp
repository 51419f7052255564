/*
 * Turns recorded host events into the bytes of a MIDI file, held in memory. playedEvents() makes
 * channel messages whose times never decrease, TempoMap collects the tempo changes from the same
 * recording, and midiFile() merges the two into one track by tick. Track writes each gap as a
 * delta from its last position, so events must reach it in time order.
 */
#include "midi.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace runner {

namespace {

constexpr int kTicksPerQuarter = 480;
constexpr int64_t kMaxDelta = 0x0FFFFFFF;       // the largest four-byte length
// A gap longer than one delta takes bridging events; the track ends within
// this many deltas (about 36 years of music), so it stays small.
constexpr int64_t kMaxTicks = kMaxDelta * 4096;

uint8_t clamp7(t_atom_long v) { return static_cast<uint8_t>(std::clamp<t_atom_long>(v, 0, 127)); }


void put16(std::vector<uint8_t> &out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

void put32(std::vector<uint8_t> &out, uint32_t v) {
    put16(out, v >> 16);
    put16(out, v & 0xFFFF);
}

// Seven bits a byte, highest group first, with the top bit set on every byte but the last. The
// groups are collected low first and written backwards: 480 gives 0x60 and 3, written as 0x83
// 0x60. Four bytes hold 28 bits, so v must not exceed kMaxDelta.
void putVarLen(std::vector<uint8_t> &out, uint32_t v) {
    std::array<uint8_t, 4> bytes{};
    int n = 0;
    do {
        bytes[n++] = static_cast<uint8_t>(v & 0x7F);
        v >>= 7;
    } while (v && n < 4);
    while (n-- > 0) out.push_back(static_cast<uint8_t>(bytes[n] | (n ? 0x80 : 0)));
}

class Track {
public:
    // Writes the delta to `ticks`; a gap longer than one length can hold is
    // bridged with empty text events.
    void at(int64_t ticks) {
        // A tick before the last one gives a delta of 0, and last_ never moves back, so later
        // deltas stay right. The caller must append an event right after at(), since a delta
        // belongs to the event behind it.
        int64_t delta = std::max<int64_t>(0, ticks - last_);
        while (delta > kMaxDelta) {
            putVarLen(data, static_cast<uint32_t>(kMaxDelta));
            data.insert(data.end(), {0xFF, 0x01, 0x00});
            delta -= kMaxDelta;
        }
        putVarLen(data, static_cast<uint32_t>(delta));
        last_ = std::max(last_, ticks);
    }
    int64_t last() const { return last_; }
    std::vector<uint8_t> data;

private:
    int64_t last_ = 0;
};

}  // namespace

std::vector<ChannelEvent> playedEvents(const std::vector<host::MidiEvent> &events, double endMs) {
    std::vector<ChannelEvent> out;
    out.reserve(events.size() + 16);
    std::array<std::array<bool, 128>, 16> sounding{};
    double last = 0;
    for (const auto &e : events) {
        // An event with an earlier time than one before it is moved up to that time. Tempo events
        // count here too, though they give no message.
        last = std::max(last, e.time);
        auto channel = static_cast<uint8_t>(std::clamp(e.channel, 1, 16) - 1);
        uint8_t value = clamp7(e.value);
        if (e.kind == host::MidiEvent::Kind::Tempo) continue;
        if (e.kind == host::MidiEvent::Kind::Program) {
            out.push_back({last, static_cast<uint8_t>(0xC0 | channel), value, 0});
            continue;
        }
        if (e.kind == host::MidiEvent::Kind::Control) {
            // A control change comes with its controller number in velocity and its setting in
            // value, so the two swap places here.
            out.push_back({last, static_cast<uint8_t>(0xB0 | channel), clamp7(e.velocity), value});
            continue;
        }
        bool &on = sounding[channel][value];
        if (on) out.push_back({last, static_cast<uint8_t>(0x80 | channel), value, 0});
        // Velocity 0 is a note-off: the line above has already ended the pitch if it sounded, and
        // nothing new starts.
        on = e.velocity > 0;
        if (on) out.push_back({last, static_cast<uint8_t>(0x90 | channel), value, clamp7(e.velocity)});
    }
    double end = std::max(last, endMs);
    for (uint8_t channel = 0; channel < 16; ++channel)
        for (uint8_t pitch = 0; pitch < 128; ++pitch)
            if (sounding[channel][pitch]) out.push_back({end, static_cast<uint8_t>(0x80 | channel), pitch, 0});
    return out;
}

int64_t msToTicks(double ms) {
    if (!(ms > 0)) return 0;
    double ticks = std::round(ms * 96 / 100);
    // Casting a double of 2^63 or more to int64_t is undefined; 9.2e18 lies just under that.
    if (ticks >= 9.2e18) return std::numeric_limits<int64_t>::max();
    return static_cast<int64_t>(ticks);
}

namespace {

int64_t roundTicks(double ticks) {
    if (!(ticks > 0)) return 0;
    ticks = std::round(ticks);
    if (ticks >= 9.2e18) return std::numeric_limits<int64_t>::max();
    return static_cast<int64_t>(ticks);
}

// 480 ticks a quarter note, bpm quarters a minute: ms * bpm * 8 / 1000
double ticksIn(double ms, double bpm) { return ms * bpm * 8 / 1000; }

}  // namespace

// Keeps changes_ and startTicks_ the same length, each start being the previous one plus the ticks
// run at the previous tempo. With 100 BPM set at 1000 ms, that change starts at 1000 * 120 * 8 /
// 1000 = 960 ticks, and ticks(1600) is 960 + 480 = 1440. A change at 0 replaces the default 120.
TempoMap::TempoMap(const std::vector<host::MidiEvent> &events) {
    for (const auto &e : events) {
        if (e.kind != host::MidiEvent::Kind::Tempo || !(e.bpm > 0) || std::isinf(e.bpm)) continue;
        double at = e.time > 0 ? e.time : 0;
        if (at < changes_.back().ms) continue;  // time never runs back
        if (at == changes_.back().ms) {
            changes_.back().bpm = e.bpm;
            continue;
        }
        const Change &prev = changes_.back();
        // prev refers into changes_, so it must be read before the push_back below, which may move
        // the elements.
        startTicks_.push_back(startTicks_.back() + ticksIn(at - prev.ms, prev.bpm));
        changes_.push_back({at, e.bpm});
    }
}

int64_t TempoMap::ticks(double ms) const {
    if (!(ms > 0)) return 0;
    size_t i = changes_.size() - 1;
    while (i > 0 && changes_[i].ms > ms) --i;
    return roundTicks(startTicks_[i] + ticksIn(ms - changes_[i].ms, changes_[i].bpm));
}

double maxMidiMs() { return static_cast<double>(kMaxTicks) * 100 / 96; }

std::vector<uint8_t> midiFile(const std::vector<ChannelEvent> &events, double endMs, const TempoMap &tempos) {
    Track track;
    const auto &changes = tempos.changes();
    size_t nextTempo = 0;
    // the tempo changes due by `ticks`, each where it happened
    auto tempoUpTo = [&](int64_t ticks) {
        for (; nextTempo < changes.size(); ++nextTempo) {
            int64_t at = tempos.ticks(changes[nextTempo].ms);
            if (at > ticks || at > kMaxTicks) break;
            // Microseconds a quarter note, in the three bytes a tempo event has: 120 BPM gives
            // 500000, or 07 A1 20. The clamp keeps extreme tempos within 24 bits.
            double micros = std::clamp(std::round(60e6 / changes[nextTempo].bpm), 1.0, 16777215.0);
            auto us = static_cast<uint32_t>(micros);
            track.at(at);
            track.data.insert(track.data.end(), {0xFF, 0x51, 0x03, static_cast<uint8_t>(us >> 16),
                                                 static_cast<uint8_t>(us >> 8), static_cast<uint8_t>(us)});
        }
    };
    tempoUpTo(0);
    for (const auto &e : events) {
        int64_t ticks = tempos.ticks(e.ms);
        // Tempos due by now go in first; after the event, those with earlier ticks would be pulled
        // forward to it.
        tempoUpTo(ticks);
        // Checked before at(), which would otherwise append bridging events for the whole gap.
        if (ticks > kMaxTicks)
            throw MidiError("an event at " + host::formatTime(e.ms) + " ms is past the longest track written (" +
                            host::formatTime(std::floor(maxMidiMs())) + " ms, about 36 years)");
        track.at(ticks);
        track.data.push_back(e.status);
        track.data.push_back(e.data1);
        if ((e.status & 0xF0) != 0xC0) track.data.push_back(e.data2);
    }
    // the rest after the last event, unless it is an endless silence
    int64_t end = tempos.ticks(endMs);
    tempoUpTo(end);
    track.at(end <= kMaxTicks ? end : track.last());
    track.data.insert(track.data.end(), {0xFF, 0x2F, 0x00});
    if (track.data.size() > UINT32_MAX) throw MidiError("too many events for one MIDI track");

    std::vector<uint8_t> out{'M', 'T', 'h', 'd'};
    put32(out, 6);
    put16(out, 0);  // format 0
    put16(out, 1);  // one track
    put16(out, kTicksPerQuarter);
    out.insert(out.end(), {'M', 'T', 'r', 'k'});
    put32(out, static_cast<uint32_t>(track.data.size()));
    out.insert(out.end(), track.data.begin(), track.data.end());
    return out;
}

}  // namespace runner
