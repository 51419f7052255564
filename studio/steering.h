// What the studio sends the Evolvarium for the listener's ratings. Its
// selection is a roulette: a candidate is drawn in proportion to its rating,
// so ratings of 4 and 5 give the favourite hardly more children than the
// rest. Before breeding, a generation's ratings above 0 are stretched over
// 1 ... 5, the lowest of them to 1 and the highest to 5: the listener's order
// is what selection hears. A rating of 0 stays 0, "never breed from it".
#pragma once

#include <vector>

namespace studio {

std::vector<double> selectionWeights(const std::vector<double> &ratings);

}  // namespace studio
