/*
 * Turns a listener's ratings into breeding weights and picks the order in which to play a
 * generation. selectionWeights chooses between the two weighting helpers, while the two name
 * functions translate a Selection to and from its text. listeningOrder stands apart and works from
 * measured features and expected liking. Nothing here keeps state between calls.
 */
#include "steering.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace studio {

namespace {

// The lowest and highest positive ratings become the ends of a line from 1 to 5. Ratings 0, 2, 3,
// 5 give lo 2 and hi 5, hence weights 0, 1, 2.33, 5. A lo of 0 means none found yet, which no
// positive rating can be mistaken for.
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

// Ratings 5, 4, 4, 0 without keepers put the two 4s at place 1 + (2 - 1) / 2 = 1.5, giving 5,
// 1.77, 1.77, 0. If the first 4 is kept, they take places 1 and 2 and weigh 2.5 and 1.25.
std::vector<double> ranked(const std::vector<double> &ratings, const std::vector<bool> &kept) {
    // a place is a rating, then whether it was kept
    const auto key = [&](size_t i) { return std::pair{ratings[i], i < kept.size() && kept[i]}; };
    std::vector<double> out(ratings.size(), 0);
    for (size_t i = 0; i < ratings.size(); ++i) {
        if (!(ratings[i] > 0)) continue;
        // places above this one, and the places it shares with equals
        double above = 0, equal = 0;
        for (size_t j = 0; j < ratings.size(); ++j) {
            above += key(j) > key(i);
            equal += key(j) == key(i);
        }
        const double place = above + (equal - 1) / 2;
        out[i] = 5 * std::pow(0.5, place);
    }
    return out;
}

}  // namespace

std::vector<double> selectionWeights(const std::vector<double> &ratings, Selection how, const std::vector<bool> &kept) {
    switch (how) {
    case Selection::Stretched: return stretched(ratings);
    case Selection::Ranked: return ranked(ratings, {});
    case Selection::RankedKeepersFirst: return ranked(ratings, kept);
    case Selection::AsGiven: break;
    }
    return ratings;
}

const char *selectionName(Selection how) {
    switch (how) {
    case Selection::Stretched: return "stretched";
    case Selection::Ranked: return "ranked";
    case Selection::RankedKeepersFirst: return "ranked, keepers first";
    case Selection::AsGiven: break;
    }
    return "as given";
}

// An unknown name leaves `*how` as it was, so a caller may set a default first.
bool selectionFromName(const std::string &name, Selection *how) {
    for (Selection s : {Selection::AsGiven, Selection::Stretched, Selection::Ranked, Selection::RankedKeepersFirst})
        if (name == selectionName(s)) {
            *how = s;
            return true;
        }
    return false;
}

std::vector<int> listeningOrder(const std::vector<Features> &features, const std::vector<std::optional<double>> &liked) {
    const size_t n = std::min(features.size(), liked.size());
    // each measure in deviations from the generation's mean
    std::vector<std::array<double, Features::kCount>> z(n);
    for (int k = 0; k < Features::kCount; ++k) {
        double mean = 0, sq = 0;
        for (size_t i = 0; i < n; ++i) mean += features[i].v[k];
        mean /= std::max<size_t>(n, 1);
        for (size_t i = 0; i < n; ++i) sq += (features[i].v[k] - mean) * (features[i].v[k] - mean);
        const double sd = std::sqrt(sq / std::max<size_t>(n, 1));
        // A measure that is the same for the whole generation has no spread; it counts as 0
        // instead of dividing by zero.
        for (size_t i = 0; i < n; ++i) z[i][k] = sd > 0 ? (features[i].v[k] - mean) / sd : 0;
    }
    // The root of the mean squared difference: two candidates one deviation apart in each measure
    // are at distance 1, however many measures there are.
    const auto distance = [&](size_t a, size_t b) {
        double d = 0;
        for (int k = 0; k < Features::kCount; ++k) d += (z[a][k] - z[b][k]) * (z[a][k] - z[b][k]);
        return std::sqrt(d / Features::kCount);
    };
    std::vector<int> order;
    std::vector<bool> taken(n, false);
    std::vector<double> nearest(n, HUGE_VAL);
    for (size_t step = 0; step < n; ++step) {
        // the first one left, unless another scores better (a score that is
        // not a number never does)
        size_t pick = static_cast<size_t>(std::find(taken.begin(), taken.end(), false) - taken.begin());
        double best = -HUGE_VAL;
        for (size_t i = 0; i < n; ++i) {
            if (taken[i]) continue;
            // The first pick goes by liking alone. After it, the distance to the nearest candidate
            // already picked is added, capped at 3 so that one outlier cannot outweigh liking
            // without limit. A missing liking counts as 0, and a tie goes to the lower index.
            const double score = liked[i].value_or(0) + (order.empty() ? 0 : std::min(nearest[i], 3.0));
            if (score > best) {
                best = score;
                pick = i;
            }
        }
        taken[pick] = true;
        order.push_back(static_cast<int>(pick));
        for (size_t i = 0; i < n; ++i) nearest[i] = std::min(nearest[i], distance(i, pick));
    }
    return order;
}

}  // namespace studio
