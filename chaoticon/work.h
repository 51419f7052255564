// The C++ side of a Chaoticon instance: buffers that one update fills and
// the next reuses, so a parameter change allocates only the list it sends.
#pragma once

#include <vector>

#include "chaoticon.h"
#include "pattern.h"

struct chaoticon_work {
    pattern::Workspace ws;
    std::vector<double> dupX0, dupTrans;  // the duplicate atoms read as numbers
    std::vector<double> values;
};
