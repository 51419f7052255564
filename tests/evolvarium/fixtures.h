// Small builders for Evolvarium tests: module records with owned buffers,
// solutions, atom lists as text.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "atoms.h"
#include "ext.h"
#include "records.h"

namespace evo_test {

template <typename T>
inline T *owned(const std::vector<T> &v) {
    if (v.empty()) return nullptr;
    T *p = static_cast<T *>(calloc(v.size(), sizeof(T)));
    for (size_t i = 0; i < v.size(); i++) p[i] = v[i];
    return p;
}

inline void setRythm(t_modvar &m, const std::vector<int32_t> &r) {
    free(m.rythm);
    m.rythmLen = static_cast<int32_t>(r.size());
    m.rythm = owned(r);
}

inline void setDups(t_modvar &m, const std::vector<double> &x0, const std::vector<double> &trans) {
    free(m.dupX0);
    free(m.dupTrans);
    m.duplicates = static_cast<int32_t>(x0.size());
    m.dupX0 = owned(x0);
    m.dupTrans = owned(trans);
}

// A zero-filled solution of n modules, released by the destructor.
struct Sol {
    t_solution s{};
    explicit Sol(int32_t n = 0) {
        s.varsLen = n;
        s.vars = n > 0 ? static_cast<t_modvar *>(calloc(static_cast<size_t>(n), sizeof(t_modvar))) : nullptr;
    }
    ~Sol() {
        for (int32_t i = 0; i < s.varsLen; i++) {
            free(s.vars[i].rythm);
            free(s.vars[i].dupX0);
            free(s.vars[i].dupTrans);
        }
        free(s.vars);
    }
    Sol(const Sol &) = delete;
    Sol &operator=(const Sol &) = delete;
    t_modvar &operator[](int32_t i) { return s.vars[i]; }
};

// "post <prefix><integer>", the form of the catalogue-match lines.
inline bool isPostedNumber(const std::string &line, const std::string &prefix) {
    const std::string head = "post " + prefix;
    if (line.rfind(head, 0) != 0) return false;
    size_t i = head.size();
    if (i < line.size() && line[i] == '-') i++;
    if (i == line.size()) return false;
    for (; i < line.size(); i++)
        if (line[i] < '0' || line[i] > '9') return false;
    return true;
}

// The lines that depend on the draws: catalogue matches of sub scales and
// the constrained-draw messages.
inline bool isDrawnLine(const std::string &line) {
    return isPostedNumber(line, "Scale ") || isPostedNumber(line, "Idx ") || isPostedNumber(line, "Shift ") ||
           line == "post K INC ERROR" || line == "post RYTHM LENGTH ERROR";
}

inline std::string text(t_atomarray *arr) {
    long ac = 0;
    t_atom *av = nullptr;
    atomarray_getatoms(arr, &ac, &av);
    return host::formatAtoms(ac, av);
}

// The output form turned into the input form as the patch sends it back:
// names with two colons, and the whole-number DupTrans values as integers.
inline host::Atoms inputForm(long ac, const t_atom *av) {
    host::Atoms out;
    bool inDupTrans = false;
    for (long j = 0; j < ac; j++) {
        t_atom a = av[j];
        if (atom_gettype(&a) == A_SYM) {
            std::string name = atom_getsym(&a)->s_name;
            inDupTrans = name.find(":DupTrans") != std::string::npos;
            if (name.rfind("PlayModule:", 0) == 0 || name.rfind("TempoPanel:", 0) == 0) {
                std::string twice;
                for (char c : name) twice += c == ':' ? std::string("::") : std::string(1, c);
                a = host::makeSym(twice);
            }
        } else if (inDupTrans && atom_gettype(&a) == A_FLOAT) {
            a = host::makeLong(static_cast<t_atom_long>(atom_getfloat(&a)));
        }
        out.push_back(a);
    }
    return out;
}

// Every field that the solution list carries.
inline void expectSameListedFields(const t_modvar &a, const t_modvar &b, int32_t i) {
#define EVO_SAME(f) EXPECT_EQ(a.f, b.f) << "module " << i << " " #f
    EVO_SAME(lockModule); EVO_SAME(beatLen); EVO_SAME(inputType); EVO_SAME(threshTime);
    EVO_SAME(scaleSplit); EVO_SAME(stepNoSplit); EVO_SAME(patLen); EVO_SAME(seqLen);
    EVO_SAME(seqStart); EVO_SAME(nMult); EVO_SAME(duplicates); EVO_SAME(x0);
    EVO_SAME(kIncrement); EVO_SAME(k); EVO_SAME(mult); EVO_SAME(rythmLen);
    EVO_SAME(triggerType); EVO_SAME(retrigger); EVO_SAME(noteDuration); EVO_SAME(chordSize);
    EVO_SAME(enforceTiming); EVO_SAME(enforcedLen); EVO_SAME(octaveRange); EVO_SAME(startPoint);
    EVO_SAME(keyboardTrans); EVO_SAME(enableModule);
    // bit 12 is not written: it comes back as a copy of bit 0
    EXPECT_EQ(a.subScale & 0x1FFF, b.subScale & 0x1FFF) << "module " << i << " subScale";
    EXPECT_EQ(a.mainScale & 0x1FFF, b.mainScale & 0x1FFF) << "module " << i << " mainScale";
#undef EVO_SAME
    for (int32_t j = 0; j < a.rythmLen && j < b.rythmLen; j++) EXPECT_EQ(a.rythm[j], b.rythm[j]) << i << " rythm " << j;
    for (int32_t j = 0; j < a.duplicates && j < b.duplicates; j++) {
        EXPECT_EQ(a.dupX0[j], b.dupX0[j]) << i << " dupX0 " << j;
        EXPECT_EQ(a.dupTrans[j], b.dupTrans[j]) << i << " dupTrans " << j;
    }
}

}  // namespace evo_test
