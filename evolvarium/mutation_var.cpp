// Mutation of one module record, step by step in the order of its console
// marks. Each change happens with its own chance; x0, k and kIncrement move
// by steps as wide as the rate times what the pattern searches measure on
// the module in its state at that step.
#include <cmath>
#include <cstdint>

#include "creation.h"
#include "draws.h"
#include "ext.h"
#include "mutation.h"
#include "numeric.h"

namespace {

constexpr int32_t KINC_MAX_CANDIDATES = 200;
constexpr double KINC_UPPER = 10.0;  // kIncrement steps stay below this

bool chance(double q) { return randUnit() < q; }

void post(const char *mark) { object_post(nullptr, "%s", mark); }

// "s0a", "s0b": retrigger and octave range.
void mutateTrigger(t_modvar *m, double rate) {
    if (chance(rate)) {
        post("s0a");
        m->retrigger = m->retrigger == 0 ? 1 : 0;
    }
    if (chance(rate)) {
        post("s0b");
        int32_t range = m->octaveRange < 1 ? 1 : m->octaveRange > 5 ? 5 : m->octaveRange;
        // from 1..5 one of the two directions always fits
        for (int32_t draws = 0; draws < STEP_MAX_DRAWS; draws++) {
            const int32_t step = 2 * randInt(2) - 1;
            if (range + step >= 1 && range + step <= 5) {
                range += step;
                break;
            }
        }
        m->octaveRange = range;
    }
}

// "s1": chord size and note duration.
void mutateChord(t_modvar *m, double rate) {
    post("s1");
    if (chance(rate * 0.25))
        m->chordSize = m->chordSize > 1 ? 1 : trunc32(2.0 + 6.0 * drawPivot(3.0, 0.11));
    else if (chance(rate))
        m->chordSize = num::clamp_int<int32_t>(int64_t{m->chordSize} + randInt(3) - 1);
    m->chordSize = m->chordSize < 1 ? 1 : m->chordSize > 7 ? 7 : m->chordSize;
    if (m->triggerType == 0 && m->chordSize == 1) m->retrigger = 0;
    if (chance(rate)) {
        const double v = stepPivot((m->noteDuration - 15.0) / 600.0, 6.0, 0.2);
        m->noteDuration = 15 + 15 * trunc32(40.0 * v);
    }
}

// "s2": the sequence settings and the range, moved in the warped space of
// the draws that created them.
void mutateSequence(t_modvar *m, double rate) {
    post("s2");
    if (chance(rate)) {
        // a patLen of 0 or below (only a stored list has one) has no ratio
        const double x = m->patLen > 0 ? (m->seqLen - 1.0) / m->patLen : 0.0;
        const double v = stepWarp(x, -4.0);
        m->seqLen = num::clamp_int<int32_t>(1 + int64_t{trunc32(m->patLen * v)});
    }
    if (chance(rate)) {
        const double v = stepWarp((m->seqStart - 5.0) / 80.0, -5.0);
        m->seqStart = 5 + trunc32(80.0 * v);
    }
    if (chance(rate)) {
        const double v = stepWarp((m->nMult - 1.0) / 4.0, -5.0);
        m->nMult = 1 + trunc32(4.0 * v);
    }
    if (chance(rate)) {
        const double v = stepPivot((m->mult - 1.0) / 36.0, 3.5, 0.1);
        m->mult = 1.0 + 36.0 * v;
    }
}

// "s3": pattern length, timing.
void mutatePatLen(t_modvar *m, double rate) {
    post("s3");
    if (m->patLen <= 1) m->patLen = 2;
    if (chance(rate)) {
        m->patLen = trunc32(m->patLen * (1.0 + 0.2 * randUnit() - 0.1));
        if (m->triggerType == 1 && m->duplicates == 1 && m->patLen % 2 != 0)
            m->patLen = num::clamp_int<int32_t>(int64_t{m->patLen} + randInt(3) - 1);
        drawTiming(m);
    }
    if (m->patLen <= 1) m->patLen = 2;
    if (m->enforcedLen <= 2) m->enforcedLen = patternTotal(m);
}

// "s4": start point, within the enforced length.
void mutateStartPoint(t_modvar *m, double rate) {
    post("s4");
    if (m->enforceTiming != 1 || !chance(rate)) return;
    const int32_t total = patternTotal(m);
    const int64_t len = m->enforcedLen < total ? m->enforcedLen : total;
    // without a position to move within (only stored lengths give none) it stays
    if (len <= 0) return;
    const int64_t moved = (int64_t{m->startPoint} + randInt(5) - 2 + len) % len;
    m->startPoint = static_cast<int32_t>(moved < 0 ? moved + len : moved);
}

// "s5": duplicate offsets and transpositions.
void mutateDuplicates(t_modvar *m, double rate) {
    post("s5");
    if (m->duplicates <= 0) return;
    if (m->dupX0) {
        const double q = rate / std::pow(static_cast<double>(m->duplicates), 0.66);
        for (int32_t i = 1; i < m->duplicates; i++)
            if (chance(q)) m->dupX0[i] = stepWithin(m->dupX0[i], 0.25, 0.5, -0.5);
    }
    if (m->dupTrans) {
        for (int32_t i = 0; i < m->duplicates; i++)
            if (chance(rate * 0.25)) m->dupTrans[i] = 1 + randInt(7);
    }
}

// "s6": a kIncrement that would carry K past 4 is brought back to meet 4.
void clampKIncrement(t_modvar *m) {
    // a seqLen of 0 or below has no quotient: kIncrement stays
    if (m->seqLen <= 0) return;
    const int32_t q = m->patLen / m->seqLen;
    // with no whole sequence to grow over (q = 0) nothing can meet 4 either
    if (m->k + m->kIncrement * m->kIncMult * q > 4.0 && q != 0) m->kIncrement = (4.0 - m->k) / q / m->kIncMult;
}

// "s8": candidates around the unchanged kIncrement until one keeps K
// within 4.
void stepKIncrement(t_modvar *m, double width) {
    // no seqLen to divide by: kIncrement stays
    if (m->seqLen <= 0) return;
    if (!(m->kIncrement < KINC_UPPER)) {
        // the window is [0, 10): from 10 a candidate needs a step downwards,
        // and with a zero or huge width every one of 200 candidates would
        // spend its 10,000 draws. No generated or bred module gets here.
        object_post(nullptr, "K INC STEP REFUSED: KIncrement %f is at or above 10", m->kIncrement);
        return;
    }
    const int32_t q = m->patLen / m->seqLen;
    int32_t drawn = 0;
    while (drawn < KINC_MAX_CANDIDATES) {
        const double candidate = warpStepWithin(m->kIncrement, width, KINC_UPPER, 0.0, -6.5);
        drawn++;
        if (m->k + candidate * m->kIncMult * q <= 4.0) {
            m->kIncrement = candidate;
            break;
        }
    }
    if (drawn == KINC_MAX_CANDIDATES) object_post(nullptr, "K INC ERROR");
}

}  // namespace

