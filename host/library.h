// Loading plug-in libraries: each is opened once per process and its
// ext_main called once, as the host does.
#pragma once

#include <string>
#include <vector>

namespace host {

// Finds CLASS.so on the path, loads it and calls ext_main unless that was
// done before. Returns false when no folder holds the file; throws
// PatchError(Failure) when it is there but cannot be loaded.
bool loadPlugin(const std::string &className, const std::vector<std::string> &path);

// Class names are plain file names: no folders, nothing hidden.
bool validClassName(const std::string &className);

}  // namespace host
