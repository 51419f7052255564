// Mutation of a whole solution, and the scale mutation it shares with the
// sub scales of its modules ("s10").
#include "mutation.h"

#include <bit>

#include "draws.h"
#include "ext.h"
#include "scales.h"

namespace {

constexpr int32_t LOW13 = 0x1FFF;

bool validReference(int32_t index, int32_t shift) {
    return index >= 0 && index < scaleCatalogue.scaleArrLen && index < SCALE_ARR_SIZE && shift >= 0 && shift <= 11;
}

// A degree of the doubled mask w whose bit is set, drawn uniformly among
// 0..11. w has some bit in 0..11 whenever this is called; the bound only
// keeps a generator that never hits one from looping, and then the lowest
// such degree is taken.
int32_t drawDegree(uint32_t w) {
    if ((w & 0xFFFu) == 0) return 0;
    int32_t d = randInt(12);
    for (int32_t draws = 1; !(w >> d & 1u) && draws < STEP_MAX_DRAWS; draws++) d = randInt(12);
    if (!(w >> d & 1u)) d = std::countr_zero(w & 0xFFFu);
    return d;
}

}  // namespace

void mutateScale(int32_t *mask, int32_t *index, int32_t *shift, bool c1, bool c2, bool c3) {
    if (c3) {
        randScale(mask, index, shift, 1);
        return;
    }
    const bool valid = validReference(*index, *shift);
    if (c2 && valid) {
        const uint32_t e = static_cast<uint32_t>(scaleCatalogue.scaleArr[*index]) & LOW13;
        uint32_t m = ((e | e << 12) >> *shift) & LOW13;
        // two notes among 1..11 go; root and octave stay
        for (int pass = 0; pass < 2; pass++) m &= 0x1FFF7FFu >> randInt(11);
        *mask = static_cast<int32_t>(m & LOW13);
    }
    const uint32_t h = static_cast<uint32_t>(*mask) & LOW13;
    if (c1 && h > 0x1001) {
        if (valid) {
            // back to the catalogue's root, then to a new degree of it
            const uint32_t m = ((h | h << 12) >> (12 - *shift)) & LOW13;
            const uint32_t w = m | m << 12;
            *shift = drawDegree(w);
            *mask = static_cast<int32_t>((w >> *shift) & LOW13);
        } else {
            const uint32_t w = h | h << 12;
            *mask = static_cast<int32_t>((w >> drawDegree(w)) & LOW13);
        }
    }
}

void mutateSubScale(t_modvar *m, double rate, int32_t mainScaleIdx) {
    const bool c1 = randUnit() < rate;
    const bool c2 = randUnit() < rate;
    const bool c3 = randUnit() < rate * 0.25;
    if (c3) {
        // a new sub scale only under the chromatic main scale
        if (mainScaleIdx == 0) randScale(&m->subScale, &m->subScaleIdx, &m->subScaleShift, 1);
        return;
    }
    mutateScale(&m->subScale, &m->subScaleIdx, &m->subScaleShift, c1, c2, false);
}

void mutateSol(t_solution *sol, double rate, t_breedwork *work) {
    int32_t active[NUM_MODULES];
    int32_t activeLen = 0;
    getActiveMods(sol, active, &activeLen);

    // the main scale most active modules share; ties keep the earlier module
    int32_t best = -1, bestCount = 0;
    for (int32_t a = 0; a < activeLen; a++) {
        const int32_t mask = sol->vars[active[a]].mainScale & LOW13;
        int32_t count = 0;
        for (int32_t b = 0; b < activeLen; b++) count += (sol->vars[active[b]].mainScale & LOW13) == mask;
        if (count > bestCount) {
            best = active[a];
            bestCount = count;
        }
    }
    if (best >= 0) {
        sol->mainScale = sol->vars[best].mainScale;
        sol->mainScaleIdx = sol->vars[best].mainScaleIdx;
        sol->mainScaleShift = sol->vars[best].mainScaleShift;
    }
    const int32_t common = sol->mainScale & LOW13;

    // an active locked module on the common scale keeps it from mutating
    bool locked = false;
    for (int32_t a = 0; a < activeLen; a++) {
        const t_modvar &m = sol->vars[active[a]];
        if (m.lockModule != 0 && (m.mainScale & LOW13) == common) locked = true;
    }
    bool c1 = randUnit() < rate;
    bool c2 = randUnit() < rate;
    bool c3 = randUnit() < rate * 0.25;
    if (locked) c1 = c2 = c3 = false;
    mutateScale(&sol->mainScale, &sol->mainScaleIdx, &sol->mainScaleShift, c1, c2, c3);

    // every unlocked module that was on the common scale follows it
    for (int32_t i = 0; i < sol->varsLen; i++) {
        t_modvar &m = sol->vars[i];
        if ((m.mainScale & LOW13) == common && m.lockModule == 0) {
            m.mainScale = sol->mainScale;
            m.mainScaleIdx = sol->mainScaleIdx;
            m.mainScaleShift = sol->mainScaleShift;
        }
    }

    for (int32_t i = 0; i < sol->varsLen; i++) {
        object_post(nullptr, "mutateVar %ld", static_cast<long>(i));
        t_modvar &m = sol->vars[i];
        if (m.lockModule == 0 && m.enableModule != 0) mutateVar(&m, rate, sol->mainScaleIdx, work);
        if (work && work->exceeded) return;
    }
}
