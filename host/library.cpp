/*
 * Finds a plug-in's shared library on a search path, opens it and runs its ext_main once the
 * handle is stored in a process-wide map. The map is keyed by normalized absolute path, so a later
 * request for the same file returns early, and a mutex in loadPlugin guards it.
 */
#include "library.h"

#include <dlfcn.h>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

#include "patch.h"

namespace host {

namespace {

// An open library handle, closed when the process lets go of it.
class Library {
public:
    explicit Library(void *handle) : handle_(handle) {}
    ~Library() {
        if (handle_) dlclose(handle_);
    }
    // A copy would dlclose the same handle a second time.
    Library(const Library &) = delete;
    Library &operator=(const Library &) = delete;
    void *symbol(const char *name) const { return dlsym(handle_, name); }

private:
    void *handle_;
};

std::map<std::string, std::unique_ptr<Library>> &loaded() {
    static std::map<std::string, std::unique_ptr<Library>> libs;
    return libs;
}

}  // namespace

// No slash gets through, so the name cannot point outside the directory it is joined to: "a/b"
// fails, "my.obj~" passes.
bool validClassName(const std::string &name) {
    if (name.empty() || name[0] == '.') return false;
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.' || c == '~')) return false;
    return true;
}

// False means a bad name or no such file; a file that is found but won't load throws, and later
// directories are not tried.
bool loadPlugin(const std::string &className, const std::vector<std::string> &path) {
    namespace fs = std::filesystem;
    if (!validClassName(className)) return false;
    // one load at a time: a library counts as loaded once its classes are
    static std::mutex loading;
    std::lock_guard lock(loading);
    for (const auto &dir : path) {
        fs::path file = fs::path(dir) / (className + ".so");
        std::error_code ec;
        if (!fs::is_regular_file(file, ec)) continue;
        // "/p/./x.so" and "/p/x.so" give one key; symbolic links are not resolved.
        fs::path full = fs::absolute(file, ec).lexically_normal();
        std::string key = full.string();
        if (loaded().count(key)) return true;
        void *handle = dlopen(key.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char *why = dlerror();
            throw PatchError(PatchError::Kind::Failure, "cannot load plug-in " + key + ": " + (why ? why : "unknown reason"));
        }
        // Owned from here, so the throw below closes the library.
        auto lib = std::make_unique<Library>(handle);
        auto entry = reinterpret_cast<void (*)(void *)>(lib->symbol("ext_main"));
        if (!entry) throw PatchError(PatchError::Kind::Failure, "cannot load plug-in " + key + ": it has no ext_main");
        loaded()[key] = std::move(lib);  // kept even if its entry fails: classes it made point into it
        entry(nullptr);
        return true;
    }
    return false;
}

}  // namespace host
