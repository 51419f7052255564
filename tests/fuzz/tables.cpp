// What the fuzz targets draw from: every selector of the seven classes plus
// some that none knows, integers and floats at the edges of every range the
// objects convert into, and the symbols their lists name.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <limits>

#include "driver.h"

namespace fuzz {

namespace {

const std::vector<std::string> everySelector = {
    "bang", "int", "float", "list",                                  // the host's own
    "in1", "in2", "in3", "ft4", "ft5", "ft6", "ft9",                 // number inlets, sent by name
    "Generate", "NextGen", "GetSol", "SetSol",                       // commands
    "assist", "anything", "foo", "", "in4", "ft10", "set", "free"};  // known to nobody (assist is host-only)

std::vector<std::string> selectorsFirst(std::vector<std::string> own) {
    for (const auto &s : everySelector)
        if (std::find(own.begin(), own.end(), s) == own.end()) own.push_back(s);
    return own;
}

std::vector<std::string> without(std::vector<std::string> v, const std::string &s) {
    std::erase(v, s);
    return v;
}

// The parameter names of the solution list in both forms, with module
// indices in and beyond the population's twelve.
std::vector<std::string> solutionNames() {
    static const char *params[] = {
        "LockModule[%ld]", "BeatLen[%ld]", "InputType[%ld]", "DataInput[%ld]::ThreshTime",
        "DataInput[%ld]::ScaleSplit", "DataInput[%ld]::StepNoSplit", "PatternGen[%ld]::PatLen",
        "PatternGen[%ld]::SeqLen", "PatternGen[%ld]::SeqStart", "PatternGen[%ld]::NMult",
        "PatternGen[%ld]::Duplicates", "PatternGen[%ld]::X0", "PatternGen[%ld]::KIncrement",
        "PatternGen[%ld]::K", "PatternGen[%ld]::Mult", "PatternGen[%ld]::RythmLen", "PatternGen[%ld]::Rythm",
        "PatternGen[%ld]::DupX0", "PatternGen[%ld]::DupTrans", "NoteTrigger[%ld]::TriggerType",
        "NoteTrigger[%ld]::Retrigger", "NoteTrigger[%ld]::NoteDuration", "NoteTrigger[%ld]::ChordSize",
        "NoteTrigger[%ld]::EnforceTiming", "NoteTrigger[%ld]::EnforcedLen", "NoteTrigger[%ld]::OctaveRange",
        "NoteTrigger[%ld]::StartPoint", "NoteTrigger[%ld]::KeyboardTrans", "EnableModule[%ld]",
        "NoteTrigger[%ld]::SubScale::Scale", "MainScale[%ld]::Scale"};
    std::vector<std::string> names = {"PlayModule::Rating", "TempoPanel::Tempo", "MutationRate", "current",
                                      "PlayModule:Rating", "TempoPanel:Tempo", "PlayModule:PatternGen[0]:K"};
    for (long i : {0L, 1L, 2L, 3L, 4L, 5L, 6L, 7L, 8L, 9L, 10L, 11L, 12L, 1023L})
        for (const char *p : params) {
            char name[128];
            std::snprintf(name, sizeof name, (std::string("PlayModule::") + p).c_str(), i);
            names.push_back(name);
        }
    return names;
}

// The Auditioner reads the output form (one colon, groups closed by "&")
// and sets by either form; the Banger has an output name only.
std::vector<std::string> auditionerNames() {
    std::vector<std::string> names = solutionNames();
    const size_t inputForm = names.size();
    for (size_t k = 0; k < inputForm; k++) {
        std::string single;
        const std::string &name = names[k];
        for (size_t c = 0; c < name.size(); c++) {
            single += name[c];
            if (name[c] == ':' && c + 1 < name.size() && name[c + 1] == ':') c++;
        }
        if (single != name) names.push_back(single);
    }
    for (long i : {0L, 1L, 11L, 12L}) names.push_back("PlayModule:PatternGen[" + std::to_string(i) + "]:Banger");
    names.push_back("&");
    return names;
}

// The Ensemble takes the Auditioner's input-form names as selectors, the
// scales as note lists and each module's Banger.
std::vector<std::string> ensembleNames() {
    std::vector<std::string> names = solutionNames();
    for (long i : {0L, 1L, 5L, 11L, 12L}) {
        const std::string m = "[" + std::to_string(i) + "]";
        names.push_back("PlayModule::PatternGen" + m + "::Banger");
        names.push_back("PlayModule::MainScale" + m + "::Notes");
        names.push_back("PlayModule::NoteTrigger" + m + "::SubScale::Notes");
    }
    return names;
}

std::vector<ClassInfo> makeClasses() {
    std::vector<std::string> noSymbols = {"list", "&"};
    return {
        {"Chaoticon", selectorsFirst({"bang", "int", "float", "list", "ft9", "ft6", "ft5", "ft4", "in3", "in2", "in1"}),
         noSymbols},
        {"Tonefold", selectorsFirst({"list", "int"}), noSymbols},
        {"Keyledger", selectorsFirst({"list", "int", "bang"}), noSymbols},
        {"Modeshelf", selectorsFirst({"bang", "int"}), noSymbols},
        {"Pitchwarden", selectorsFirst({"list", "int", "bang"}), noSymbols},
        // a Generate would replace the prepared population by a costly one
        {"Evolvarium", without(selectorsFirst({"NextGen", "SetSol", "GetSol"}), "Generate"), solutionNames(),
         "EvolvariumBred"},
        {"Evolvarium", selectorsFirst({"Generate", "NextGen", "GetSol", "SetSol"}), solutionNames()},
        {"Auditioner", selectorsFirst({"list", "load", "int", "set", "rate"}), auditionerNames()},
        {"Ensemble", selectorsFirst({"bang", "list", "int", "float", "panic"}), ensembleNames()},
    };
}

}  // namespace

const ClassInfo *classNamed(const std::string &name) {
    static const std::vector<ClassInfo> classes = makeClasses();
    for (const auto &c : classes)
        if (c.target == name) return &c;
    return nullptr;
}

const std::vector<t_atom_long> &intTable() {
    using L = std::numeric_limits<t_atom_long>;
    static const std::vector<t_atom_long> table = {
        0, 1, -1, 2, -2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16, 17, 23, 24, 31, 32, 33, 36, 40, 48,
        49, 50, 51, 60, 62, 63, 64, 72, 100, 119, 120, 127, 128, 129, 255, 256, 999, 1000, 1023, 1024,
        2047, 2048, 4095, 4096, 4097, 32767, 32768, 65535, 65536, 1000000, 2000000000,
        INT32_MAX, INT32_MIN, int64_t{INT32_MAX} + 1, int64_t{INT32_MIN} - 1, UINT32_MAX, int64_t{1} << 53,
        L::max(), L::min(), L::max() - 1, L::min() + 1, -1000000, -2000000000};
    return table;
}

const std::vector<double> &floatTable() {
    using D = std::numeric_limits<double>;
    static const std::vector<double> table = {
        0.0, -0.0, 0.5, 1.0, -1.0, 2.0, 3.0, 3.5, 3.75, 3.999999, 4.0, 4.5, 0.01, 0.001953125, 1e-15, 0.999999,
        10.0, 12.0, 60.0, 100.0, 127.0, 0.25, -0.5, 1.5,
        D::quiet_NaN(), -D::quiet_NaN(), D::infinity(), -D::infinity(), D::max(), -D::max(), D::min(),
        D::denorm_min(), -D::denorm_min(), D::epsilon(), 1e300, -1e300, 1e-300,
        2147483647.0, 2147483648.0, -2147483648.0, -2147483649.0, 4294967296.0,
        9.2233720368547758e18, -9.2233720368547758e18, 1e19, FLT_MAX, 3.5e38, 1e39, FLT_MIN, 1e-46};
    return table;
}

const std::vector<std::string> &commonSymbols() {
    static const std::vector<std::string> table = {
        "current", "PlayModule::Rating", "&", "MutationRate", "TempoPanel::Tempo", "list", "", "-1", "nan",
        "bang", "int", "PlayModule:Rating", "foo", "0", "1.0.0", "-", "inf"};
    return table;
}

}  // namespace fuzz
