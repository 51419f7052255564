// What reached a noteout or a ctlout, or a tempo change of the script: the
// events the MIDI and WAV writers take from a run, and that the built-ins
// hand to their patch.
#pragma once

#include <cstdint>

#include "ext.h"

namespace host {

struct MidiEvent {
    enum class Kind { Note, Program, Control, Tempo };
    double time;  // ms of virtual time
    Kind kind;
    int channel;           // 1..16
    t_atom_long value;     // the pitch, the program number, or the controller's value
    t_atom_long velocity;  // Note: 0 or below is a note-off (raw, not clamped); Control: the controller number
    double bpm = 0;        // Tempo only
    bool operator==(const MidiEvent &) const = default;
};

// A note on channel 1 as the MIDI writer took it before channels existed.
struct Note {
    int64_t time;  // ms of virtual time
    t_atom_long pitch;
    t_atom_long velocity;
};

}  // namespace host
