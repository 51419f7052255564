/*
 * Reads a script line by line and carries out each statement on a host::Patch before taking the
 * next line. runScript pulls lines from a ScriptSource, splits them into tokens and passes them to
 * runStatement, which chooses by the first word and checks counts and ranges before it calls the
 * patch. Errors leave as exceptions: bad syntax goes through Line::fail, and a PatchError from the
 * patch becomes a ScriptError or a RunFailure in runScript.
 */
#include "script.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <string_view>
#include <vector>

#include "numeric.h"

namespace runner {

ScriptSource::ScriptSource(int fd, std::string file) : fd_(fd), file_(std::move(file)) {}

// With ended_ set from the start, fill() returns before it would read from fd_, which stays -1
// here.
ScriptSource::ScriptSource(std::string text, std::string file)
    : file_(std::move(file)), buffer_(std::move(text)), ended_(true) {}

// Returns after one successful read, however short, so a line typed at a terminal can run without
// waiting for a full chunk. False means the end was reached, and ended_ keeps later calls from
// reading again.
bool ScriptSource::fill() {
    if (ended_) return false;
    // Lines already handed out are dropped here, so the buffer does not grow with the length of
    // the script.
    if (start_ > 0) {
        buffer_.erase(0, start_);
        start_ = 0;
    }
    char chunk[65536];
    for (;;) {
        ssize_t n = ::read(fd_, chunk, sizeof chunk);
        if (n > 0) {
            buffer_.append(chunk, static_cast<size_t>(n));
            return true;
        }
        if (n == 0) {
            ended_ = true;
            return false;
        }
        if (errno != EINTR) throw ReadError("cannot read script " + file_ + ": " + std::strerror(errno));
    }
}

bool ScriptSource::next(std::string &line) {
    size_t scanned = start_;
    for (;;) {
        size_t end = buffer_.find('\n', scanned);
        if (end != std::string::npos) {
            line.assign(buffer_, start_, end - start_);
            start_ = end + 1;
            return true;
        }
        // The unfinished line has been searched already, so the next search starts at the new
        // bytes. With "ab\ncd" and start_ at 3, scanned becomes 2, which is just past "cd" once
        // fill() has erased the first 3 bytes.
        scanned = buffer_.size() - start_;  // offset from start_, which fill() moves to 0
        if (!fill()) break;
    }
    // Nothing is left when the text ended with a line feed, so that line feed does not yield an
    // extra empty line.
    if (start_ >= buffer_.size()) return false;
    line.assign(buffer_, start_);  // a last line without its line feed
    start_ = buffer_.size();
    return true;
}

namespace {

using Tokens = std::vector<std::string>;

// Blanks are spaces and tabs; a carriage return (a script saved with CRLF
// line ends) separates tokens too.
Tokens split(const std::string &line) {
    Tokens out;
    std::string tok;
    for (char c : line) {
        if (c == ' ' || c == '\t' || c == '\r') {
            // Runs of blanks and blanks at either end make no empty tokens, which lets runScript
            // look at t[0][0] without a length check.
            if (!tok.empty()) out.push_back(std::move(tok));
            // A moved-from string has an unspecified value; clearing it makes it empty for the
            // next token.
            tok.clear();
        } else {
            tok += c;
        }
    }
    if (!tok.empty()) out.push_back(std::move(tok));
    return out;
}

// Says why a token that looks like an integer is not one.
std::string whyNotInteger(const std::string &tok) {
    // The empty result doubles as "nothing to add", which runObj tests for.
    return host::isOversizedIntegerToken(tok) ? " ('" + tok + "' is too large for a 64-bit integer)" : "";
}

bool isNumberToken(const std::string &tok) { return host::isIntegerToken(tok) || host::isFloatToken(tok); }

// A number token's value (an integer as a double); NaN for anything else.
double numberOf(const std::string &tok) {
    t_atom_long whole;
    if (host::isIntegerToken(tok, &whole)) return static_cast<double>(whole);
    double value = NAN;
    host::isFloatToken(tok, &value);
    return value;
}

// Throws the script error for the current line.
struct Line {
    const std::string &file;
    long number;
    [[noreturn]] void fail(const std::string &what) const { throw ScriptError(file, number, what); }

    // The count n includes the statement's own word: "wait MS" is 2, so "wait" alone is missing a
    // token and "wait 5 6" has an extra one.
    void expectCount(const Tokens &t, size_t n, const char *usage) const {
        if (t.size() != n) fail(std::string(t.size() < n ? "missing" : "extra") + " token: usage: " + usage);
    }

