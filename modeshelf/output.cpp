// The output routine: notes per octave out of the right outlet, then the
// scale over ten octaves out of the left, behind a header atom 0.
#include "modeshelf.h"
#include "scales.h"

namespace {
constexpr int OCTAVES = 10;
constexpr int MAX_NOTES = OCTAVES * 12;
}  // namespace

void modeshelf_output(t_modeshelf *x, t_symbol *selector) {
    // an index outside the table reads as an empty entry
    int32_t entry = 0;
    if (x->scaleIdx >= 0 && x->scaleIdx < SCALE_ARR_SIZE) entry = scaleCatalogue.scaleArr[x->scaleIdx];

    int32_t scaleArrTmp[MAX_NOTES];
    int32_t count = 0;
    int32_t perOctave = 0;
    for (int o = 0; o < OCTAVES; ++o) {
        for (int p = 0; p < 12; ++p)
            if ((entry >> p) & 1) scaleArrTmp[count++] = o * 12 + p;
        if (o == 0) perOctave = count;
    }

    // built here and gone after the send: the chain it starts may call back in
    t_atom atoms[MAX_NOTES + 1];
    atom_setlong(&atoms[0], 0);
    for (int32_t i = 0; i < count; ++i) atom_setlong(&atoms[i + 1], scaleArrTmp[i]);

    outlet_int(x->octCountOutlet, perOctave);
    outlet_anything(x->notesOutlet, selector, static_cast<short>(count + 1), atoms);
}
