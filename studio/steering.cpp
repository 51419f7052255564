#include "steering.h"

#include <algorithm>
#include <cmath>

namespace studio {

namespace {

std::vector<double> stretched(const std::vector<double> &ratings) {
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

std::vector<double> ranked(const std::vector<double> &ratings) {
    std::vector<double> out(ratings.size(), 0);
    for (size_t i = 0; i < ratings.size(); ++i) {
        if (!(ratings[i] > 0)) continue;
        // places above this one, and the places it shares with equal ratings
        double above = 0, equal = 0;
        for (double r : ratings) {
            above += r > ratings[i];
            equal += r == ratings[i];
        }
        const double place = above + (equal - 1) / 2;
        out[i] = 5 * std::pow(0.5, place);
    }
    return out;
}

}  // namespace

std::vector<double> selectionWeights(const std::vector<double> &ratings, Selection how) {
    switch (how) {
    case Selection::Stretched: return stretched(ratings);
    case Selection::Ranked: return ranked(ratings);
    case Selection::AsGiven: break;
    }
    return ratings;
}

const char *selectionName(Selection how) {
    switch (how) {
    case Selection::Stretched: return "stretched";
    case Selection::Ranked: return "ranked";
    case Selection::AsGiven: break;
    }
    return "as given";
}

bool selectionFromName(const std::string &name, Selection *how) {
    for (Selection s : {Selection::AsGiven, Selection::Stretched, Selection::Ranked})
        if (name == selectionName(s)) {
            *how = s;
            return true;
        }
    return false;
}

}  // namespace studio
