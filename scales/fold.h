// Scale fitting: a pattern of integers becomes note numbers on a main scale,
// through the notes that a sub scale shares with it, dealt out over the held
// keys. Pure computation on plain integers: it knows nothing of a host and
// keeps nothing between runs.
#pragma once

#include <cstdint>
#include <vector>

// The note given for any position that lies outside the main list, and for
// every value while some of the input is missing.
inline constexpr int32_t TONEFOLD_MISSING_NOTE = 20;

// A run of integers (a host's atoms are read into them first: a float
// truncated toward zero, 64-bit values saturated to 32 bits).
typedef struct _intspan {
    const int32_t *values;
    int32_t len;
} t_intspan;

// Everything one fitting reads. The scale lists carry a header atom 0 and
// then their notes in ascending order; pattern, keys, mainScale and subScale
// each hold at least one atom.
typedef struct _fitinput {
    t_intspan pattern;
    t_intspan keys;  // keys[0] is the reference key
    t_intspan mainScale;
    t_intspan subScale;
    int32_t scaleSize;    // main-scale steps per octave
    int32_t octaveRange;  // octaves over which key offsets fold; 1 ... 6
    int32_t chromatic;    // nonzero: keys other than the first move along the sub scale
} t_fitinput;

// The working values of one run, kept by the caller when it wants to look.
typedef struct _fitrun {
    std::vector<int32_t> degreePos;  // main position of each sub note found, in sub order
    int32_t foundCount = 0;
    int32_t degreeCount = 0;    // degree slots the scaling may use
    int32_t octaveDegrees = 0;  // leading degrees within the first octave
    int32_t patMin = 0;
    int32_t patMax = 0;
    int64_t patRange = 0;
    int32_t spanDegree = 0;  // first degree whose position reaches patRange
    int32_t baseDegree = 0;  // patMin in degrees
    bool uniform = false;    // the span degree sits at position 0: no scaling
    std::vector<int32_t> relDegree;
    std::vector<int32_t> stepClass;
    std::vector<int32_t> classOrder;  // pattern positions by ascending step class
    int32_t classCount = 0;
} t_fitrun;

// Whether a main scale list is chromatic: four notes a semitone apart within
// its first 16 entries (the header included). `at(i)` gives entry i.
template <typename At>
int32_t tonefold_chromatic(int32_t len, At at) {
    int run = 0;
    for (int32_t i = 1; i < len && i < 16 && run <= 2; ++i) {
        const int64_t prev = at(i - 1), cur = at(i);
        if (prev < INT64_MAX && cur == prev + 1)
            ++run;
        else
            run = 0;
    }
    return run > 2 ? 1 : 0;
}

// Fills out[0 ... pattern.len - 1] with the fitted notes, in pattern order.
void tonefold_fit(const t_fitinput *in, int32_t *out);

// The same, leaving the working values in run.
void tonefold_fit_run(const t_fitinput *in, t_fitrun *run, int32_t *out);

// The same, with `missing` where there is no note, so that a player can tell
// "no note" from a scale's real note 20.
void tonefold_fit_marked(const t_fitinput *in, t_fitrun *run, int32_t *out, int32_t missing);
