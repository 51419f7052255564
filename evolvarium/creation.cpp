// Random creation of a population: the current solution's switches are kept,
// the input routing of the active modules is drawn without cycles, and every
// module is filled by randomModVar.
#include <cstdlib>

#include "creation.h"
#include "draws.h"
#include "list_format.h"

namespace {

// Failed routing checks before every module is rerouted to an earlier one.
constexpr int32_t ROUTING_MAX_FAILURES = 100;

int32_t *keptArray(int32_t n) { return static_cast<int32_t *>(calloc(static_cast<size_t>(n > 0 ? n : 1), sizeof(int32_t))); }

// Input types of the active modules that the current solution does not fix:
// the first takes its own input, each later one its own or an earlier
// active module's.
void drawRouting(t_solution *sol, const int32_t *active, int32_t activeLen, const int32_t *keptInputType,
                 int32_t keptLen) {
    for (int32_t a = 0; a < activeLen; a++) {
        int32_t m = active[a];
        if (m < keptLen && keptInputType[m] != 0) continue;
        if (a == 0 || randInt(2) != 0)
            sol->vars[m].inputType = 1;
        else
            sol->vars[m].inputType = active[randInt(a)] + 2;
    }
}

// Every module its own input or an earlier module's by index: no cycle.
void routeForward(t_solution *sol, int32_t numModules) {
    for (int32_t i = 0; i < numModules; i++)
        sol->vars[i].inputType = i == 0 || randInt(2) != 0 ? 1 : randInt(i) + 2;
}

}  // namespace

void newGen(t_solution **sols, int32_t *solsLen, int32_t popSize, int32_t numModules, long argc,
            const t_atom *argv) {
    int32_t current = 0;
    if (findCurrent(argc, argv, &current)) object_post(nullptr, "current solIdx %ld", static_cast<long>(current));
    if (current < 0 || current >= *solsLen) current = 0;

    int32_t keptLen = 0;
    int32_t *keptEnable = nullptr, *keptTriggerType = nullptr, *keptInputType = nullptr;
    if (*solsLen >= 1) {
        const t_solution *cur = &(*sols)[current];
        keptLen = cur->varsLen;
        keptEnable = keptArray(keptLen);
        keptTriggerType = keptArray(keptLen);
        keptInputType = keptArray(keptLen);
        for (int32_t i = 0; i < keptLen; i++) {
            keptEnable[i] = cur->vars[i].enableModule;
            keptTriggerType[i] = cur->vars[i].triggerType;
            keptInputType[i] = cur->vars[i].inputType;
        }
    }

    freeSols(sols, solsLen);
    if (popSize < 0) popSize = 0;
    *solsLen = popSize;
    *sols = popSize > 0 ? static_cast<t_solution *>(calloc(static_cast<size_t>(popSize), sizeof(t_solution))) : nullptr;
    for (int32_t s = 0; s < popSize; s++)
        randomSol(&(*sols)[s], numModules, keptEnable, keptTriggerType, keptInputType, keptLen);

    free(keptEnable);
    free(keptTriggerType);
    free(keptInputType);
}

void randomSol(t_solution *sol, int32_t numModules, const int32_t *keptEnable, const int32_t *keptTriggerType,
               const int32_t *keptInputType, int32_t keptLen) {
    if (numModules < 0) numModules = 0;
    randScale(&sol->mainScale, &sol->mainScaleIdx, &sol->mainScaleShift, 1);
    sol->tempo = 4;
    sol->varsLen = numModules;
    sol->vars = numModules > 0 ? static_cast<t_modvar *>(calloc(static_cast<size_t>(numModules), sizeof(t_modvar))) : nullptr;

    for (int32_t i = 0; i < keptLen && i < numModules; i++) {
        t_modvar *m = &sol->vars[i];
        m->enableModule = keptEnable[i];
        if (m->enableModule != 0) {
            m->triggerType = keptTriggerType[i];
            if (keptInputType[i] != 0) m->inputType = keptInputType[i];
        }
    }

    int32_t active[NUM_MODULES];
    int32_t activeLen = 0;
    getActiveMods(sol, active, &activeLen);
    drawRouting(sol, active, activeLen, keptInputType, keptLen);

    // kept input types never change, so a cycle among them survives every
    // redraw; after the last failure the whole routing is laid forward
    if (keptLen > 0) {
        for (int32_t failures = 1; !inputChainsOk(sol, sol->varsLen); failures++) {
            if (failures < ROUTING_MAX_FAILURES) {
                drawRouting(sol, active, activeLen, keptInputType, keptLen);
            } else {
                routeForward(sol, numModules);
                break;
            }
        }
    }

    for (int32_t i = 0; i < numModules; i++) {
        t_modvar *m = &sol->vars[i];
        if (i < keptLen && m->enableModule != 0)
            m->triggerType = keptTriggerType[i];
        else if (m->inputType == 1)
            m->triggerType = randUnit() < 0.6 ? 0 : 1 + randInt(2);
        else
            m->triggerType = randInt(3);
    }

    for (int32_t i = 0; i < numModules; i++)
        randomModVar(&sol->vars[i], sol->mainScale, sol->mainScaleIdx, sol->mainScaleShift);
}
