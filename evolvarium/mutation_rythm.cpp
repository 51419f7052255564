// "s9": the rhythm of a module: which entries sound, and how long.
#include <bit>
#include <cstdint>
#include <vector>

#include "draws.h"
#include "mutation.h"
#include "numeric.h"

namespace {

// For every position, the zero entries that follow it cyclically up to the
// next nonzero one. The lengthening never turns a zero entry into a nonzero
// one or back, so the gaps hold through the whole step. Needs a nonzero
// entry somewhere.
std::vector<int32_t> gapsAfter(const int32_t *r, int32_t len) {
    std::vector<int32_t> gap(static_cast<size_t>(len));
    int32_t next = -1;  // index of the next nonzero entry, counted on from the end
    for (int32_t pass = 0; pass < 2; pass++) {
        for (int32_t p = len - 1; p >= 0; p--) {
            if (next >= 0) gap[p] = (next - p - 1 + len) % len;
            if (r[p] != 0) next = p;
        }
    }
    return gap;
}

}  // namespace

void mutateRythm(t_modvar *m, double rate) {
    const int32_t len = m->rythmLen;
    int32_t *r = m->rythm;
    if (len <= 0 || !r) return;

    // selection: e positions are picked; each is rewritten with chance rate,
    // onsets and rests alike, with probability p of an onset
    const double p = randUnit();
    int32_t e = randInt(len);
    for (int32_t q = 0; q < len;) {
        if (!(randUnit() < static_cast<double>(e) / (len - q))) {
            q++;
        } else if (!(randUnit() < rate)) {
            e--;
            q++;
        } else if (randInt(2) == 0 && e >= m->chordSize) {
            const int32_t v = randUnit() < p ? 1 : 0;
            // e never exceeds the positions left, so the run fits
            for (int32_t c = 0; c < m->chordSize && q < len; c++) r[q++] = v;
            e -= m->chordSize;
        } else {
            r[q++] = randUnit() < p ? 1 : 0;
            e--;
        }
    }

    // onsets grow or shrink by one
    for (int32_t q = 0; q < len; q++) {
        if (randUnit() < rate * 0.25 && r[q] > 0) r[q] = num::clamp_int<int32_t>(int64_t{r[q]} + randInt(3) - 1);
    }

    // lengthening; a rhythm without an onset has nothing to lengthen
    bool anyOnset = false;
    for (int32_t q = 0; q < len; q++) anyOnset = anyOnset || r[q] > 0;
    if (!anyOnset) return;
    const std::vector<int32_t> gap = gapsAfter(r, len);
    for (int32_t q = 0; q < len; q++) {
        if (gap[q] > 0 && randUnit() < rate) {
            const bool grow = randUnit() < 0.5;
            const int32_t upTo = floorLog2(gap[q] + 1) + 1;
            for (int32_t visited = 0, at = q; visited < m->chordSize && r[at] > 0; visited++) {
                r[at] = 1;
                if (grow) r[at] += randInt(upTo);
                at = (at - 1 + len) % len;
            }
        }
    }
}
