// The five moves of the fitting: degree table, span, step classes, keys,
// notes. Every atom is read as a 32-bit integer (saturating), every
// single-precision step goes through fold_math.h.
#include "fold.h"

#include <algorithm>

#include "fold_math.h"

namespace {

using tonefold::fits32;
using tonefold::rem64;
using tonefold::round32;
using tonefold::sp;
using tonefold::trunc32;

std::vector<int32_t> readInts(t_intspan s) {
    if (s.len <= 0 || !s.values) return {};
    return std::vector<int32_t>(s.values, s.values + s.len);
}

// Main-list atom number idx, or the missing note when there is none.
int32_t atomAt(const std::vector<int32_t> &list, int64_t idx, int32_t missing) {
    if (idx < 0 || idx >= static_cast<int64_t>(list.size())) return missing;
    return list[static_cast<size_t>(idx)];
}

// Move 1: the main position of every sub note that the main scale also has.
void buildDegrees(const std::vector<int32_t> &mainList, const std::vector<int32_t> &subList, t_fitrun *run) {
    const size_t M = mainList.size();
    const size_t S = subList.size();
    run->degreePos.assign(S, 0);
    size_t j = 0;
    int32_t found = 0, missed = 0;
    for (size_t i = 0; i + 1 < S && j + 1 < M; ++i) {
        const int32_t subNote = subList[i + 1];
        while (j + 1 < M && mainList[j + 1] < subNote) ++j;
        if (j + 1 >= M) break;  // notes not yet examined count neither way
        if (mainList[j + 1] == subNote)
            run->degreePos[static_cast<size_t>(found++)] = static_cast<int32_t>(j);  // j stays: repeats match again
        else
            ++missed;
    }
    run->foundCount = found;
    run->degreeCount = static_cast<int32_t>(S) - 1 - missed;

    // The atom at the position number itself (the note below the match)
    // decides whether a degree still lies in the first octave.
    int32_t oct = 0;
    while (oct < found && mainList[static_cast<size_t>(run->degreePos[static_cast<size_t>(oct)])] < 12) ++oct;
    run->octaveDegrees = oct;
}

// Move 2: the pattern's extremes (bounded by the starting values 999 and
// -999) and the first degree whose position covers their range.
void findSpan(const std::vector<int32_t> &pattern, t_fitrun *run) {
    int32_t patMax = -999, patMin = 999;
    for (int32_t v : pattern) {
        if (v > patMax) patMax = v;
        if (v < patMin) patMin = v;
    }
    run->patMin = patMin;
    run->patMax = patMax;
    run->patRange = std::max<int64_t>(int64_t{patMax} - patMin, 1);

    run->spanDegree = 0;
    for (int32_t t = 0; t < run->degreeCount; ++t) {
        if (run->degreePos[static_cast<size_t>(t)] >= run->patRange) {
            run->spanDegree = t;
            break;
        }
    }
}

// Move 2, continued: stretch the pattern over the degrees up to the span one.
void relativeDegrees(const std::vector<int32_t> &pattern, int32_t D, t_fitrun *run) {
    const float span = sp(run->spanDegree);
    run->baseDegree = trunc32(sp(run->patMin) * sp(int64_t{run->spanDegree} + 1) / sp(D));
    run->relDegree.resize(pattern.size());
    for (size_t m = 0; m < pattern.size(); ++m) {
        const float q = sp(int64_t{pattern[m]} - run->patMin) * (span + 0.99f) / sp(D);
        int32_t d = fits32(q) ? trunc32(q) : 1;
        if (d < 0 || d >= run->degreeCount) d = 1;
        run->relDegree[m] = d;
    }
}

// Move 3, first half: each value's step within one octave of the main scale,
// then the positions ordered by it (equal steps in pattern order).
void stepClasses(int32_t scaleSize, t_fitrun *run) {
    const size_t P = run->relDegree.size();
    const float size = sp(scaleSize);
    run->stepClass.resize(P);
    for (size_t m = 0; m < P; ++m) {
        const int32_t pos = run->degreePos[static_cast<size_t>(run->relDegree[m])];
        if (scaleSize == 0) {
            // pos / 0 is infinite or NaN, and the steps below then give 0:
            // one class for every value, without dividing by zero
            run->stepClass[m] = 0;
            continue;
        }
        const float f = sp(pos) / size;
        run->stepClass[m] = trunc32((f - sp(trunc32(f))) * size + 0.5f);
    }

    // A stable sort places every position exactly once, whatever the class
    // values; below the old marker value 999 it is the same order as
    // repeated minimum selection with ties to the lowest position.
    run->classOrder.resize(P);
    for (size_t m = 0; m < P; ++m) run->classOrder[m] = static_cast<int32_t>(m);
    std::stable_sort(run->classOrder.begin(), run->classOrder.end(), [run](int32_t a, int32_t b) {
        return run->stepClass[static_cast<size_t>(a)] < run->stepClass[static_cast<size_t>(b)];
    });

    int32_t classes = P > 0 ? 1 : 0;
    for (size_t l = 1; l < P; ++l)
        if (run->stepClass[static_cast<size_t>(run->classOrder[l])] != run->stepClass[static_cast<size_t>(run->classOrder[l - 1])])
            ++classes;
    run->classCount = classes;
}

// Moves 4 and 5 for one position: move the value to its key, read the note.
int32_t noteFor(const t_fitinput *in, const std::vector<int32_t> &mainList, const std::vector<int32_t> &keys,
                const t_fitrun *run, size_t p, size_t keyIdx, int32_t missing) {
    const int32_t K0 = keys[0];
    const int32_t octaveRange = std::clamp<int32_t>(in->octaveRange, 1, 6);
    const int64_t r = rem64(int64_t{keys[keyIdx]} - K0, int64_t{octaveRange} * 12);

    int32_t root;
    int64_t a = int64_t{run->relDegree[p]} + run->baseDegree;
    if (in->chromatic) {
        root = round32(sp(K0) * sp(in->scaleSize) / 12.0f);
        a += round32(sp(r) * sp(run->octaveDegrees) / 12.0f);
    } else {
        root = round32(sp(r + K0) * sp(in->scaleSize) / 12.0f);
    }
    if (a < 0) a = 0;
    // a degree past the end of the table has no note
    if (a >= static_cast<int64_t>(run->degreePos.size())) return missing;
    const int64_t notePos = int64_t{run->degreePos[static_cast<size_t>(a)]} + root + 1;
    return atomAt(mainList, notePos, missing);
}

// Move 3, second half, and move 4: deal the classes, lowest first, out to
// the keys, each key taking whole classes.
void dealKeys(const t_fitinput *in, const std::vector<int32_t> &mainList, const std::vector<int32_t> &keys,
              const t_fitrun *run, int32_t *out, int32_t missing) {
    const int64_t P = static_cast<int64_t>(run->classOrder.size());
    const int64_t K = static_cast<int64_t>(keys.size());
    int64_t keyIdx = -1, classesDone = -1, classesOnKey = -1;
    int64_t notesOnKey = 0, notesPerKey = 0, classesPerKey = 0;
    for (int64_t l = 0; l < P; ++l) {
        const size_t p = static_cast<size_t>(run->classOrder[static_cast<size_t>(l)]);
        const bool newClass =
            l == 0 || run->stepClass[p] != run->stepClass[static_cast<size_t>(run->classOrder[static_cast<size_t>(l - 1)])];
        if (newClass) {
            ++classesDone;
            ++classesOnKey;
            // the last key covers every remaining note and class, so the
            // bound only guards against what the counts already exclude
            if ((classesOnKey >= classesPerKey || notesOnKey + 1 > notesPerKey) && keyIdx + 1 < K) {
                ++keyIdx;
                notesOnKey = 0;
                classesOnKey = 0;
                notesPerKey = (P - l) / (K - keyIdx);
                classesPerKey = round32(sp(run->classCount - classesDone) / sp(K - keyIdx));
            }
        }
        out[p] = noteFor(in, mainList, keys, run, p, static_cast<size_t>(keyIdx), missing);
        ++notesOnKey;
    }
}

}  // namespace

