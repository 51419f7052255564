// Turns fuzzer bytes into a sequence of messages for one object and
// delivers them through the host, as a patch would. The byte format is
// total: every input decodes to something, and missing bytes read as 0.
//
//   input   := step*
//   step    := op:u8 ...            op % 8 chooses:
//     0..4  message  inlet:u8 selector:u8 count:u8 atom*
//     5     repeat   times:u8                              (the previous message again)
//     6     long     inlet:u8 selector:u8 count:u16 k:u8 atom*  (k % 8 + 1 atoms, cycled)
//     7     control  what:u8 index:u8    (assist in / assist out / free and recreate)
//   atom    := tag:u8 ...           tag % 8 chooses:
//     0 integer from the table of extremes (u8)   1 small integer (i8)
//     2 raw 64-bit integer (8 bytes)              3 float from the table of extremes (u8)
//     4 raw double (8 bytes)                      5 small float, i8 / 4
//     6 common symbol (u8)                        7 the class's own symbol (u16)
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "atoms.h"

namespace fuzz {

struct ClassInfo {
    std::string name;
    std::vector<std::string> selectors;  // its own first, then every other one known
    std::vector<std::string> symbols;    // symbols its messages name
    // The name it is looked up by: the class's, or for a target that starts
    // from a prepared state the class's and the state's ("EvolvariumBred").
    std::string target = name;
};

// The classes fuzzed; null for an unknown name.
const ClassInfo *classNamed(const std::string &name);

const std::vector<t_atom_long> &intTable();
const std::vector<double> &floatTable();
const std::vector<std::string> &commonSymbols();

enum class StepKind { Message, Repeat, Long, AssistIn, AssistOut, Recreate };

struct Step {
    StepKind kind = StepKind::Message;
    long inlet = 0;
    std::string selector;
    host::Atoms atoms;  // for Long: the atoms that are cycled
    long count = 0;     // Long: atoms sent; Repeat: times; Assist: port index
};

// Decodes the whole input for an object with `inlets` inlets and `outlets`
// outlets.
std::vector<Step> decode(const ClassInfo &cls, long inlets, long outlets, const uint8_t *data, size_t size);

// The inverse, for writing seeds from readable scripts: one step a line,
//   INLET SELECTOR ATOM...        a message (script token rules for atoms)
//   repeat N | long INLET SELECTOR COUNT ATOM... | assist in N | assist out N | recreate
// Throws std::runtime_error on a line it cannot encode.
std::vector<uint8_t> encode(const ClassInfo &cls, const std::string &script);

// Runs the input on a fresh instance of the class in a patch whose plug-ins
// come from pluginDir. With FUZZ_TRACE set, each step is printed to standard
// error as a patchrun statement first.
void run(const ClassInfo &cls, const std::string &pluginDir, const uint8_t *data, size_t size);

// The same on an Evolvarium that already holds a bred population of ten
// small solutions, made once per process and restored before every input,
// so that each input reaches the list reader, the breeding and its refusals
// without paying for a Generate. "Recreate" restores the population instead.
void runBred(const ClassInfo &cls, const std::string &pluginDir, const uint8_t *data, size_t size);

}  // namespace fuzz
