// Building the catalogue: enumerate both candidate families, keep the first
// of every set of rotations, and lay the survivors out in the form's table.
#include <cstring>
#include <mutex>

#include "scales.h"

t_scalecat scaleCatalogue;

namespace {

constexpr uint32_t CHROMATIC = 0x1FFF;
// Doubled masks of the seven-note scales that open the Modeshelf table.
constexpr uint32_t MAJOR = 0x1AB5AB5;          // {0, 2, 4, 5, 7, 9, 11}
constexpr uint32_t NATURAL_MINOR = 0x15AD5AD;  // {0, 2, 3, 5, 7, 8, 10}
constexpr uint32_t THIRD_SCALE = 0x19B39B3;    // {0, 1, 4, 5, 7, 8, 11}

constexpr bool has(uint32_t m, int b) { return ((m >> b) & 1u) != 0; }

// All of bits b..b+n-1 set (want true) or all clear (want false).
constexpr bool run(uint32_t m, int b, int n, bool want) {
    for (int k = 0; k < n; ++k)
        if (has(m, b + k) != want) return false;
    return true;
}

// Steps of one or two semitones, never two semitone steps in a row.
bool familyAShape(uint32_t m) {
    for (int b = 0; b <= 10; ++b)
        if (run(m, b, 3, true) || run(m, b, 2, false)) return false;
    return true;
}

// The Modeshelf form keeps the rotations whose top step is a whole tone; the
// Evolvarium form carries the no-two-semitones rule across the octave.
bool familyATop(e_scaleform form, uint32_t m) {
    if (form == SCALEFORM_MODESHELF) return !has(m, 11);
    return !(has(m, 0) && has(m, 1) && has(m, 11));
}

// Seven notes, steps of one to three semitones, never three semitones in a row.
bool familyBShape(uint32_t m) {
    for (int b = 0; b <= 9; ++b)
        if (run(m, b, 4, true) || run(m, b, 3, false)) return false;
    return __builtin_popcount(m & 0xFFFu) == 7;
}

// The Modeshelf form keeps the rotations whose top step is three semitones;
// the Evolvarium form carries the no-three-semitones rule across the octave.
bool familyBTop(e_scaleform form, uint32_t m) {
    if (form == SCALEFORM_MODESHELF) return !has(m, 10) && !has(m, 11);
    return !(has(m, 0) && has(m, 1) && has(m, 2) && has(m, 11)) &&
           !(has(m, 0) && has(m, 1) && has(m, 10) && has(m, 11));
}

bool accepted(e_scaleform form, e_scalefamily family, uint32_t m) {
    if (family == SCALEFAMILY_A) return familyAShape(m) && familyATop(form, m);
    return familyBShape(m) && familyBTop(form, m);
}

// Entries at..at+11: the scale with roots 0..11, made by shifting the doubled
// mask right by 12 - root bits.
int32_t putTranspositions(t_scalecat *cat, int32_t at, uint32_t doubled) {
    cat->scaleArr[at] = static_cast<int32_t>(doubled);
    for (int root = 1; root <= 11; ++root)
        cat->scaleArr[at + root] = static_cast<int32_t>(doubled >> (12 - root));
    return at + 12;
}

}  // namespace

int32_t appendScaleFamily(e_scaleform form, e_scalefamily family, int32_t *scaleArrTmp, int32_t len) {
    // bits 0 and 12 set, bits 1..11 free
    for (uint32_t m = 4097; m <= 8191 && len < SCALE_ARR_TMP_SIZE; m += 2)
        if (accepted(form, family, m)) scaleArrTmp[len++] = static_cast<int32_t>(m | (m << 12));
    return len;
}

void removeScaleRotations(int32_t *scaleArrTmp, int32_t len) {
    for (int32_t i = 0; i < len; ++i) {
        uint32_t ci = static_cast<uint32_t>(scaleArrTmp[i]);
        uint32_t d = ci | (ci << 12);  // wraps to 32 bits; bits 0..22 are all that are read
        for (int32_t j = 0; j < len; ++j) {
            if (j == i) continue;
            uint32_t low = static_cast<uint32_t>(scaleArrTmp[j]) & 0xFFFu;
            for (int s = 0; s < 12; ++s) {
                if (((d >> s) & 0xFFFu) == low) {
                    scaleArrTmp[j] = 0;
                    break;
                }
            }
        }
    }
}

int32_t ensureScaleArr(t_scalecat *cat, e_scaleform form) {
    static std::once_flag built;
    std::call_once(built, [&] { buildScaleArr(cat, form); });
    return cat->scaleArrLen;
}

int32_t buildScaleArr(t_scalecat *cat, e_scaleform form) {
    static_assert(SCALE_ARR_TMP_SIZE >= 2 * 2048, "room for every mask of both families");
    int32_t scaleArrTmp[SCALE_ARR_TMP_SIZE] = {};
    int32_t len = appendScaleFamily(form, SCALEFAMILY_A, scaleArrTmp, 0);
    len = appendScaleFamily(form, SCALEFAMILY_B, scaleArrTmp, len);
    removeScaleRotations(scaleArrTmp, len);

    // the whole table is rewritten, so the result never depends on what was there
    std::memset(cat->scaleArr, 0, sizeof cat->scaleArr);
    cat->scaleArr[0] = static_cast<int32_t>(CHROMATIC);
    int32_t n = 1;
    if (form == SCALEFORM_MODESHELF) {
        n = putTranspositions(cat, n, MAJOR);
        n = putTranspositions(cat, n, NATURAL_MINOR);
        n = putTranspositions(cat, n, THIRD_SCALE);
    }
    for (int32_t i = 0; i < len && n < SCALE_ARR_SIZE; ++i) {
        if (scaleArrTmp[i] <= 0) continue;
        cat->scaleArr[n++] = form == SCALEFORM_MODESHELF ? scaleArrTmp[i] : (scaleArrTmp[i] & 0x1FFF);
    }
    cat->scaleArrLen = n;
    return n;
}
