#include "script.h"

#include <optional>
#include <sstream>
#include <vector>

namespace runner {

namespace {

using Tokens = std::vector<std::string>;

Tokens split(const std::string &line) {
    Tokens out;
    std::string tok;
    for (char c : line) {
        if (c == ' ' || c == '\t' || c == '\r') {
            if (!tok.empty()) out.push_back(std::move(tok));
            tok.clear();
        } else {
            tok += c;
        }
    }
    if (!tok.empty()) out.push_back(std::move(tok));
    return out;
}

// Throws the script error for the current line.
struct Line {
    const std::string &file;
    int number;
    [[noreturn]] void fail(const std::string &what) const { throw ScriptError(file, number, what); }

    void expectCount(const Tokens &t, size_t n, const char *usage) const {
        if (t.size() != n) fail(std::string(t.size() < n ? "missing" : "extra") + " token: usage: " + usage);
    }

    long port(const std::string &tok, const char *what) const {
        t_atom_long v;
        if (!host::isIntegerToken(tok, &v) || v < 0 || v > 32767)
            fail(std::string(what) + " number must be a whole number from 0 to 32767, not '" + tok + "'");
        return static_cast<long>(v);
    }
};

void runObj(host::Patch &p, const Tokens &t, const Line &l) {
    if (t.size() < 3) l.expectCount(t, 3, "obj NAME CLASS [ATOM ...]");
    host::Atoms args;
    for (size_t i = 3; i < t.size(); ++i) args.push_back(host::parseAtom(t[i]));
    p.create(t[1], t[2], args);
}

void runSend(host::Patch &p, const Tokens &t, const Line &l) {
    if (t.size() < 4) l.fail("missing token: usage: send NAME INLET SELECTOR [ATOM ...]");
    long inlet = l.port(t[2], "inlet");
    const std::string &sel = t[3];
    host::Atoms atoms;
    for (size_t i = 4; i < t.size(); ++i) atoms.push_back(host::parseAtom(t[i]));
    if (sel == "bang") {
        if (!atoms.empty()) l.fail("bang takes no atoms");
    } else if (sel == "int") {
        if (atoms.size() != 1 || atom_gettype(&atoms[0]) != A_LONG) l.fail("int takes exactly one integer");
    } else if (sel == "float") {
        if (atoms.size() != 1 || atom_gettype(&atoms[0]) == A_SYM) l.fail("float takes exactly one number");
        atoms[0] = host::makeFloat(atom_getfloat(&atoms[0]));
    }
    p.send(t[1], inlet, sel, std::move(atoms));
}

void runStatement(host::Patch &p, const Tokens &t, const Line &l) {
    const std::string &s = t[0];
    if (s == "obj") {
        runObj(p, t, l);
    } else if (s == "connect") {
        l.expectCount(t, 5, "connect SRC OUTLET DST INLET");
        p.connect(t[1], l.port(t[2], "outlet"), t[3], l.port(t[4], "inlet"));
    } else if (s == "send") {
        runSend(p, t, l);
    } else if (s == "assist") {
        l.expectCount(t, 4, "assist NAME in|out N");
        if (t[2] != "in" && t[2] != "out") l.fail("assist takes 'in' or 'out', not '" + t[2] + "'");
        p.assist(t[1], t[2] == "out", l.port(t[3], t[2] == "out" ? "outlet" : "inlet"));
    } else if (s == "free") {
        l.expectCount(t, 2, "free NAME");
        p.free(t[1]);
    } else if (s == "wait") {
        l.expectCount(t, 2, "wait MS");
        t_atom_long whole;
        double ms;
        if (host::isIntegerToken(t[1], &whole))
            ms = static_cast<double>(whole);
        else if (!host::isFloatToken(t[1], &ms))
            ms = -1;
        if (!(ms >= 0)) l.fail("wait takes a number of milliseconds >= 0, not '" + t[1] + "'");
        p.wait(ms);
    } else {
        l.fail("unknown statement '" + s + "'");
    }
}

}  // namespace

void runScript(host::Patch &patch, std::istream &in, const std::string &file) {
    std::string text;
    int number = 0;
    while (std::getline(in, text)) {
        ++number;
        Tokens t = split(text);
        if (t.empty() || t[0][0] == '#') continue;
        Line line{file, number};
        try {
            runStatement(patch, t, line);
        } catch (const host::PatchError &e) {
            throw ScriptError(file, number, e.what(), e.kind() == host::PatchError::Kind::Failure);
        }
    }
}

}  // namespace runner
