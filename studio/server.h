// The studio's HTTP side: the page, the API, and the rules that keep a page
// of another site from driving it.
#pragma once

#include <functional>
#include <string>

#include "studio.h"

namespace studio {

struct ServerOptions {
    std::string host = "127.0.0.1";
    int port = 8765;
    // Called once the server listens, with what stops it (from any thread).
    std::function<void(std::function<void()> stop)> started;
};

// Serves until the process is stopped; returns a message when it cannot
// listen (the port in use, a bad address).
std::string serve(Studio &studio, const ServerOptions &o);

// The page's files, built into the program.
const std::string &webFile(const std::string &name);

}  // namespace studio
