#include "steering.h"

#include <algorithm>

namespace studio {

std::vector<double> selectionWeights(const std::vector<double> &ratings) {
    double lo = 0, hi = 0;
    for (double r : ratings)
        if (r > 0) {
            lo = lo == 0 ? r : std::min(lo, r);
            hi = std::max(hi, r);
        }
    std::vector<double> out;
    out.reserve(ratings.size());
    for (double r : ratings) {
        if (!(r > 0))
            out.push_back(0);
        else if (hi == lo)
            out.push_back(5);  // all liked alike: an even draw among them
        else
            out.push_back(1 + 4 * (r - lo) / (hi - lo));
    }
    return out;
}

}  // namespace studio
