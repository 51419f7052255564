// The C++ side of a Chaoticon instance: buffers that one update fills and
// the next reuses, so a parameter change allocates only the list it sends.
#pragma once

#include <vector>

#include "chaoticon.h"
#include "pattern.h"

extern t_symbol *chaoticon_sym_list;

struct chaoticon_work {
    pattern::Workspace ws;
    std::vector<double> dupX0, dupTrans;  // the duplicate atoms read as numbers
    std::vector<double> values;
};

// The instance's parameters as the pattern code reads them; the duplicate
// atoms are read with atom_getfloat into the work buffers.
pattern::View chaoticon_view(t_chaoticon *x);