void mutateVar(t_modvar *m, double rate, int32_t mainScaleIdx, t_breedwork *work) {
    auto gaveUp = [work] { return work && work->exceeded; };

    mutateTrigger(m, rate);
    mutateChord(m, rate);
    mutateSequence(m, rate);
    mutatePatLen(m, rate);
    mutateStartPoint(m, rate);
    mutateDuplicates(m, rate);

    post("s6");
    m->kIncMult = fitKIncMult(m, work);
    if (gaveUp()) return;
    clampKIncrement(m);

    post("s7");
    m->x0Mult = fitX0Mult(m, work);
    if (gaveUp()) return;
    m->x0 = warpStepWithin(m->x0, m->x0Mult * rate * 10.0, 1.0, 0.0, -6.5);

    post("s7b");
    const double kStep = fitKStep(m, work);
    if (gaveUp()) return;
    m->k = warpStepWithin(m->k, kStep * rate * 5.0, 4.0, 3.0, -6.5);

    post("s8");
    m->kIncMult = fitKIncMult(m, work);
    if (gaveUp()) return;
    if (m->patLen > 2) {
        const double width = fitKIncStep(m, work) * rate * 12.0;
        if (gaveUp()) return;
        stepKIncrement(m, width);
    }

    post("s9");
    if (m->triggerType != 0) mutateRythm(m, rate);

    post("s10");
    mutateSubScale(m, rate, mainScaleIdx);
}
