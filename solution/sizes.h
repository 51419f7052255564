// The sizes of a population and of a solution, written once: the
// Evolvarium, the Ensemble and the studio all count with them. Plain
// numbers, no host, so the plain C++ parts can include it.
#pragma once

#define POP_SIZE 10     // solutions in a generated or bred population
#define NUM_MODULES 12  // module records in a generated solution
