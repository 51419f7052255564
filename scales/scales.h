// The scale catalogue: every scale whose steps obey a few interval rules,
// one representative per set of rotations, in a fixed-size table that each
// library keeps process-wide. Two libraries build it in their own form:
//
//   Modeshelf form (SCALEFORM_MODESHELF), 63 entries:
//     0        0x1FFF, the chromatic scale
//     1 + t    the major scale {0,2,4,5,7,9,11} with root t      (t = 0..11)
//     13 + t   the natural minor {0,2,3,5,7,8,10} with root t
//     25 + t   the scale {0,1,4,5,7,8,11} with root t
//     37..62   the generated scales, in doubled form (m | m << 12)
//   Only bits 0..11 of a Modeshelf entry mean anything; the higher bits keep
//   the doubled and shifted patterns the build produced.
//
//   Evolvarium form (SCALEFORM_EVOLVARIUM), 28 entries:
//     0        0x1FFF, the chromatic scale
//     1..27    the generated scales as 13-bit masks (bits 0..12)
//
// Nothing here talks to the host: the objects post what they report.
//
// A scale mask holds pitch class p (0..11 semitones above the root) in bit p
// and the octave in bit 12, set together with bit 0. Entries from scaleArrLen
// up to SCALE_ARR_SIZE - 1 are 0 (an empty scale).
//
// One catalogue per library: the static library `scales` defines
// `scaleCatalogue` with hidden visibility, and every plug-in links it
// statically, so Modeshelf.so and Evolvarium.so each own their copy. A plug-in
// builds its catalogue in its creation routine, once (ensureScaleArr): the
// result is the same every time, and instances on other threads read the
// table while a new one is made, so it is never rewritten.
//
// Use from the Evolvarium:
//     ensureScaleArr(&scaleCatalogue, SCALEFORM_EVOLVARIUM);  // in _new: 28
//     scaleCatalogue.scaleArrLen, scaleCatalogue.scaleArr[i]  // randScale
//     scaleFits(&scaleCatalogue, mask, idx, shift)            // 1 or 0
//     findScale(&scaleCatalogue, mask, &idx, &shift)
#pragma once

#include <cstdint>

inline constexpr int32_t SCALE_ARR_SIZE = 2048;
// The build's candidate list: room for every mask of both families.
inline constexpr int32_t SCALE_ARR_TMP_SIZE = 4196;

typedef enum _scaleform {
    SCALEFORM_MODESHELF = 0,
    SCALEFORM_EVOLVARIUM = 1
} e_scaleform;

// The two candidate families of the enumeration.
typedef enum _scalefamily {
    SCALEFAMILY_A = 0,  // steps of one or two semitones, no two semitones in a row
    SCALEFAMILY_B = 1   // seven notes, steps of one to three semitones
} e_scalefamily;

typedef struct _scalecat {
    int32_t scaleArr[SCALE_ARR_SIZE];
    int32_t scaleArrLen;  // entries in use: 63 (Modeshelf form) or 28 (Evolvarium form)
} t_scalecat;

// The calling library's process-wide catalogue; all zero until the first build.
extern t_scalecat scaleCatalogue;

// Rewrites the whole catalogue in the given form (every entry, scaleArrLen)
// and returns how many scales it holds.
int32_t buildScaleArr(t_scalecat *cat, e_scaleform form);

// 1 when `mask` (bits 0..12 read), moved up by `shift` semitones, fits entry
// `idx`: every pitch class of the moved mask is in the entry's bits 0..11 and
// at most two of the entry's are missing from it; else 0. An idx outside
// 0..SCALE_ARR_SIZE-1 or a shift outside 0..11 fits nothing (returns 0).
int32_t scaleFits(const t_scalecat *cat, int32_t mask, int32_t idx, int32_t shift);

// Builds the catalogue the first time the library asks (one catalogue in one
// form per library), from any thread; returns how many scales it holds.
int32_t ensureScaleArr(t_scalecat *cat, e_scaleform form);

// Searches entries 0..scaleArrLen-1 and, within each, shifts 0..11 for the
// first fit; stores its index and shift, or -1 and -1 when none fits.
void findScale(const t_scalecat *cat, int32_t mask, int32_t *idx, int32_t *shift);

// The steps of the build, open for tests and benchmarks.

// Appends, in ascending order, every odd mask 4097..8191 of `family` that
// passes the form's top-step test, in doubled form, to scaleArrTmp from
// position `len`; returns the new length (never beyond SCALE_ARR_TMP_SIZE).
int32_t appendScaleFamily(e_scaleform form, e_scalefamily family, int32_t *scaleArrTmp, int32_t len);

// Sets to 0 every candidate that is a rotation of an earlier one, so the
// first of each set of rotations survives.
void removeScaleRotations(int32_t *scaleArrTmp, int32_t len);