void tonefold_fit_marked(const t_fitinput *in, t_fitrun *run, int32_t *out, int32_t missing) {
    const std::vector<int32_t> pattern = readInts(in->pattern);
    const std::vector<int32_t> keys = readInts(in->keys);
    const std::vector<int32_t> mainList = readInts(in->mainScale);
    const std::vector<int32_t> subList = readInts(in->subScale);
    *run = t_fitrun{};
    if (pattern.empty()) return;
    if (keys.empty() || mainList.empty() || subList.empty()) {
        std::fill(out, out + pattern.size(), missing);
        return;
    }

    buildDegrees(mainList, subList, run);
    findSpan(pattern, run);
    const int32_t D = run->degreePos[static_cast<size_t>(run->spanDegree)];
    if (D == 0) {
        // no degree to stretch over: every value takes the reference key's root
        run->uniform = true;
        const int64_t idx = int64_t{round32(sp(keys[0]) * sp(in->scaleSize) / 12.0f)} + 1;
        std::fill(out, out + pattern.size(), atomAt(mainList, idx, missing));
        return;
    }
    relativeDegrees(pattern, D, run);
    stepClasses(in->scaleSize, run);
    dealKeys(in, mainList, keys, run, out, missing);
}

void tonefold_fit_run(const t_fitinput *in, t_fitrun *run, int32_t *out) {
    tonefold_fit_marked(in, run, out, TONEFOLD_MISSING_NOTE);
}

void tonefold_fit(const t_fitinput *in, int32_t *out) {
    t_fitrun run;
    tonefold_fit_run(in, &run, out);
}
