// What the studio sends the Evolvarium for the listener's ratings. Its
// selection is a roulette: a candidate is drawn in proportion to its rating,
// so ratings of 4 and 5 give the favourite hardly more children than the
// rest. Before breeding, a generation's ratings above 0 are turned into
// weights that carry the listener's order:
// - stretched: the lowest of them to 1, the highest to 5, the rest between;
// - ranked: the favourite 5, each next place half the one before (equal
//   ratings share their places), so the best few parent most children;
// - ranked, keepers first: the same, a kept candidate ahead of those rated
//   as it is (the listener's favourite among equals).
// A rating of 0 stays 0, "never breed from it"; as given: the ratings
// untouched.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "taste.h"

namespace studio {

enum class Selection { AsGiven, Stretched, Ranked, RankedKeepersFirst };

// `kept` (optional, one per rating): the candidates the listener keeps.
std::vector<double> selectionWeights(const std::vector<double> &ratings, Selection how = Selection::Stretched,
                                     const std::vector<bool> &kept = {});

// "as given", "stretched", "ranked", "ranked, keepers first", as the session
// file names them.
const char *selectionName(Selection how);
// The selection a session names; false for a name that is none of them.
bool selectionFromName(const std::string &name, Selection *how);

// The order to hear a generation's candidates in: the one expected to be
// liked best first (`liked`, as expectedLiking gives it), then each next one
// the candidate that is liked well and sounds least like those before it
// (its measures, each scaled by the generation's spread; a deviation apart
// counts as much as a unit of liking). Before the model predicts, the most
// varied first few: a listener who rates only those still hears the
// generation's range.
std::vector<int> listeningOrder(const std::vector<Features> &features, const std::vector<std::optional<double>> &liked);

}  // namespace studio
