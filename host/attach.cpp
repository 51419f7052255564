// The library attach routine that every plug-in carries: when the loader
// maps the library, it writes its own file's full path to the host's
// debugger-output channel.
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include "ext.h"

namespace {

__attribute__((constructor)) void library_attach() {
    Dl_info info{};
    char buff[PATH_MAX] = {0};
    const char *path = "";
    if (dladdr(reinterpret_cast<void *>(&library_attach), &info) && info.dli_fname) {
        path = realpath(info.dli_fname, buff) ? buff : info.dli_fname;
    }
    host_debug_output("DLL_PROCESS_ATTACH: ");
    host_debug_output(path);
    host_debug_output("\n");
}

}  // namespace
