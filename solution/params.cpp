// The parameter table and the helpers that read and write its names and
// scales.
#include "params.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "records.h"

namespace {

// Stands in countRow for the rows that are not lists, so a reader must look at kind before using
// countRow as an index into params.
constexpr int32_t kNoCount = -1;
constexpr size_t kNoField = SIZE_MAX;  // the row has no such field

// A row for a value held once per solution: field is an offset into t_solution, and the name has
// no %ld in it. One type serves both directions, as in modRow.
constexpr t_param solRow(const char *outName, const char *inName, e_paramkind kind, long type, size_t field) {
    return {outName, inName, kind, PARAM_SOLUTION, type, type, kNoCount, field, kNoField, kNoField};
}

// The same shape for a value each module has: field is an offset into t_modvar, and both names
// must carry exactly one %ld, since paramName prints the module index there and matchesFormat
// looks for it.
constexpr t_param modRow(const char *outName, const char *inName, e_paramkind kind, long type, size_t field) {
    return {outName, inName, kind, PARAM_MODULE, type, type, kNoCount, field, kNoField, kNoField};
}

// A list needs two things the other rows lack: separate output and input types, because DupTrans
// goes out as floats and comes back as integers, and the row whose value says how many entries the
// pointer at field has.
constexpr t_param listRow(const char *outName, const char *inName, long outType, long inType, int32_t countRow,
                          size_t field) {
    return {outName, inName, PARAM_LIST, PARAM_MODULE, outType, inType, countRow, field, kNoField, kNoField};
}

// Three offsets belong together here. The mask goes into field, the member that also holds the
// offset of plain values, while the catalogue index and shift go into idxField and shiftField.
constexpr t_param scaleRow(const char *outName, const char *inName, size_t mask, size_t idx, size_t shift) {
    return {outName, inName, PARAM_SCALE, PARAM_MODULE, A_LONG, A_LONG, kNoCount, mask, idx, shift};
}

// rows of the two lengths, which the list rows name as their counts
constexpr int32_t kRowDuplicates = 12;
// Both numbers are positions in params counted from 0, with the two solution rows included.
// Inserting or removing a row above RythmLen shifts them, and they must then be changed by hand.
constexpr int32_t kRowRythmLen = 17;

}  // namespace