    long port(const std::string &tok, const char *what) const {
        t_atom_long v;
        if (!host::isIntegerToken(tok, &v) || v < 0 || v > 32767)
            fail(std::string(what) + " number must be a whole number from 0 to 32767, not '" + tok + "'" + whyNotInteger(tok));
        return static_cast<long>(v);
    }
};

void runObj(host::Patch &p, const Tokens &t, const Line &l) {
    if (t.size() < 3) l.fail("missing token: usage: obj NAME CLASS [ATOM ...]");
    // Cannot wrap below zero, since fewer than three tokens were refused above.
    size_t count = t.size() - 3;
    if (count > static_cast<size_t>(MESSAGE_MAX_ATOMS))
        l.fail("a box takes at most " + std::to_string(MESSAGE_MAX_ATOMS) + " creation arguments, not " + std::to_string(count));
    host::Atoms args;
    args.reserve(count);
    for (size_t i = 3; i < t.size(); ++i) args.push_back(host::parseAtom(t[i]));
    try {
        p.create(t[1], t[2], args);
    } catch (const host::PatchError &e) {
        // an argument refused as an integer may have been one too large
        std::string why;
        // Finds the first oversized argument, if there is one. The hint is added only when the
        // patch blamed an argument of the script; any other error goes on unchanged to runScript.
        for (size_t i = 3; i < t.size() && why.empty(); ++i) why = whyNotInteger(t[i]);
        if (e.kind() != host::PatchError::Kind::Script || why.empty() || e.reason() != host::PatchError::Reason::Argument) throw;
        l.fail(e.what() + why);
    }
}

void runSend(host::Patch &p, const Tokens &t, const Line &l) {
    if (t.size() < 4) l.fail("missing token: usage: send NAME INLET SELECTOR [ATOM ...]");
    long inlet = l.port(t[2], "inlet");
    // a number first makes the message a message box would: int, float or list
    bool numberFirst = isNumberToken(t[3]);
    // A leading number is itself the first atom, while a selector word is skipped: "send a 0 5 6"
    // carries 5 and 6, "send a 0 set 5" carries only 5.
    size_t first = numberFirst ? 3 : 4;
    size_t count = t.size() - first;
    if (count > static_cast<size_t>(MESSAGE_MAX_ATOMS))
        l.fail("a message carries at most " + std::to_string(MESSAGE_MAX_ATOMS) + " atoms, this one has " +
               std::to_string(count));
    host::Atoms atoms;
    atoms.reserve(count);
    for (size_t i = first; i < t.size(); ++i) atoms.push_back(host::parseAtom(t[i]));
    std::string sel = t[3];
    if (numberFirst) {
        // atoms[0] exists here because the four-token minimum leaves at least the number itself.
        // "5 6" gives list, "5" gives int and "2.5" gives float.
        sel = count > 1 ? "list" : atom_gettype(&atoms[0]) == A_LONG ? "int" : "float";
    } else if (sel == "bang") {
        if (!atoms.empty()) l.fail("bang takes no atoms");
    } else if (sel == "int") {
        if (atoms.size() != 1 || atom_gettype(&atoms[0]) != A_LONG)
            l.fail("int takes exactly one integer" + (t.size() == 5 ? whyNotInteger(t[4]) : std::string()));
    } else if (sel == "float") {
        if (atoms.size() != 1 || atom_gettype(&atoms[0]) == A_SYM) l.fail("float takes exactly one number");
        // An integer is accepted after "float" and converted, so the atom's type agrees with the
        // selector.
        atoms[0] = host::makeFloat(atom_getfloat(&atoms[0]));
    }
    p.send(t[1], inlet, sel, std::move(atoms));
}

void runWait(host::Patch &p, const Tokens &t, const Line &l) {
    l.expectCount(t, 2, "wait MS");
    // A token that is no number comes back as NaN, which fails every comparison; the negated test
    // below therefore refuses it together with negative times.
    double ms = numberOf(t[1]);
    // inf is a number too: it fires whatever is pending and leaves the clock at inf
    if (!(ms >= 0)) l.fail("wait takes a number of milliseconds >= 0, not '" + t[1] + "'");
    p.wait(ms == 0 ? 0.0 : ms);  // -0 waits no time, as 0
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
    } else if (s == "tempo") {
        l.expectCount(t, 2, "tempo BPM");
        // NaN from a token that is no number fails the range test too, so one message covers both
        // cases.
        double bpm = numberOf(t[1]);
        if (!(bpm >= host::Patch::kMinTempo && bpm <= host::Patch::kMaxTempo))
            l.fail("tempo takes a number of beats a minute from 4 to 1000, not '" + t[1] + "'");
        p.tempo(bpm);
    } else if (s == "wait") {
        runWait(p, t, l);
    } else {
        l.fail("unknown statement '" + s + "'");
    }
}

}  // namespace

void runScript(host::Patch &patch, ScriptSource &source, const std::function<void()> &afterStatement) {
    std::string text;
    long number = 0;
    while (source.next(text)) {
        // Blank and comment lines count too, so the number in an error matches the line in the
        // script.
        ++number;
        Line line{source.file(), number};
        // Checked before the comment test, so a NUL byte is refused in a comment line as well.
        if (text.find('\0') != std::string::npos) line.fail("a script is text, and this line holds a NUL byte");
        Tokens t = split(text);
        // A comment is a line whose first token starts with #; further along a line, # is part of
        // an ordinary token. Skipped lines do not call afterStatement.
        if (t.empty() || t[0][0] == '#') continue;
        try {
            runStatement(patch, t, line);
        } catch (const host::PatchError &e) {
            // Clocks that keep running are not tied to one line, so this message carries no file
            // or line number. Other patch errors get both, and the Failure kind sets the flag that
            // ScriptError::failure() reports.
            if (e.kind() == host::PatchError::Kind::ClocksRunning) throw RunFailure(std::string("error: ") + e.what());
            throw ScriptError(source.file(), number, e.what(), e.kind() == host::PatchError::Kind::Failure);
        }
        // Reached only when the statement succeeded, and outside the try block, so an exception
        // from the callback is passed on as it is.
        if (afterStatement) afterStatement();
    }
}

}  // namespace runner
