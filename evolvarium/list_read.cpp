// Reading a solution from the input form ("SetSol").
#include <cstdio>
#include <cstdlib>

#include "numeric.h"
#include "list_format.h"
#include "scales.h"

namespace {

// The atom after the name at j, or null when the name is the last atom.
const t_atom *valueAfter(long j, long argc, const t_atom *argv) {
    if (j < 0 || j + 1 >= argc) return nullptr;
    return &argv[j + 1];
}

void readLong(int32_t *field, long i, const char *fmt, long argc, const t_atom *argv) {
    const t_atom *a = valueAfter(findModParam(argc, argv, fmt, i), argc, argv);
    if (a) *field = num::clamp_int<int32_t>(atom_getlong(a));
}

void readFloat(double *field, long i, const char *fmt, long argc, const t_atom *argv) {
    const t_atom *a = valueAfter(findModParam(argc, argv, fmt, i), argc, argv);
    if (a) *field = atom_getfloat(a);
}

// A list length: negative counts as 0, and one list never asks for more
// than MAX_LIST_LEN entries.
void readLength(int32_t *field, long i, const char *fmt, long argc, const t_atom *argv) {
    readLong(field, i, fmt, argc, argv);
    if (*field < 0) *field = 0;
    if (*field > MAX_LIST_LEN) *field = MAX_LIST_LEN;
}

template <typename T>
T *zeroArray(int32_t n) {
    return n > 0 ? static_cast<T *>(calloc(static_cast<size_t>(n), sizeof(T))) : nullptr;
}

// Values from j + 1 on while they have the wanted type, at most n of them.
void readIntRun(int32_t *dst, int32_t n, long j, long argc, const t_atom *argv) {
    if (j < 0) return;
    for (int32_t k = 0; k < n && j + 1 + k < argc; k++) {
        const t_atom *a = &argv[j + 1 + k];
        if (atom_gettype(a) != A_LONG) break;
        dst[k] = num::clamp_int<int32_t>(atom_getlong(a));
    }
}

void readRun(double *dst, int32_t n, long type, long j, long argc, const t_atom *argv) {
    if (j < 0) return;
    for (int32_t k = 0; k < n && j + 1 + k < argc; k++) {
        const t_atom *a = &argv[j + 1 + k];
        if (atom_gettype(a) != type) break;
        dst[k] = atom_getfloat(a);
    }
}

bool isIntBelow(const t_atom *a, t_atom_long limit) { return atom_gettype(a) == A_LONG && atom_getlong(a) < limit; }

// The middle octave of note/velocity pairs (notes 12..23) as a scale mask,
// then its catalogue index and shift.
void readScale(int32_t *mask, int32_t *idx, int32_t *shift, long i, const char *fmt, long argc,
               const t_atom *argv) {
    long j = findModParam(argc, argv, fmt, i);
    if (j < 0 || j + 1 >= argc) return;
    long pos = j + 1;
    while (pos < argc && isIntBelow(&argv[pos], 12)) pos += 2;
    uint32_t bits = 0;
    for (; pos < argc && isIntBelow(&argv[pos], 24); pos += 2) {
        // (n - 12) mod 32, kept in unsigned arithmetic for any n
        uint64_t b = (static_cast<uint64_t>(atom_getlong(&argv[pos])) + 20u) & 31u;
        bits |= 1u << b;
    }
    bits = (bits & ~0x1000u) | (bits & 1u) << 12;
    *mask = static_cast<int32_t>(bits);
    if (*idx >= 0 && *shift >= 0 && scaleFits(&scaleCatalogue, *mask, *idx, *shift)) return;
    findScale(&scaleCatalogue, *mask, idx, shift);
}

}  // namespace

long findSym(long argc, const t_atom *argv, const char *text) {
    t_symbol *wanted = gensym(text);
    for (long j = 0; j < argc; j++) {
        if (atom_gettype(&argv[j]) == A_SYM && atom_getsym(&argv[j]) == wanted) return j;
    }
    return -1;
}

long findModParam(long argc, const t_atom *argv, const char *fmt, long i) {
    char name[256];
    snprintf(name, sizeof name, fmt, i);
    return findSym(argc, argv, name);
}