// Output order: rating and tempo, then the 32 groups of each module.
constexpr t_param params[] = {
    solRow("PlayModule:Rating", "PlayModule::Rating", PARAM_FLOAT, A_FLOAT, offsetof(t_solution, rating)),
    solRow("TempoPanel:Tempo", "TempoPanel::Tempo", PARAM_INT, A_LONG, offsetof(t_solution, tempo)),
    modRow("PlayModule:LockModule[%ld]", "PlayModule::LockModule[%ld]", PARAM_INT, A_LONG,
           offsetof(t_modvar, lockModule)),
    modRow("PlayModule:BeatLen[%ld]", "PlayModule::BeatLen[%ld]", PARAM_INT, A_LONG, offsetof(t_modvar, beatLen)),
    modRow("PlayModule:InputType[%ld]", "PlayModule::InputType[%ld]", PARAM_INT, A_LONG,
           offsetof(t_modvar, inputType)),
    modRow("PlayModule:DataInput[%ld]:ThreshTime", "PlayModule::DataInput[%ld]::ThreshTime", PARAM_INT, A_LONG,
           offsetof(t_modvar, threshTime)),
    modRow("PlayModule:DataInput[%ld]:ScaleSplit", "PlayModule::DataInput[%ld]::ScaleSplit", PARAM_INT, A_LONG,
           offsetof(t_modvar, scaleSplit)),
    modRow("PlayModule:DataInput[%ld]:StepNoSplit", "PlayModule::DataInput[%ld]::StepNoSplit", PARAM_INT, A_LONG,
           offsetof(t_modvar, stepNoSplit)),
    modRow("PlayModule:PatternGen[%ld]:PatLen", "PlayModule::PatternGen[%ld]::PatLen", PARAM_INT, A_LONG,
           offsetof(t_modvar, patLen)),
    modRow("PlayModule:PatternGen[%ld]:SeqLen", "PlayModule::PatternGen[%ld]::SeqLen", PARAM_INT, A_LONG,
           offsetof(t_modvar, seqLen)),
    modRow("PlayModule:PatternGen[%ld]:SeqStart", "PlayModule::PatternGen[%ld]::SeqStart", PARAM_INT, A_LONG,
           offsetof(t_modvar, seqStart)),
    modRow("PlayModule:PatternGen[%ld]:NMult", "PlayModule::PatternGen[%ld]::NMult", PARAM_INT, A_LONG,
           offsetof(t_modvar, nMult)),
    modRow("PlayModule:PatternGen[%ld]:Duplicates", "PlayModule::PatternGen[%ld]::Duplicates", PARAM_LENGTH, A_LONG,
           offsetof(t_modvar, duplicates)),
    modRow("PlayModule:PatternGen[%ld]:X0", "PlayModule::PatternGen[%ld]::X0", PARAM_FLOAT, A_FLOAT,
           offsetof(t_modvar, x0)),
    modRow("PlayModule:PatternGen[%ld]:KIncrement", "PlayModule::PatternGen[%ld]::KIncrement", PARAM_FLOAT, A_FLOAT,
           offsetof(t_modvar, kIncrement)),
    modRow("PlayModule:PatternGen[%ld]:K", "PlayModule::PatternGen[%ld]::K", PARAM_FLOAT, A_FLOAT,
           offsetof(t_modvar, k)),
    modRow("PlayModule:PatternGen[%ld]:Mult", "PlayModule::PatternGen[%ld]::Mult", PARAM_FLOAT, A_FLOAT,
           offsetof(t_modvar, mult)),
    modRow("PlayModule:PatternGen[%ld]:RythmLen", "PlayModule::PatternGen[%ld]::RythmLen", PARAM_LENGTH, A_LONG,
           offsetof(t_modvar, rythmLen)),
    listRow("PlayModule:PatternGen[%ld]:Rythm", "PlayModule::PatternGen[%ld]::Rythm", A_LONG, A_LONG, kRowRythmLen,
            offsetof(t_modvar, rythm)),
    listRow("PlayModule:PatternGen[%ld]:DupX0", "PlayModule::PatternGen[%ld]::DupX0", A_FLOAT, A_FLOAT,
            kRowDuplicates, offsetof(t_modvar, dupX0)),
    // written as floats, read as integers
    listRow("PlayModule:PatternGen[%ld]:DupTrans", "PlayModule::PatternGen[%ld]::DupTrans", A_FLOAT, A_LONG,
            kRowDuplicates, offsetof(t_modvar, dupTrans)),
    modRow("PlayModule:NoteTrigger[%ld]:TriggerType", "PlayModule::NoteTrigger[%ld]::TriggerType", PARAM_INT, A_LONG,
           offsetof(t_modvar, triggerType)),
    modRow("PlayModule:NoteTrigger[%ld]:Retrigger", "PlayModule::NoteTrigger[%ld]::Retrigger", PARAM_INT, A_LONG,
           offsetof(t_modvar, retrigger)),
    modRow("PlayModule:NoteTrigger[%ld]:NoteDuration", "PlayModule::NoteTrigger[%ld]::NoteDuration", PARAM_INT,
           A_LONG, offsetof(t_modvar, noteDuration)),
    modRow("PlayModule:NoteTrigger[%ld]:ChordSize", "PlayModule::NoteTrigger[%ld]::ChordSize", PARAM_INT, A_LONG,
           offsetof(t_modvar, chordSize)),
    modRow("PlayModule:NoteTrigger[%ld]:EnforceTiming", "PlayModule::NoteTrigger[%ld]::EnforceTiming", PARAM_INT,
           A_LONG, offsetof(t_modvar, enforceTiming)),
    modRow("PlayModule:NoteTrigger[%ld]:EnforcedLen", "PlayModule::NoteTrigger[%ld]::EnforcedLen", PARAM_INT, A_LONG,
           offsetof(t_modvar, enforcedLen)),
    modRow("PlayModule:NoteTrigger[%ld]:OctaveRange", "PlayModule::NoteTrigger[%ld]::OctaveRange", PARAM_INT, A_LONG,
           offsetof(t_modvar, octaveRange)),
    modRow("PlayModule:NoteTrigger[%ld]:StartPoint", "PlayModule::NoteTrigger[%ld]::StartPoint", PARAM_INT, A_LONG,
           offsetof(t_modvar, startPoint)),
    modRow("PlayModule:NoteTrigger[%ld]:KeyboardTrans", "PlayModule::NoteTrigger[%ld]::KeyboardTrans", PARAM_INT,
           A_LONG, offsetof(t_modvar, keyboardTrans)),
    modRow("PlayModule:EnableModule[%ld]", "PlayModule::EnableModule[%ld]", PARAM_INT, A_LONG,
           offsetof(t_modvar, enableModule)),
    scaleRow("PlayModule:NoteTrigger[%ld]:SubScale:Scale", "PlayModule::NoteTrigger[%ld]::SubScale::Scale",
             offsetof(t_modvar, subScale), offsetof(t_modvar, subScaleIdx), offsetof(t_modvar, subScaleShift)),
    scaleRow("PlayModule:MainScale[%ld]:Scale", "PlayModule::MainScale[%ld]::Scale", offsetof(t_modvar, mainScale),
             offsetof(t_modvar, mainScaleIdx), offsetof(t_modvar, mainScaleShift)),
    modRow("PlayModule:PatternGen[%ld]:Banger", nullptr, PARAM_BANG, A_LONG, kNoField),
};

