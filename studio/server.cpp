#include "server.h"

#include <httplib.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>

using nlohmann::json;

namespace studio {

namespace {

// Request bodies are a few numbers: anything larger is refused.
constexpr size_t kMaxBody = 16 * 1024;
// Connections a slow or idle client may hold: far more than a page and a
// script need, so a few dozen of them never leave a request unanswered.
constexpr size_t kWorkers = 64;
// A client silent this long is dropped.
constexpr time_t kReadTimeoutSeconds = 5;

void fail(httplib::Response &res, int status, const std::string &message) {
    res.status = status;
    res.set_content(json{{"error", message}}.dump(), "application/json");
}

// The names this server answers to: a page of another site (a rebinding
// host name, a cross-site form) sends another Host or Origin.
struct Own {
    std::set<std::string> hosts;
    bool host(const httplib::Request &req) const { return hosts.count(req.get_header_value("Host")) != 0; }
    // A name with the port, and without it where the port is HTTP's own
    // (a browser leaves ":80" out of Host and Origin).
    void add(const std::string &name, int port) {
        hosts.insert(name + ":" + std::to_string(port));
        if (port == 80) hosts.insert(name);
    }
    bool origin(const httplib::Request &req) const {
        if (!req.has_header("Origin")) return true;
        std::string o = req.get_header_value("Origin");
        for (const auto &h : hosts)
            if (o == "http://" + h) return true;
        return false;
    }
};

// A body too large, refused as it arrives (HTTP 413).
class TooLarge : public std::runtime_error {
public:
    TooLarge() : std::runtime_error("the request body is too large (16 KiB at most)") {}
};

// The body, read as it arrives and refused once it passes the limit, sent
// whole or in chunks alike; throws TooLarge or BadRequest.
std::string readBody(const httplib::Request &req, const httplib::ContentReader &reader) {
    std::string body;
    bool tooLarge = false;
    bool ok = reader([&](const char *data, size_t n) {
        if (body.size() + n > kMaxBody) {
            tooLarge = true;
            return false;
        }
        body.append(data, n);
        return true;
    });
    // a declared length past the limit is refused before any of it is read
    const std::string declared = req.get_header_value("Content-Length");
    if (tooLarge || (!ok && !declared.empty() && std::strtoull(declared.c_str(), nullptr, 10) > kMaxBody)) throw TooLarge();
    if (!ok) throw BadRequest("the request body could not be read (cut short, or malformed chunks)");
    return body;
}

// The body as a JSON object; throws BadRequest with what is wrong.
json bodyOf(const std::string &body) {
    json j;
    try {
        j = json::parse(body);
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

// A POST handler that takes the body as JSON: BadRequest is 400, a body too
// large 413 (and the connection closed: the rest of it is never read).
template <typename Act>
httplib::Server::HandlerWithContentReader jsonPost(Act act) {
    return [act](const httplib::Request &req, httplib::Response &res, const httplib::ContentReader &reader) {
        try {
            act(bodyOf(readBody(req, reader)));
            res.set_content(R"({"ok":true})", "application/json");
        } catch (const TooLarge &e) {
            res.set_header("Connection", "close");
            fail(res, 413, e.what());
        } catch (const BadRequest &e) {
            fail(res, 400, e.what());
        }
    };
}

const char *statusText(int status) {
    switch (status) {
    case 400: return "the request is malformed (not HTTP this server can read)";
    case 404: return "not found";
    case 405: return "this method is not allowed here";
    case 413: return "the request body is too large (16 KiB at most)";
    case 414: return "the request line is too long";
    default: return status >= 500 ? "the studio failed to answer this request" : "the request was refused";
    }
}

}  // namespace

std::string serve(Studio &studio, const ServerOptions &o) {
    httplib::Server svr;
    svr.set_payload_max_length(kMaxBody);
    svr.new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
    svr.set_read_timeout(kReadTimeoutSeconds, 0);
    svr.set_keep_alive_timeout(kReadTimeoutSeconds);
    // no page of another site may show this one in a frame and turn a
    // click or a key into a rating; the page needs nothing from elsewhere
    svr.set_default_headers({{"X-Frame-Options", "DENY"},
                             {"Content-Security-Policy", "default-src 'self'; frame-ancestors 'none'"},
                             {"X-Content-Type-Options", "nosniff"}});
    // a port another program (or another studio) listens on is refused, not
    // shared: the default options would let two servers share it
    svr.set_socket_options([](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    Own own;
    const std::string port = std::to_string(o.port);
    for (const char *h : {"127.0.0.1", "localhost", "[::1]"}) own.add(h, o.port);
    own.add(o.host.find(':') != std::string::npos ? "[" + o.host + "]" : o.host, o.port);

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
    auto page = [](const char *name, const char *type) {
        return [name, type](const httplib::Request &, httplib::Response &res) { res.set_content(webFile(name), type); };
    };
    svr.Get("/", page("index.html", "text/html; charset=utf-8"));
    svr.Get("/app.js", page("app.js", "text/javascript; charset=utf-8"));
    svr.Get("/style.css", page("style.css", "text/css; charset=utf-8"));
    svr.Get("/api/state", [&](const httplib::Request &req, httplib::Response &res) {
        // ?since=V: nothing but the version when nothing changed since V
        std::optional<uint64_t> since;
        if (req.has_param("since")) {
            const std::string v = req.get_param_value("since");
            char *end = nullptr;
            errno = 0;
            const unsigned long long n = std::strtoull(v.c_str(), &end, 10);
            if (v.empty() || *end || errno || !std::isdigit(static_cast<unsigned char>(v[0])))
                return fail(res, 400, "\"since\" must be a version number the studio gave");
            since = n;
        }
        res.set_content(studio.state(since).dump(), "application/json");
    });
    svr.Post("/api/rate", jsonPost([&](const json &j) {
        studio.rate(indexField(j, "generation"), indexField(j, "candidate"), numberField(j, "rating"));
    }));
    auto flag = [](const json &j, const char *name) {
        if (!j.contains(name) || !j[name].is_boolean()) throw BadRequest(std::string("\"") + name + "\" must be true or false");
        return j[name].get<bool>();
    };
    svr.Post("/api/breed", jsonPost([&](const json &j) {
        studio.breed(numberField(j, "mutationRate"), j.contains("fill") && flag(j, "fill"), j.contains("screen") && flag(j, "screen"));
    }));
    svr.Post("/api/keep", jsonPost([&](const json &j) {
        studio.keep(indexField(j, "generation"), indexField(j, "candidate"), flag(j, "kept"));
    }));
    svr.Post("/api/lock", jsonPost([&](const json &j) {
        studio.lock(indexField(j, "generation"), indexField(j, "candidate"), indexField(j, "module"), flag(j, "locked"));
    }));
    svr.Post("/api/tempo", jsonPost([&](const json &j) {
        if (!j.contains("bpm")) throw BadRequest("\"bpm\" must be a number, or null for each solution's own tempo");
        studio.setTempo(j["bpm"].is_null() ? std::nullopt : std::optional<double>(numberField(j, "bpm")));
    }));
    // candidates by number, never by a path
    svr.Get(R"(/api/candidate/(\d{1,6})/(\d{1,3})/(wav|mid|sol))", [&](const httplib::Request &req, httplib::Response &res) {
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
        if (res.body.empty()) fail(res, res.status, statusText(res.status));
    });
    errno = 0;
    if (!svr.bind_to_port(o.host, o.port))
        return "cannot listen on " + o.host + ":" + port + ": " + (errno ? std::strerror(errno) : "the address is in use or not available");
    std::printf("studio: open http://%s:%d/ in a browser (Ctrl-C to stop; the session is saved as you go)\n",
                o.host.find(':') != std::string::npos ? ("[" + o.host + "]").c_str() : o.host.c_str(), o.port);
    std::fflush(stdout);
    if (o.started) o.started([&svr] { svr.stop(); });
    svr.listen_after_bind();
    return "";
}

}  // namespace studio
