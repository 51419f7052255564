// The parameters of a solution as the solution list carries them: one row
// per group, in the order "GetSol" writes them, with both forms of the name,
// the kind and count of the values and the record field that holds them.
// The Evolvarium's list reader and writer and the Auditioner both work from
// this one table, so the two can never disagree on a name or a value type.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ext.h"

typedef enum _paramkind {
    PARAM_INT,     // one integer
    PARAM_LENGTH,  // one integer that is the length of list rows
    PARAM_FLOAT,   // one float
    PARAM_LIST,    // as many values as the row `countRow` says
    PARAM_SCALE,   // note/velocity pairs of a scale mask
    PARAM_BANG,    // output form only: the integer 1, a cue to recompute
} e_paramkind;

typedef enum _paramscope {
    PARAM_SOLUTION,  // one per solution; the field is in t_solution
    PARAM_MODULE,    // one per module; names carry [%ld], the field is in t_modvar
} e_paramscope;

typedef struct _param {
    const char *outName;  // output form, parts joined by ":"
    const char *inName;   // input form, parts joined by "::"; null when "SetSol" reads none
    e_paramkind kind;
    e_paramscope scope;
    long outType;         // A_LONG or A_FLOAT: each value as "GetSol" writes it
    long inType;          // each value as "SetSol" reads it
    int32_t countRow;     // PARAM_LIST: the row that holds the list's length; else -1
    size_t field;         // offset of the value, list pointer or scale mask
    size_t idxField;      // PARAM_SCALE: the catalogue index and shift that go with the mask
    size_t shiftField;
} t_param;

extern const t_param params[];
extern const int32_t paramsLen;

// The rows of the two solution-wide parameters, which come first.
#define PARAM_ROW_RATING 0
#define PARAM_ROW_TEMPO 1

// Scales are written as note/velocity pairs over three octaves; the reader
// takes the middle one.
#define SCALE_PAIR_ATOMS 72
#define SCALE_VELOCITY 100

// Lengths read from a list (RythmLen, Duplicates) are taken at most as this.
#define MAX_LIST_LEN 4096

// The name of row `row` in the output (`input` 0) or input form, with module
// index i where the row has one; returns false when the form has no name.
bool paramName(int32_t row, long i, int input, char *buf, size_t size);

// The row whose output-form (`input` 0) or input-form name `text` is, and its
// module index (-1 for solution rows); -1 when it names no parameter. The
// index must be written as "%ld" writes a number of 0 or more.
int32_t paramFind(const char *text, int input, long *module);

// The pairs of the output form for a mask, at most SCALE_PAIR_ATOMS entries;
// returns how many.
int32_t scaleToPairs(int32_t mask, int32_t *pairs);

// The mask that "SetSol" reads from the atoms after a scale name: whole pairs
// of notes below 12 are passed over, then notes 12..23 set bits 0..11 until a
// note that is not an integer below 24; bit 12 copies bit 0.
int32_t scaleFromPairs(long argc, const t_atom *argv);