// The header declares params without a size, so sizeof works only here, below the full definition.
// Other sources have to take their loop bound from this variable.
const int32_t paramsLen = sizeof params / sizeof params[0];

// Fails the build when a group is added or dropped without a matching change to the expected count
// of 34 rows.
static_assert(sizeof params / sizeof params[0] == 2 + 32, "rating, tempo and 32 groups per module");
// PARAM_ROW_RATING and PARAM_ROW_TEMPO are fixed as 0 and 1 in the header; this ties them to the
// table and makes sure the module rows begin right after them.
static_assert(params[PARAM_ROW_RATING].kind == PARAM_FLOAT && params[PARAM_ROW_TEMPO].kind == PARAM_INT &&
              params[PARAM_ROW_TEMPO + 1].scope == PARAM_MODULE, "rating and tempo first");
// Only the kind is compared, so exchanging the places of the two length rows would still compile;
// check the constants by eye after reordering.
static_assert(params[kRowDuplicates].kind == PARAM_LENGTH && params[kRowRythmLen].kind == PARAM_LENGTH,
              "list rows count from the length rows");

// The buffer must have room for the whole name and its terminator: snprintf cuts a longer name
// short, and the result is still true. On false the buffer is left as it was.
bool paramName(int32_t row, long i, int input, char *buf, size_t size) {
    if (row < 0 || row >= paramsLen) return false;
    const char *fmt = input ? params[row].inName : params[row].outName;
    // The Banger row is the case without an input name; its inName is null.
    if (!fmt) return false;
    if (params[row].scope == PARAM_MODULE)
        snprintf(buf, size, fmt, i);
    else
        snprintf(buf, size, "%s", fmt);
    return true;
}

