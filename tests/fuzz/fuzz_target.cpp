// One libFuzzer target per class: FUZZ_CLASS names the target (a class, or a
// class started from a prepared state) whose instance receives the messages.
#include <cstdio>
#include <cstdlib>

#include "driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const fuzz::ClassInfo *cls = [] {
        const fuzz::ClassInfo *c = fuzz::classNamed(FUZZ_CLASS);
        if (!c) {
            std::fprintf(stderr, "no fuzz description of %s\n", FUZZ_CLASS);
            std::abort();
        }
        return c;
    }();
    if (cls->target != cls->name)
        fuzz::runBred(*cls, PLUGIN_DIR, data, size);
    else
        fuzz::run(*cls, PLUGIN_DIR, data, size);
    return 0;
}
