// Copying, releasing and inspecting solutions and module records.
#include "records.h"

#include <cstdlib>
#include <cstring>

namespace {

// A zero-filled copy of n entries; null when there is nothing to copy.
template <typename T>
T *dupArray(const T *src, int32_t n) {
    if (n <= 0) return nullptr;
    T *dst = static_cast<T *>(calloc(static_cast<size_t>(n), sizeof(T)));
    if (src) memcpy(dst, src, static_cast<size_t>(n) * sizeof(T));
    return dst;
}

// The fields are copied whole; the buffers are then made the copy's own.
void deepCopyModVar(const t_modvar *src, t_modvar *dst) {
    *dst = *src;
    dst->rythm = dupArray(src->rythm, src->rythmLen);
    dst->dupX0 = dupArray(src->dupX0, src->duplicates);
    dst->dupTrans = dupArray(src->dupTrans, src->duplicates);
}

}  // namespace

void freeModVar(t_modvar *m) {
    free(m->rythm);
    free(m->dupX0);
    free(m->dupTrans);
    m->rythm = nullptr;
    m->dupX0 = nullptr;
    m->dupTrans = nullptr;
}

void freeSol(t_solution *sol) {
    if (!sol->vars) return;
    for (int32_t j = 0; j < sol->varsLen; j++) freeModVar(&sol->vars[j]);
    free(sol->vars);
    sol->vars = nullptr;
}

void copySol(const t_solution *src, t_solution *dst) {
    *dst = *src;
    dst->vars = nullptr;
    if (src->varsLen <= 0) return;
    dst->vars = static_cast<t_modvar *>(calloc(static_cast<size_t>(src->varsLen), sizeof(t_modvar)));
    for (int32_t j = 0; j < src->varsLen; j++) deepCopyModVar(&src->vars[j], &dst->vars[j]);
}

void freeSols(t_solution **sols, int32_t *solsLen) {
    object_post(nullptr, "Free Sols %ld", static_cast<long>(*solsLen));
    for (int32_t i = 0; i < *solsLen; i++) {
        t_solution *sol = &(*sols)[i];
        object_post(nullptr, "Free Sols %ld", static_cast<long>(i));
        // the lines name every module before it goes
        for (int32_t j = 0; j < sol->varsLen; j++) object_post(nullptr, "Free Vars %ld", static_cast<long>(j));
        freeSol(sol);
    }
    free(*sols);
    *sols = nullptr;
    *solsLen = 0;
}

void getActiveMods(const t_solution *sol, int32_t *activeModIndexes, int32_t *activeModsLen) {
    *activeModsLen = 0;
    for (int32_t i = 0; i < sol->varsLen && i < NUM_MODULES; i++) {
        if (sol->vars[i].enableModule != 0) activeModIndexes[(*activeModsLen)++] = i;
    }
}

int32_t sourceModule(int32_t i, int32_t inputType) {
    if (inputType < 2) return -1;  // the module takes its own input
    // the eleven values 2..12 name the other modules in order, skipping i
    int32_t s = (inputType - 2) % 11;
    return s >= i ? s + 1 : s;
}

int32_t inputChainsOk(const t_solution *sol, int32_t n) {
    if (n > sol->varsLen) n = sol->varsLen;
    for (int32_t i = 0; i < n; i++) {
        int32_t s = sourceModule(i, sol->vars[i].inputType);
        int32_t steps = 0;
        // a source beyond the modules held ends the chain
        while (s >= 0 && s < n) {
            if (steps > 15) return 0;
            s = sourceModule(s, sol->vars[s].inputType);
            steps++;
        }
    }
    return 1;
}