namespace {

// `text` is `fmt` with a number of 0 or more, written as "%ld" writes it, in
// place of the "%ld".
bool matchesFormat(const char *text, const char *fmt, long *module) {
    // Only formats of module rows reach this point, and each contains %ld, so hole is not null.
    // For "PlayModule:BeatLen[%ld]" the head is "PlayModule:BeatLen[" and the tail is "]".
    const char *hole = strstr(fmt, "%ld");
    const size_t head = static_cast<size_t>(hole - fmt);
    if (strncmp(text, fmt, head) != 0) return false;
    const char *digits = text + head;
    size_t n = 0;
    while (digits[n] >= '0' && digits[n] <= '9') n++;
    // no sign, no leading zero, and few enough digits for a long
    if (n == 0 || n > 9 || (n > 1 && digits[0] == '0')) return false;
    // Skipping the three characters of %ld leaves the tail, which has to match up to the end of
    // the text: "PlayModule:BeatLen[7]" passes with 7, while "PlayModule:BeatLen[7]x" fails.
    if (strcmp(digits + n, hole + 3) != 0) return false;
    long v = 0;
    // With nine digits at most the value stays at or below 999999999, which fits even where long
    // has 32 bits.
    for (size_t k = 0; k < n; k++) v = v * 10 + (digits[k] - '0');
    *module = v;
    return true;
}

}  // namespace

// Tries the rows in table order and returns at the first match. module is written only on success.
// The index is not compared with the number of modules, so a caller has to check it before using
// it to reach a record.
int32_t paramFind(const char *text, int input, long *module) {
    for (int32_t row = 0; row < paramsLen; row++) {
        const char *fmt = input ? params[row].inName : params[row].outName;
        // Rows without a name in this form are skipped, because the comparisons below cannot take
        // a null pointer.
        if (!fmt) continue;
        if (params[row].scope == PARAM_SOLUTION) {
            if (strcmp(text, fmt) == 0) {
                *module = -1;
                return row;
            }
        } else if (matchesFormat(text, fmt, module)) {
            return row;
        }
    }
    return -1;
}

// Repeats the mask in octaves 0, 1 and 2. For 0x1091 (pitch classes 0, 4 and 7) the notes are 0,
// 4, 7, 12, 16, 19, 24, 28 and 31, which fill 18 entries. A full mask needs 3 * 12 * 2 = 72, the
// size the caller must provide.
int32_t scaleToPairs(int32_t mask, int32_t *pairs) {
    int32_t n = 0;
    for (int32_t o = 0; o < 3; o++) {
        // Bit 12 is left out on purpose of the loop range: the octave note already comes from bit
        // 0 in the next round of o.
        for (int32_t p = 0; p < 12; p++) {
            if (mask >> p & 1) {
                pairs[n++] = 12 * o + p;
                pairs[n++] = SCALE_VELOCITY;
            }
        }
    }
    // Counts single entries, not pairs, so it can serve directly as an atom count.
    return n;
}

namespace {
// The type is tested first, so a float or a symbol ends a scan whatever its value. There is no
// lower limit: negative integers pass.
bool isIntBelow(const t_atom *a, t_atom_long limit) { return atom_gettype(a) == A_LONG && atom_getlong(a) < limit; }
}  // namespace

// Reads back what scaleToPairs wrote: of the notes listed there for 0x1091, 0, 4 and 7 are passed
// over, 12, 16 and 19 set bits 0, 4 and 7, and 24 ends the scan. Velocities are never looked at,
// and a last note without one still counts. No atoms give 0.
int32_t scaleFromPairs(long argc, const t_atom *argv) {
    long pos = 0;
    while (pos < argc && isIntBelow(&argv[pos], 12)) pos += 2;
    uint32_t bits = 0;
    // pos carries on from the first loop. Notes 12..23 become 32..43 after adding 20, and so bits
    // 0..11. A note of 0..11 that follows a higher one is not passed over any more; it sets one of
    // bits 20..31.
    for (; pos < argc && isIntBelow(&argv[pos], 24); pos += 2) {
        // (n - 12) mod 32, kept in unsigned arithmetic for any n
        uint64_t b = (static_cast<uint64_t>(atom_getlong(&argv[pos])) + 20u) & 31u;
        // The unsigned 1 keeps the shift well defined up to bit 31.
        bits |= 1u << b;
    }
    // Bit 12 is cleared before bit 0 is copied into it, because a negative note can have set it:
    // -8 + 20 is 12.
    bits = (bits & ~0x1000u) | (bits & 1u) << 12;
    return static_cast<int32_t>(bits);
}
