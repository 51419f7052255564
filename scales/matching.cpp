// Matching an arbitrary mask against the catalogue: does a moved mask fit an
// entry, and which entry and shift fit first.
#include "scales.h"

int32_t scaleFits(const t_scalecat *cat, int32_t mask, int32_t idx, int32_t shift) {
    // outside the table or the octave nothing is read, and nothing fits
    if (idx < 0 || idx >= SCALE_ARR_SIZE || shift < 0 || shift > 11) return 0;
    uint32_t m = static_cast<uint32_t>(mask) & 0x1FFFu;
    uint32_t d = m | (m << 12);
    // bit b of r is pitch class (b - shift) mod 12; bit 12 counts as pitch class 0
    uint32_t r = d >> (12 - shift);
    uint32_t e = static_cast<uint32_t>(cat->scaleArr[idx]);
    int score = 0;
    for (int b = 0; b < 12; ++b) {
        bool inMask = ((r >> b) & 1u) != 0;
        bool inEntry = ((e >> b) & 1u) != 0;
        if (inMask == inEntry) score += 1;
        if (inMask && !inEntry) score -= 10;
    }
    return score > 9 ? 1 : 0;
}

void findScale(const t_scalecat *cat, int32_t mask, int32_t *idx, int32_t *shift) {
    *idx = -1;
    *shift = -1;
    uint32_t m = static_cast<uint32_t>(mask) & 0x1FFFu;
    int32_t doubled = static_cast<int32_t>(m | (m << 12));
    int32_t len = cat->scaleArrLen < SCALE_ARR_SIZE ? cat->scaleArrLen : SCALE_ARR_SIZE;
    for (int32_t i = 0; i < len && *idx < 0; ++i) {
        for (int32_t s = 0; s < 12; ++s) {
            if (scaleFits(cat, doubled, i, s)) {
                *idx = i;
                *shift = s;
                break;
            }
        }
    }
}
