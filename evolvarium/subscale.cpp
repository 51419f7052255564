/*
 * Posts the mask, searches the catalogue, then reads both results back through the pointers, so
 * neither may be null.
 */
#include "subscale.h"

#include "ext.h"
#include "scales.h"

void findScaleAndPost(int32_t mask, int32_t *idx, int32_t *shift) {
    object_post(nullptr, "Scale %ld", static_cast<long>(mask));
    findScale(&scaleCatalogue, mask, idx, shift);
    object_post(nullptr, "Idx %ld", static_cast<long>(*idx));
    object_post(nullptr, "Shift %ld", static_cast<long>(*shift));
}
