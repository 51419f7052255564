// The Chaoticon box "c" in a patch of its own: the shared fixture.
#pragma once

#include "../support/patch_fixture.h"
#include "chaoticon.h"

using ChaoticonPatch = testing_support::BoxTest<t_chaoticon, "Chaoticon", "c">;
