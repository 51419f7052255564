// Scale lists as Modeshelf lays them out (a header 0, then the notes over
// ten octaves), and small conversions for the tonefold tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "atoms.h"

namespace tftest {

using Ints = std::vector<int64_t>;

// Header 0, then every note o * 12 + p for octaves 0 ... 9 whose pitch
// class p is in the mask.
inline Ints scaleList(uint32_t mask) {
    Ints list{0};
    for (int64_t o = 0; o < 10; ++o)
        for (int64_t p = 0; p < 12; ++p)
            if (mask & (1u << p)) list.push_back(o * 12 + p);
    return list;
}

inline const Ints kMajor = scaleList(0xAB5);      // 0 2 4 5 7 9 11: 71 atoms
inline const Ints kTriad = scaleList(0x091);      // 0 4 7: 31 atoms
inline const Ints kChromatic = scaleList(0xFFF);  // 121 atoms

inline host::Atoms toAtoms(const Ints &v) {
    host::Atoms a;
    for (int64_t n : v) a.push_back(host::makeLong(n));
    return a;
}

}  // namespace tftest
