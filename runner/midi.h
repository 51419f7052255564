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
    uint8_t status;  // 0x80 note-off, 0x90 note-on, 0xC0 program change, | channel 0..15
    uint8_t data1;   // the pitch, or the program
    uint8_t data2;   // the velocity (note-on 1..127, note-off 0)
};

// On each channel a pitch either sounds or not: a note-on for a sounding
// pitch first ends it (a note-off at the same time), a note-off for a pitch
// that is not sounding is dropped, and the notes still sounding at `endMs`
// are closed there. Pitches, velocities and programs are clamped into 0..127.
std::vector<ChannelEvent> playedEvents(const std::vector<host::MidiEvent> &events, double endMs);

// ms of virtual time to ticks: 1 ms = 0.96 ticks, rounded to nearest
// (saturating; negative and NaN times are 0).
int64_t msToTicks(double ms);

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
std::vector<uint8_t> midiFile(const std::vector<ChannelEvent> &events, double endMs);

}  // namespace runner
