// What reached the noteout objects, made into the channel messages that
// players and sequencers read, and the Standard MIDI File of --midi: format
// 0, one track, 480 ticks per quarter note at 120 BPM.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "patch.h"

namespace runner {

// One MIDI channel message at a time in ms of virtual time.
struct ChannelEvent {
    double ms;
    uint8_t status;  // 0x80 note-off, 0x90 note-on, 0xB0 control change, 0xC0 program change, | channel 0..15
    uint8_t data1;   // the pitch, the controller, or the program
    uint8_t data2;   // the velocity (note-on 1..127, note-off 0), or the controller's value
};

// On each channel a pitch either sounds or not: a note-on for a sounding
// pitch first ends it (a note-off at the same time), a note-off for a pitch
// that is not sounding is dropped, and the notes still sounding at `endMs`
// are closed there. Pitches, velocities and programs are clamped into 0..127.
std::vector<ChannelEvent> playedEvents(const std::vector<host::MidiEvent> &events, double endMs);

// ms of virtual time to ticks: 1 ms = 0.96 ticks, rounded to nearest
// (saturating; negative and NaN times are 0).
int64_t msToTicks(double ms);

// The tempos of a piece: 120 BPM until the first change. Times convert
// through the tempos in force, rounded to the nearest tick only at the end,
// so a note on a 100 BPM grid lands on the sequencer's grid.
class TempoMap {
public:
    struct Change {
        double ms;
        double bpm;
    };
    TempoMap() = default;
    // The script's tempo changes, in time order (later ones at one time win).
    explicit TempoMap(const std::vector<host::MidiEvent> &events);
    int64_t ticks(double ms) const;
    // The changes as the file writes them: the one in force at 0 first.
    const std::vector<Change> &changes() const { return changes_; }

private:
    std::vector<Change> changes_{{0, 120}};
    std::vector<double> startTicks_{0};  // unrounded ticks at each change
};

// The file cannot hold the events: an event too late for any sane track.
class MidiError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The latest time an event may have; beyond it, a time gap would take
// thousands of bridging events and the file no player finishes.
double maxMidiMs();

// The whole file. The track ends at `endMs` (the script's last time), or at
// its last event when that silence would run past maxMidiMs(). Throws
// MidiError for an event later than maxMidiMs().
std::vector<uint8_t> midiFile(const std::vector<ChannelEvent> &events, double endMs, const TempoMap &tempos = {});

}  // namespace runner
