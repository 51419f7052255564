// Breeding: the scans of the message, the mating pool and the children.
#include "nextgen.h"

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdlib>

#include "draws.h"
#include "list_format.h"
#include "mutation.h"

namespace {

// Releases children that never became the population, without the console
// lines of freeSols: they were never anyone's solutions.
void discardChildren(t_solution *children, int32_t n) {
    for (int32_t l = 0; l < n; l++) freeSol(&children[l]);
    free(children);
}

}  // namespace

double readMutRate(long argc, const t_atom *argv) {
    double rate = 0.05;
    t_symbol *name = gensym("MutationRate");
    // every pair is taken in turn, so the last one counts
    for (long j = 0; j + 1 < argc; j++) {
        if (atom_gettype(&argv[j]) == A_SYM && atom_getsym(&argv[j]) == name && atom_gettype(&argv[j + 1]) == A_FLOAT) {
            rate = atom_getfloat(&argv[j + 1]);
            object_post(nullptr, "mutRate %f", rate);
        }
    }
    return rate;
}

int32_t *buildMatPool(const t_solution *sols, int32_t solsLen, int32_t popSize, int32_t current) {
    const int32_t entries = 2 * (popSize > 0 ? popSize : 0);
    int32_t *pool = static_cast<int32_t *>(calloc(static_cast<size_t>(entries > 0 ? entries : 1), sizeof(int32_t)));
    // +inf weighs as the largest rating; NaN and -inf keep the sum from rising above 0
    auto weight = [](double rating) { return rating == HUGE_VAL ? DBL_MAX : rating; };
    double sum = 0;
    for (int32_t j = 0; j < solsLen; j++) sum += weight(sols[j].rating);
    // finite weights whose sum passes the doubles: every weight and the sum
    // scaled by the same power of two, which leaves each share as it is
    int32_t scaleExp = 0;
    if (sum == HUGE_VAL) {
        scaleExp = -(std::bit_width(static_cast<uint32_t>(solsLen)) + 1);
        sum = 0;
        for (int32_t j = 0; j < solsLen; j++) sum += std::ldexp(weight(sols[j].rating), scaleExp);
    }
    if (sum > 0) {
        // roulette: solution j owns [lo, lo + rating / sum); a draw past the
        // last bound (rounding) keeps entry 0
        for (int32_t i = 0; i < entries; i++) {
            const double u = randUnit();
            double lo = 0;
            for (int32_t j = 0; j < solsLen; j++) {
                const double hi = lo + std::ldexp(weight(sols[j].rating), scaleExp) / sum;
                if (lo <= u && u < hi) {
                    pool[i] = j;
                    break;
                }
                lo = hi;
            }
        }
    } else {
        // nothing rated (or no sum at all): the current solution is every
        // parent; one outside the population names none, and 0 stands in
        const int32_t parent = current >= 0 && current < solsLen ? current : 0;
        for (int32_t i = 0; i < entries; i++) pool[i] = parent;
    }
    return pool;
}

int32_t nextGen(t_solution **sols, int32_t *solsLen, int32_t popSize, long argc, const t_atom *argv,
                t_breedwork *work, int32_t *parents) {
    const double rate = readMutRate(argc, argv);
    int32_t current = 0;
    if (findCurrent(argc, argv, &current)) object_post(nullptr, "current solIdx %ld", static_cast<long>(current));
    if (*solsLen <= 0 || !*sols) return NEXTGEN_EMPTY;
    if (!(rate >= MUT_RATE_MIN && rate <= MUT_RATE_MAX)) {
        object_post(nullptr, "NextGen refused: MutationRate %f is outside 0...1 (population unchanged)", rate);
        return NEXTGEN_REFUSED;
    }
    t_breedwork fresh;
    if (!work) work = &fresh;
    if (popSize < 0) popSize = 0;

    int32_t *pool = buildMatPool(*sols, *solsLen, popSize, current);
    for (int32_t i = 0; i < 2 * popSize; i++) object_post(nullptr, "i %ld", static_cast<long>(pool[i]));
    for (int32_t j = 0; j < *solsLen; j++) object_post(nullptr, "i %f", (*sols)[j].rating);

    t_solution *children =
        static_cast<t_solution *>(calloc(static_cast<size_t>(popSize > 0 ? popSize : 1), sizeof(t_solution)));
    for (int32_t l = 0; l < popSize; l++) {
        copySol(&(*sols)[pool[l]], &children[l]);
        children[l].rating = 0;
        object_post(nullptr, "Mutate Sol %ld", static_cast<long>(pool[l]));
        object_post(nullptr, "i %ld", static_cast<long>(l));
        if (l > 0) mutateSol(&children[l], rate, work);
        if (work->exceeded) {
            discardChildren(children, l + 1);
            free(pool);
            object_post(nullptr, "NextGen refused: measuring the patterns needs more than %lld steps (population unchanged)",
                        static_cast<long long>(work->limit));
            return NEXTGEN_REFUSED;
        }
    }
    freeSols(sols, solsLen);
    *sols = children;
    *solsLen = popSize;
    if (parents)
        for (int32_t l = 0; l < popSize; l++) parents[l] = pool[l];
    free(pool);
    object_post(nullptr, "DONE Mutate Sol");
    return NEXTGEN_BRED;
}
