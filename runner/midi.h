// Standard MIDI File output for the notes that reach noteout: format 0,
// one track, 480 ticks per quarter note at 120 BPM, channel 1.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "patch.h"

namespace runner {

// ms of virtual time to ticks: 1 ms = 0.96 ticks, rounded to nearest.
int64_t msToTicks(int64_t ms);

// The whole file as bytes. Notes still sounding at `endMs` are closed there.
std::vector<uint8_t> midiFile(const std::vector<host::Note> &notes, int64_t endMs);

}  // namespace runner
