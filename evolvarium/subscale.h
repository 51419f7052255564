// A scale looked up in the Evolvarium's catalogue, with the console lines
// the Evolvarium prints for it: "Scale %ld" (the mask as given), then
// "Idx %ld" and "Shift %ld" of the first fit (-1 and -1 when none fits).
#pragma once

#include <cstdint>

void findScaleAndPost(int32_t mask, int32_t *idx, int32_t *shift);
