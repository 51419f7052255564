// Pure Data's entry point for the class file PDEXT_CLASS.pd_linux: the only
// symbol the external exports.
#include "binding.h"

#define PDEXT_JOIN2(a, b) a##b
#define PDEXT_JOIN(a, b) PDEXT_JOIN2(a, b)

extern "C" __attribute__((visibility("default"))) void PDEXT_JOIN(PDEXT_CLASS, _setup)(void) { pdext_load(); }
