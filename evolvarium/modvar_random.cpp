// One random module record: pattern generator, note trigger, rhythm, timing
// and sub scale, each drawn from its own distribution.
#include <bit>
#include <cstdint>
#include <cstdlib>

#include "creation.h"
#include "draws.h"
#include "numeric.h"
#include "subscale.h"
#include "record_pattern.h"
#include "scales.h"

namespace {

// Most draws the two constrained loops make.
constexpr int32_t KINC_MAX_DRAWS = 1001;
constexpr int32_t RYTHM_LEN_MAX_DRAWS = 1000;
// Passes of the sub-scale fill; each shares a pitch class almost surely.
constexpr int32_t SUBSCALE_MAX_PASSES = 1000;

double *zeroDoubles(int32_t n) { return n > 0 ? static_cast<double *>(calloc(static_cast<size_t>(n), sizeof(double))) : nullptr; }

// Zero entries that follow p, cyclically, up to the next nonzero one.
int32_t gapAfter(const int32_t *r, int32_t len, int32_t p) {
    // The bound len - 1 leaves p itself out, so a single onset among rests ends the search after
    // one round. For {1,0,0,1,0}, p = 0 gives 2, and p = 3 gives 1 because the search wraps to
    // entry 0.
    int32_t gap = 0;
    while (gap < len - 1 && r[(p + 1 + gap) % len] == 0) gap++;
    return gap;
}

// Redraws kIncrement until k plus its whole growth stays at or below 4. It reads k, kIncMult,
// patLen and seqLen, so these must be set before. When the draws run out, the last value stays.
void drawKIncrement(t_modvar *m) {
    // The division is between integers: patLen 7 and seqLen 2 give 3.0, not 3.5.
    double q = m->seqLen != 0 ? static_cast<double>(m->patLen / m->seqLen) : 0.0;
    int32_t draws = 0;
    do {
        m->kIncrement = 10.0 * drawWarp(-7.0);
        draws++;
    } while (m->k + m->kIncrement * m->kIncMult * q > 4.0 && draws < KINC_MAX_DRAWS);
    if (draws >= 1000) object_post(nullptr, "K INC ERROR");
}

void drawRythmLen(t_modvar *m) {
    int32_t n = patternTotal(m);
    // Starting one above the limit makes the loop draw at least once. At INT32_MAX the addition
    // would overflow, so there the loop is skipped and the limit itself is the length.
    m->rythmLen = n < INT32_MAX ? n + 1 : n;
    int32_t draws = 0;
    while (m->rythmLen > n && draws < RYTHM_LEN_MAX_DRAWS) {
        double w = m->chordSize <= 1 ? 24.0 : 24.0 * m->chordSize;
        m->rythmLen = trunc32(1.0 + w * drawPivot(5.0, 0.15));
        draws++;
    }
    if (draws == RYTHM_LEN_MAX_DRAWS) object_post(nullptr, "RYTHM LENGTH ERROR");
}

}  // namespace

int32_t patternTotal(const t_modvar *mod) {
    // The product is formed in 64 bits and then clamped, so a large record cannot overflow it.
    return num::clamp_int<int32_t>(static_cast<int64_t>(mod->duplicates) * mod->patLen);
}

// Shortens n to a power of two, or to one and a half times that power when n is above it: 13 gives
// 12, 12 gives 8, 7 gives 6, 3 gives 2. Values below 2 come back unchanged.
int32_t timingLen(int32_t n) {
    if (n < 2) return n;
    int32_t g = floorLog2(n);
    int32_t pow = int32_t{1} << g;
    if (g >= 2 && n > pow + pow / 2) return pow + pow / 2;
    return pow;
}

void drawTiming(t_modvar *m) {
    int32_t n = patternTotal(m);
    // The chance is 3/4 for triggerType 1 without retrigger, 1/4 for triggerType 2 or with
    // retrigger, and none otherwise. A random number is drawn just where its condition holds, so
    // the count of draws varies with the record.
    bool enforced = (m->triggerType == 1 && m->retrigger == 0 && randUnit() < 0.75) ||
                    ((m->triggerType == 2 || m->retrigger == 1) && randUnit() < 0.25);
    m->enforceTiming = enforced ? 1 : 0;
    m->enforcedLen = enforced ? timingLen(n) : n;
}

void drawRythm(t_modvar *m) {
    int32_t len = m->rythmLen;
    int32_t *r = len > 0 ? static_cast<int32_t *>(calloc(static_cast<size_t>(len), sizeof(int32_t))) : nullptr;
    m->rythm = r;
    if (len <= 0) return;
    if (m->triggerType == 0) {
        for (int32_t p = 0; p < len; p++) r[p] = 1;
        return;
    }
    // onsets: exactly e entries become 1, some as runs of chordSize
    int32_t e = 1 + randInt(len);
    for (int32_t p = 0; p < len;) {
        // e counts the onsets still to place and len - p the entries left. With len 8 and e 2 the
        // chance starts at 2/8; if nothing is taken before p = 6 it has risen to 2/2.
        if (!(randUnit() < static_cast<double>(e) / (len - p))) {
            p++;
        } else if (randInt(2) != 0 || e < m->chordSize) {
            r[p++] = 1;
            e--;
        } else {
            // This branch needs e >= chordSize, so the subtraction below cannot make e negative.
            for (int32_t c = 0; c < m->chordSize && p < len; c++) r[p++] = 1;
            e -= m->chordSize;
        }
    }
    // lengthening: an onset before a rest may grow into it
    for (int32_t p = 0; p < len; p++) {
        int32_t gap = gapAfter(r, len, p);
        if (gap > 0 && randUnit() < 0.5) {
            // The growth range follows the logarithm of the rest: a gap of 3 gives grow 3, so an
            // onset of 1 becomes at most 3; a gap of 1 allows at most 2.
            int32_t grow = floorLog2(gap + 1) + 1;
            // Walks back over up to chordSize neighbours, so a run lengthens together, each entry
            // by its own draw. It stops at a rest or an already lengthened entry; when p is itself
            // a rest, nothing changes.
            for (int32_t visited = 0, q = p; visited < m->chordSize && r[q] == 1; visited++) {
                r[q] += randInt(grow);
                q = (q - 1 + len) % len;
            }
        }
    }
}

