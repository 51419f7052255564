// Writing a solution in the output form ("GetSol").
#include "list_format.h"

namespace {

// One group of a single value: name, value, "&".
void groupLong(t_atomarray *arr, const char *fmt, long i, t_atom_long v) {
    appendSymFmt(arr, fmt, i);
    appendLong(arr, v);
    appendSym(arr, "&");
}

void groupFloat(t_atomarray *arr, const char *fmt, long i, double v) {
    appendSymFmt(arr, fmt, i);
    appendFloat(arr, v);
    appendSym(arr, "&");
}

// A scale as note/velocity pairs over three octaves; bit 12 is not written.
void groupScale(t_atomarray *arr, const char *fmt, long i, int32_t mask) {
    int32_t scaleArrTmp[72];
    int32_t n = 0;
    for (int32_t o = 0; o < 3; o++) {
        for (int32_t p = 0; p < 12; p++) {
            if (mask >> p & 1) {
                scaleArrTmp[n++] = 12 * o + p;
                scaleArrTmp[n++] = 100;
            }
        }
    }
    appendSymFmt(arr, fmt, i);
    appendLongs(arr, scaleArrTmp, n);
    appendSym(arr, "&");
}

}  // namespace

void solToList(const t_solution *sol, t_atomarray *arr) {
    appendSym(arr, "PlayModule:Rating");
    appendFloat(arr, sol->rating);
    appendSym(arr, "&");
    appendSym(arr, "TempoPanel:Tempo");
    appendLong(arr, sol->tempo);
    appendSym(arr, "&");
    for (int32_t i = 0; i < sol->varsLen; i++) modToList(&sol->vars[i], i, arr);
}

void modToList(const t_modvar *mod, long i, t_atomarray *arr) {
    groupLong(arr, "PlayModule:LockModule[%ld]", i, mod->lockModule);
    groupLong(arr, "PlayModule:BeatLen[%ld]", i, mod->beatLen);
    groupLong(arr, "PlayModule:InputType[%ld]", i, mod->inputType);
    groupLong(arr, "PlayModule:DataInput[%ld]:ThreshTime", i, mod->threshTime);
    groupLong(arr, "PlayModule:DataInput[%ld]:ScaleSplit", i, mod->scaleSplit);
    groupLong(arr, "PlayModule:DataInput[%ld]:StepNoSplit", i, mod->stepNoSplit);
    groupLong(arr, "PlayModule:PatternGen[%ld]:PatLen", i, mod->patLen);
    groupLong(arr, "PlayModule:PatternGen[%ld]:SeqLen", i, mod->seqLen);
    groupLong(arr, "PlayModule:PatternGen[%ld]:SeqStart", i, mod->seqStart);
    groupLong(arr, "PlayModule:PatternGen[%ld]:NMult", i, mod->nMult);
    groupLong(arr, "PlayModule:PatternGen[%ld]:Duplicates", i, mod->duplicates);
    groupFloat(arr, "PlayModule:PatternGen[%ld]:X0", i, mod->x0);
    groupFloat(arr, "PlayModule:PatternGen[%ld]:KIncrement", i, mod->kIncrement);
    groupFloat(arr, "PlayModule:PatternGen[%ld]:K", i, mod->k);
    groupFloat(arr, "PlayModule:PatternGen[%ld]:Mult", i, mod->mult);
    groupLong(arr, "PlayModule:PatternGen[%ld]:RythmLen", i, mod->rythmLen);

    appendSymFmt(arr, "PlayModule:PatternGen[%ld]:Rythm", i);
    appendLongs(arr, mod->rythm, mod->rythmLen);
    appendSym(arr, "&");
    appendSymFmt(arr, "PlayModule:PatternGen[%ld]:DupX0", i);
    appendFloats(arr, mod->dupX0, mod->duplicates);
    appendSym(arr, "&");
    // written as floats, although the input form reads integers here
    appendSymFmt(arr, "PlayModule:PatternGen[%ld]:DupTrans", i);
    appendFloats(arr, mod->dupTrans, mod->duplicates);
    appendSym(arr, "&");

    groupLong(arr, "PlayModule:NoteTrigger[%ld]:TriggerType", i, mod->triggerType);
    groupLong(arr, "PlayModule:NoteTrigger[%ld]:Retrigger", i, mod->retrigger);
    groupLong(arr, "PlayModule:NoteTrigger[%ld]:NoteDuration", i, mod->noteDuration);
    groupLong(arr, "PlayModule:NoteTrigger[%ld]:ChordSize", i, mod->chordSize);
    groupLong(arr, "PlayModule:NoteTrigger[%ld]:EnforceTiming", i, mod->enforceTiming);
    groupLong(arr, "PlayModule:NoteTrigger[%ld]:EnforcedLen", i, mod->enforcedLen);
    groupLong(arr, "PlayModule:NoteTrigger[%ld]:OctaveRange", i, mod->octaveRange);
    groupLong(arr, "PlayModule:NoteTrigger[%ld]:StartPoint", i, mod->startPoint);
    groupLong(arr, "PlayModule:NoteTrigger[%ld]:KeyboardTrans", i, mod->keyboardTrans);
    groupLong(arr, "PlayModule:EnableModule[%ld]", i, mod->enableModule);
    groupScale(arr, "PlayModule:NoteTrigger[%ld]:SubScale:Scale", i, mod->subScale);
    groupScale(arr, "PlayModule:MainScale[%ld]:Scale", i, mod->mainScale);
    groupLong(arr, "PlayModule:PatternGen[%ld]:Banger", i, 1);
}
