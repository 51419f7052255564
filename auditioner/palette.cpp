// The key a listener breeds in: with a key set, every loaded solution's main
// scales are brought into it before its settings go out, so what is heard is
// in key, and "rate" stores the scales as heard, so the next generation
// descends from them. A major key is one set of pitch classes; a minor key
// three (natural, harmonic, melodic), of which a solution takes the one
// nearest its own first main scale, every module the same.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "auditioner.h"

namespace {

constexpr int32_t kMajor = 0b101010110101;           // 0 2 4 5 7 9 11
constexpr int32_t kMinorForms[] = {0b010110101101,   // natural: 0 2 3 5 7 8 10
                                   0b100110101101,   // harmonic: 0 2 3 5 7 8 11
                                   0b101010101101};  // melodic: 0 2 3 5 7 9 11
const char *const kNoteNames[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

int32_t rotate(int32_t set, int32_t tonic) { return ((set << tonic) | (set >> (12 - tonic))) & 0xFFF; }

int bits(int32_t set) { return __builtin_popcount(static_cast<unsigned>(set)); }

// The pitch classes of a scale group's note/velocity pairs.
int32_t pitchClasses(const t_audgroup &g) {
    int32_t set = 0;
    for (int32_t k = 0; k + 1 < g.valuesLen; k += 2) {
        const t_atom_long note = atom_getlong(&g.values[k]);
        set |= 1 << static_cast<int>(((note % 12) + 12) % 12);
    }
    return set;
}

// A set written as a generated scale is: its pitch classes over three
// octaves, each with the velocity SetSol keeps.
void writeScale(t_audgroup &g, int32_t set) {
    t_atom pairs[SCALE_PAIR_ATOMS];
    long n = 0;
    for (int octave = 0; octave < 3; ++octave)
        for (int pc = 0; pc < 12; ++pc)
            if ((set >> pc) & 1 && n + 2 <= SCALE_PAIR_ATOMS) {
                atom_setlong(&pairs[n++], octave * 12 + pc);
                atom_setlong(&pairs[n++], SCALE_VELOCITY);
            }
    free(g.values);
    g.values = static_cast<t_atom *>(calloc(static_cast<size_t>(n), sizeof(t_atom)));
    if (!g.values) {
        g.valuesLen = 0;
        return;
    }
    std::memcpy(g.values, pairs, sizeof(t_atom) * static_cast<size_t>(n));
    g.valuesLen = static_cast<int32_t>(n);
}

int32_t rowOf(const char *name) {
    long module = -1;
    return paramFind(name, 1, &module);
}

int tonicOf(const t_atom *a) {
    if (atom_gettype(a) == A_LONG) {
        const t_atom_long t = atom_getlong(a);
        return t >= 0 && t < 12 ? static_cast<int>(t) : -1;
    }
    if (atom_gettype(a) != A_SYM) return -1;
    const std::string name = atom_getsym(a)->s_name;
    for (int t = 0; t < 12; ++t)
        if (name == kNoteNames[t]) return t;
    static const char *const flats[] = {"C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B"};
    for (int t = 0; t < 12; ++t)
        if (name == flats[t]) return t;
    return -1;
}

}  // namespace

void auditioner_key(t_auditioner *x, t_symbol *, long argc, t_atom *argv) {
    if (argc == 1 && atom_gettype(&argv[0]) == A_SYM && std::strcmp(atom_getsym(&argv[0])->s_name, "every") == 0) {
        x->keyTonic = -1;
        return;
    }
    const int tonic = argc == 2 ? tonicOf(&argv[0]) : -1;
    const char *mode = argc == 2 && atom_gettype(&argv[1]) == A_SYM ? atom_getsym(&argv[1])->s_name : "";
    const bool major = std::strcmp(mode, "major") == 0, minor = std::strcmp(mode, "minor") == 0;
    if (tonic < 0 || !(major || minor)) {
        object_post(nullptr, "Auditioner: key refused: a tonic (C ... B, or 0 ... 11) and major or minor, or every");
        return;
    }
    x->keyTonic = tonic;
    x->keyMinor = minor ? 1 : 0;
}

void auditioner_keepInKey(t_auditioner *x) {
    if (x->keyTonic < 0 || !x->isSolution) return;
    static const int32_t mainRow = rowOf("PlayModule::MainScale[0]::Scale");
    static const int32_t subRow = rowOf("PlayModule::NoteTrigger[0]::SubScale::Scale");
    // the key's set for this solution: the nearest form to its first main scale
    int32_t key = rotate(kMajor, x->keyTonic);
    if (x->keyMinor) {
        int32_t first = -1;
        for (int32_t k = 0; k < x->groupsLen && first < 0; ++k)
            if (x->groups[k].row == mainRow) first = pitchClasses(x->groups[k]);
        int best = -1;
        for (int32_t form : kMinorForms) {
            const int32_t set = rotate(form, x->keyTonic);
            const int score = first < 0 ? 0 : bits(set & first) * 16 - bits(first & ~set);
            if (score > best) {
                best = score;
                key = set;
            }
        }
    }
    std::string moved;
    for (int32_t k = 0; k < x->groupsLen; ++k) {
        t_audgroup &g = x->groups[k];
        if (g.row != mainRow || g.valuesLen == 0) continue;
        const int32_t set = pitchClasses(g);
        if ((set & ~key) == 0 && bits(set) >= 5) continue;  // inside the key already
        writeScale(g, key);
        moved += " " + std::to_string(g.module);
    }
    // a sub scale that shares nothing with its main scale would leave the
    // module without a note: it takes the main scale
    for (int32_t k = 0; k < x->groupsLen; ++k) {
        t_audgroup &g = x->groups[k];
        if (g.row != subRow || g.valuesLen == 0) continue;
        const t_audgroup *main = auditioner_findGroup(x, mainRow, g.module);
        if (main && main->valuesLen > 0 && (pitchClasses(g) & pitchClasses(*main)) == 0) writeScale(g, pitchClasses(*main));
    }
    if (!moved.empty())
        object_post(nullptr, "Auditioner: in %s %s: main scale moved into the key for module%s%s", kNoteNames[x->keyTonic],
                    x->keyMinor ? "minor" : "major", moved.find(' ', 1) == std::string::npos ? "" : "s", moved.c_str());
}