void listToMod(t_modvar *m, long i, long argc, const t_atom *argv) {
    readLong(&m->lockModule, i, "PlayModule::LockModule[%ld]", argc, argv);
    readLong(&m->beatLen, i, "PlayModule::BeatLen[%ld]", argc, argv);
    // the lengths come before their lists: a list takes the length just read
    readLength(&m->duplicates, i, "PlayModule::PatternGen[%ld]::Duplicates", argc, argv);
    m->dupTrans = zeroArray<double>(m->duplicates);
    {
        long j = findModParam(argc, argv, "PlayModule::PatternGen[%ld]::DupTrans", i);
        readRun(m->dupTrans, m->duplicates, A_LONG, j, argc, argv);
    }
    m->dupX0 = zeroArray<double>(m->duplicates);
    {
        long j = findModParam(argc, argv, "PlayModule::PatternGen[%ld]::DupX0", i);
        readRun(m->dupX0, m->duplicates, A_FLOAT, j, argc, argv);
    }
    readFloat(&m->k, i, "PlayModule::PatternGen[%ld]::K", argc, argv);
    readFloat(&m->kIncrement, i, "PlayModule::PatternGen[%ld]::KIncrement", argc, argv);
    readFloat(&m->mult, i, "PlayModule::PatternGen[%ld]::Mult", argc, argv);
    readLong(&m->nMult, i, "PlayModule::PatternGen[%ld]::NMult", argc, argv);
    readLong(&m->patLen, i, "PlayModule::PatternGen[%ld]::PatLen", argc, argv);
    readLength(&m->rythmLen, i, "PlayModule::PatternGen[%ld]::RythmLen", argc, argv);
    m->rythm = zeroArray<int32_t>(m->rythmLen);
    {
        long j = findModParam(argc, argv, "PlayModule::PatternGen[%ld]::Rythm", i);
        readIntRun(m->rythm, m->rythmLen, j, argc, argv);
    }
    readLong(&m->seqLen, i, "PlayModule::PatternGen[%ld]::SeqLen", argc, argv);
    readLong(&m->seqStart, i, "PlayModule::PatternGen[%ld]::SeqStart", argc, argv);
    readFloat(&m->x0, i, "PlayModule::PatternGen[%ld]::X0", argc, argv);
    readLong(&m->inputType, i, "PlayModule::InputType[%ld]", argc, argv);
    readLong(&m->scaleSplit, i, "PlayModule::DataInput[%ld]::ScaleSplit", argc, argv);
    readLong(&m->stepNoSplit, i, "PlayModule::DataInput[%ld]::StepNoSplit", argc, argv);
    readLong(&m->threshTime, i, "PlayModule::DataInput[%ld]::ThreshTime", argc, argv);
    readScale(&m->subScale, &m->subScaleIdx, &m->subScaleShift, i, "PlayModule::NoteTrigger[%ld]::SubScale::Scale",
              argc, argv);
    readScale(&m->mainScale, &m->mainScaleIdx, &m->mainScaleShift, i, "PlayModule::MainScale[%ld]::Scale", argc,
              argv);
    readLong(&m->chordSize, i, "PlayModule::NoteTrigger[%ld]::ChordSize", argc, argv);
    readLong(&m->enforceTiming, i, "PlayModule::NoteTrigger[%ld]::EnforceTiming", argc, argv);
    readLong(&m->enforcedLen, i, "PlayModule::NoteTrigger[%ld]::EnforcedLen", argc, argv);
    readLong(&m->keyboardTrans, i, "PlayModule::NoteTrigger[%ld]::KeyboardTrans", argc, argv);
    readLong(&m->noteDuration, i, "PlayModule::NoteTrigger[%ld]::NoteDuration", argc, argv);
    readLong(&m->octaveRange, i, "PlayModule::NoteTrigger[%ld]::OctaveRange", argc, argv);
    readLong(&m->retrigger, i, "PlayModule::NoteTrigger[%ld]::Retrigger", argc, argv);
    readLong(&m->startPoint, i, "PlayModule::NoteTrigger[%ld]::StartPoint", argc, argv);
    readLong(&m->triggerType, i, "PlayModule::NoteTrigger[%ld]::TriggerType", argc, argv);
    readLong(&m->enableModule, i, "PlayModule::EnableModule[%ld]", argc, argv);
}

void listToSol(t_solution *sol, long argc, const t_atom *argv) {
    for (int32_t i = 0; i < sol->varsLen; i++) {
        free(sol->vars[i].rythm);
        free(sol->vars[i].dupX0);
        free(sol->vars[i].dupTrans);
    }
    free(sol->vars);
    sol->vars = zeroArray<t_modvar>(sol->varsLen);
    for (int32_t i = 0; i < sol->varsLen; i++) listToMod(&sol->vars[i], i, argc, argv);

    if (const t_atom *a = valueAfter(findSym(argc, argv, "PlayModule::Rating"), argc, argv)) {
        sol->rating = atom_getfloat(a);
        object_post(nullptr, "solRating %f", sol->rating);
    }
    if (const t_atom *a = valueAfter(findSym(argc, argv, "TempoPanel::Tempo"), argc, argv)) {
        sol->tempo = num::clamp_int<int32_t>(atom_getlong(a));
    }
}

int32_t findCurrent(long argc, const t_atom *argv, int32_t *idx) {
    t_symbol *current = gensym("current");
    for (long j = 0; j + 1 < argc; j++) {
        if (atom_gettype(&argv[j]) == A_SYM && atom_getsym(&argv[j]) == current &&
            atom_gettype(&argv[j + 1]) == A_LONG) {
            *idx = num::clamp_int<int32_t>(atom_getlong(&argv[j + 1]));
            return 1;
        }
    }
    return 0;
}
