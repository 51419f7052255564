// The mix of a candidate: each instrument heard alone is measured (EBU R128)
// and its channel volume set so that every instrument that plays is as loud
// alone as the quietest can be made: one that plays a few short notes is not
// lost under one that plays chords all along. Only channel volumes change,
// at the start, so the MIDI file carries the same mix.
#pragma once

#include <optional>
#include <vector>

#include "midi.h"
#include "wav.h"

namespace studio {

// The channel volume (controller 7) a channel starts with when none is set.
inline constexpr int kDefaultVolume = 100;

// `events` with each playing channel's volume set (controller 7 at time 0;
// later volume changes of the channel are scaled alike).
std::vector<runner::ChannelEvent> balanced(const std::vector<runner::ChannelEvent> &events, runner::Synth &synth);

// The same, and the gain (dB) that brings the balanced mix to `lufs`: the
// channels measured alone are mixed at their new volumes and measured
// together, so the sound is rendered once, already at its level.
struct Mix {
    std::vector<runner::ChannelEvent> events;
    std::optional<double> gainDb;  // none: silence
};
Mix balancedAt(const std::vector<runner::ChannelEvent> &events, runner::Synth &synth, double lufs);

}  // namespace studio
