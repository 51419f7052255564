// The built-in demo patch, compiled in from examples/demo.patch.
#pragma once

#include <cstdint>
#include <string>

namespace runner {

// The seed the demo runs with unless --seed is given, so two runs print
// the same thing.
inline constexpr int64_t kDemoSeed = 2026;

const std::string &demoScript();

}  // namespace runner