void drawSubScale(t_modvar *m) {
    if (m->mainScaleIdx == 0) {
        randScale(&m->subScale, &m->subScaleIdx, &m->subScaleShift, 0);
        return;
    }
    // a main scale without pitch classes can share none; leave it empty
    for (int32_t pass = 0; pass < SUBSCALE_MAX_PASSES && (m->mainScale & 0xFFF) != 0 && (m->subScale & m->mainScale) == 0;
         pass++) {
        int32_t c = 3 + randInt(10);
        for (int32_t i = 0; i < 12; i++) {
            // Picks c of the 12 pitch classes by the same remaining-count rule as the onsets. Bits
            // from an earlier pass stay set, so a repeated pass adds to them.
            if (randUnit() < static_cast<double>(c) / (12 - i)) {
                m->subScale |= 1 << i;
                c--;
            }
        }
    }
    // Bit 12 repeats bit 0 as the octave: 0x091 becomes 0x1091, while 0x090 stays as it is. This
    // comes before the lookup, which takes the finished mask.
    m->subScale = (m->subScale & ~0x1000) | (m->subScale & 1) << 12;
    findScaleAndPost(m->subScale, &m->subScaleIdx, &m->subScaleShift);
}

// The caller sets triggerType beforehand, as it is read here but not drawn. The dupX0, dupTrans
// and rythm pointers are overwritten without being freed, so the record must not own such arrays
// yet.
void randomModVar(t_modvar *m, int32_t mainScale, int32_t mainScaleIdx, int32_t mainScaleShift) {
    m->mainScale = mainScale;
    m->mainScaleIdx = mainScaleIdx;
    m->mainScaleShift = mainScaleShift;
    m->lockModule = 0;
    m->threshTime = 30;
    m->scaleSplit = 0;
    m->stepNoSplit = 0;
    m->keyboardTrans = 0;

    m->beatLen = 1 << randInt(4);
    m->chordSize = randInt(2) == 0 ? 1 : trunc32(2.0 + 6.0 * drawPivot(3.0, 0.11));
    m->retrigger = randInt(2);
    if (m->triggerType == 0 && m->chordSize == 1) m->retrigger = 0;
    m->noteDuration = 15 + 15 * trunc32(40.0 * drawPivot(6.0, 0.2));
    m->subScale = 0;

    // the budget bounds the total pattern length before duplicates divides it
    int32_t budget = m->chordSize <= 1 ? trunc32(2.0 + 32.0 * drawPivot(5.0, 0.05))
                                       : trunc32(2.0 + 24.0 * m->chordSize * drawPivot(5.0, 0.05));
    m->duplicates = 1 + trunc32(10.0 * drawWarp(-7.0));
    // A budget of 20 with 3 duplicates gives patLen 7 and a total of 21. A budget smaller than
    // duplicates would give 1, which the next line raises to 2.
    m->patLen = budget / m->duplicates + 1;
    if (m->patLen <= 1) m->patLen = 2;
    m->seqLen = 1 + trunc32(m->patLen * drawWarp(-4.0));
    m->seqStart = 5 + trunc32(80.0 * drawWarp(-5.0));
    m->nMult = 1 + trunc32(4.0 * drawWarp(-5.0));
    m->x0 = 0.5 * drawWarp(-8.0);
    if (randInt(2) == 0) m->x0 = 1.0 - m->x0;
    m->k = 3.56995 + 0.43005000000000004 * randUnit();
    m->mult = 1.0 + 36.0 * drawPivot(3.5, 0.1);

    m->dupX0 = zeroDoubles(m->duplicates);
    m->dupTrans = zeroDoubles(m->duplicates);
    // Entry 0 keeps its zeros, so the first duplicate has no offset and no transposition.
    for (int32_t i = 1; i < m->duplicates; i++) {
        m->dupX0[i] = randUnit() < 0.75 ? randUnit() - 0.5 : 0.0;
        m->dupTrans[i] = randUnit() < 0.35 ? 1 + randInt(7) : 0;
    }

    pattern::Workspace ws;
    // The order matters from here: drawKIncrement reads this multiplier, drawRythm allocates by
    // the length drawRythmLen chose, and startPoint needs the enforced length from drawTiming.
    m->kIncMult = recordKIncMult(m, ws);
    drawKIncrement(m);
    drawRythmLen(m);
    drawRythm(m);
    drawTiming(m);
    m->octaveRange = 1 + randInt(5);
    int32_t n = patternTotal(m);
    // startPoint is drawn within the shorter, enforced length when there is one, so it cannot lie
    // beyond that length.
    int32_t l = m->enforceTiming == 1 && m->enforcedLen < n ? m->enforcedLen : n;
    m->startPoint = randInt(l);
    drawSubScale(m);
}
