/*
 * Puts a Studio behind a small HTTP server. Each request first passes a check of its Host and
 * Origin; only then does a route serve a page file, the state as JSON, a candidate's file, or a
 * change to the session. Handlers turn the request into plain numbers and leave the session's
 * rules to the Studio, whose BadRequest comes back as status 400 with a JSON error. The library
 * runs handlers on several threads, so they rely on the Studio's own locking. The port is bound
 * before the address is printed, and listening then blocks the caller.
 */
#include "server.h"

#include <httplib.h>

#include <cerrno>
#include <cstring>
#include <set>

using nlohmann::json;

namespace studio {

namespace {

// Request bodies are a few numbers: anything larger is refused.
constexpr size_t kMaxBody = 16 * 1024;

void fail(httplib::Response &res, int status, const std::string &message) {
    res.status = status;
    res.set_content(json{{"error", message}}.dump(), "application/json");
}

// The names this server answers to: a page of another site (a rebinding
// host name, a cross-site form) sends another Host or Origin.
struct Own {
    // Full host:port strings, such as localhost:8765, compared exactly with what the browser
    // sends.
    std::set<std::string> hosts;
    // A request without a Host reads as an empty string, which is not in the set, so it is refused
    // too.
    bool host(const httplib::Request &req) const { return hosts.count(req.get_header_value("Host")) != 0; }
    bool origin(const httplib::Request &req) const {
        // Browsers leave Origin out of ordinary page loads, so its absence must pass; the Host
        // check has already run by then.
        if (!req.has_header("Origin")) return true;
        std::string o = req.get_header_value("Origin");
        for (const auto &h : hosts)
            if (o == "http://" + h) return true;
        return false;
    }
};

// The body as a JSON object; throws BadRequest with what is wrong.
json bodyOf(const httplib::Request &req) {
    json j;
    try {
        j = json::parse(req.body);
    } catch (const json::exception &) {
        throw BadRequest("the request body is not JSON");
    }
    if (!j.is_object()) throw BadRequest("the request body is not a JSON object");
    return j;
}

// Takes whole and fractional numbers alike; the permitted range is checked by Studio::rate and
// Studio::breed.
double numberField(const json &j, const char *name) {
    if (!j.contains(name) || !j[name].is_number()) throw BadRequest(std::string("\"") + name + "\" must be a number");
    return j[name].get<double>();
}

// A value written as 2.0 is parsed as floating point and refused. The bounds are checked on 64
// bits before narrowing, so the cast to int cannot change the value.
int indexField(const json &j, const char *name) {
    if (!j.contains(name) || !j[name].is_number_integer()) throw BadRequest(std::string("\"") + name + "\" must be a whole number");
    auto v = j[name].get<int64_t>();
    if (v < 0 || v > 1000000) throw BadRequest(std::string("\"") + name + "\" is out of range");
    return static_cast<int>(v);
}

}  // namespace

std::string serve(Studio &studio, const ServerOptions &o) {
    httplib::Server svr;
    svr.set_payload_max_length(kMaxBody);
    // a port another program (or another studio) listens on is refused, not
    // shared: the default options would let two servers share it
    svr.set_socket_options([](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    Own own;
    const std::string port = std::to_string(o.port);
    for (const char *h : {"127.0.0.1", "localhost", "[::1]"}) own.hosts.insert(std::string(h) + ":" + port);
    // An IPv6 address is bracketed as in a URL: ::1 with port 8765 becomes [::1]:8765. A name
    // already inserted above is simply kept once by the set.
    own.hosts.insert((o.host.find(':') != std::string::npos ? "[" + o.host + "]" : o.host) + ":" + port);

    // Handled ends the request with the 403 already filled in; Unhandled lets it go on to the
    // routes.
    svr.set_pre_routing_handler([&](const httplib::Request &req, httplib::Response &res) {
        if (!own.host(req)) {
            fail(res, 403, "this studio answers to its own address only (Host " + req.get_header_value("Host") + ")");
            return httplib::Server::HandlerResponse::Handled;
        }
        if (!own.origin(req)) {
            fail(res, 403, "requests from another site's page are refused (Origin " + req.get_header_value("Origin") + ")");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    // Makes a handler for one built-in file. It keeps only the two pointers, so name and type must
    // outlive the server, as string literals do.
    auto page = [](const char *name, const char *type) {
        return [name, type](const httplib::Request &, httplib::Response &res) { res.set_content(webFile(name), type); };
    };
    svr.Get("/", page("index.html", "text/html; charset=utf-8"));
    svr.Get("/app.js", page("app.js", "text/javascript; charset=utf-8"));
    svr.Get("/style.css", page("style.css", "text/css; charset=utf-8"));
    svr.Get("/api/state", [&](const httplib::Request &, httplib::Response &res) {
        res.set_content(studio.state().dump(), "application/json");
    });
    svr.Post("/api/rate", [&](const httplib::Request &req, httplib::Response &res) {
        try {
            json j = bodyOf(req);
            studio.rate(indexField(j, "generation"), indexField(j, "candidate"), numberField(j, "rating"));
            res.set_content(R"({"ok":true})", "application/json");
        } catch (const BadRequest &e) {
            fail(res, 400, e.what());
        }
    });
    svr.Post("/api/breed", [&](const httplib::Request &req, httplib::Response &res) {
        try {
            json j = bodyOf(req);
            // Returns once the work is queued, so ok means accepted, not finished; the new
            // generation appears later in /api/state.
            studio.breed(numberField(j, "mutationRate"));
            res.set_content(R"({"ok":true})", "application/json");
        } catch (const BadRequest &e) {
            fail(res, 400, e.what());
        }
    });
    // candidates by number, never by a path
    svr.Get(R"(/api/candidate/(\d{1,6})/(\d{1,3})/(wav|mid|sol))", [&](const httplib::Request &req, httplib::Response &res) {
        // The pattern allows at most six and three digits, so stoi cannot overflow. Both numbers
        // count from 0, but the download name counts generations from 1: /api/candidate/0/3/mid is
        // saved as gen1-candidate3.mid.
        int g = std::stoi(req.matches[1]), c = std::stoi(req.matches[2]);
        std::string kind = req.matches[3];
        auto bytes = studio.file(g, c, kind);
        if (!bytes) return fail(res, 404, "no such candidate, or it is not rendered yet");
        const char *type = kind == "wav" ? "audio/wav" : kind == "mid" ? "audio/midi" : "text/plain; charset=utf-8";
        // the sound plays in the page; the others download under a name of their own
        if (kind != "wav")
            res.set_header("Content-Disposition", "attachment; filename=\"gen" + std::to_string(g + 1) + "-candidate" +
                                                      std::to_string(c) + "." + (kind == "sol" ? "txt" : kind) + "\"");
        res.set_content(*bytes, type);
    });
    svr.set_error_handler([](const httplib::Request &, httplib::Response &res) {
        // A body that is already there came from fail in a handler and holds the better message,
        // so only bare errors are filled in.
        if (res.body.empty()) fail(res, res.status, res.status == 413 ? "the request body is too large" : "not found");
    });
    // Cleared first so that a nonzero value after a failed bind belongs to this attempt and not to
    // an earlier call; if it stays 0, the general wording is used.
    errno = 0;
    if (!svr.bind_to_port(o.host, o.port))
        return "cannot listen on " + o.host + ":" + port + ": " + (errno ? std::strerror(errno) : "the address is in use or not available");
    std::printf("studio: open http://%s:%d/ in a browser (Ctrl-C to stop; the session is saved as you go)\n",
                o.host.find(':') != std::string::npos ? ("[" + o.host + "]").c_str() : o.host.c_str(), o.port);
    // Output to a pipe or file is buffered, and the next call blocks, so without the flush the
    // address could stay unseen.
    std::fflush(stdout);
    svr.listen_after_bind();
    return "";
}

}  // namespace studio
