/*
 * Turns script text into atoms and atoms back into text. A token is tried as an integer, then as a
 * float, and becomes a symbol when both refuse it, so that order decides its type. The formatting
 * is the counterpart: a finite float is written with a '.' or an exponent, so reading it back
 * gives a float again and not an integer.
 */
#include "atoms.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <sstream>

namespace host {

t_atom makeLong(t_atom_long n) {
    t_atom a{};
    atom_setlong(&a, n);
    return a;
}

t_atom makeFloat(double f) {
    t_atom a{};
    atom_setfloat(&a, f);
    return a;
}

t_atom makeSym(std::string_view s) {
    t_atom a{};
    // A string_view need not end in a zero byte, so it is copied before gensym reads it as a C
    // string.
    atom_setsym(&a, gensym(std::string(s).c_str()));
    return a;
}

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Length of a run of digits starting at i.
size_t digits(std::string_view s, size_t i) {
    size_t n = 0;
    while (i + n < s.size() && isDigit(s[i + n])) ++n;
    return n;
}

// [+-]?[0-9]+, whatever its size.
bool isDigitsToken(std::string_view t) {
    // An empty token or a lone sign leaves i at the end, and the next line refuses it.
    size_t i = (!t.empty() && (t[0] == '+' || t[0] == '-')) ? 1 : 0;
    return i < t.size() && digits(t, i) == t.size() - i;
}

// The nearest double of a checked decimal token, read the same way whatever
// the process's locale: beyond the double range it is inf or -inf, below it
// zero of its sign.
double decimalValue(std::string_view t) {
    // Made on the first call and kept for the life of the process; if it cannot be made, plain
    // strtod does the reading.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t{});
    std::string text(t);
    return c ? strtod_l(text.c_str(), nullptr, c) : std::strtod(text.c_str(), nullptr);
}

}  // namespace

bool isIntegerToken(std::string_view t, t_atom_long *out) {
    if (!isDigitsToken(t)) return false;
    // from_chars takes a leading '-' but not a '+', so "+5" is read as "5".
    std::string_view body = t[0] == '+' ? t.substr(1) : t;
    t_atom_long v = 0;
    auto [p, ec] = std::from_chars(body.data(), body.data() + body.size(), v);
    if (ec != std::errc() || p != body.data() + body.size()) return false;
    if (out) *out = v;
    return true;
}

bool isOversizedIntegerToken(std::string_view t) { return isDigitsToken(t) && !isIntegerToken(t); }

bool isFloatToken(std::string_view t, double *out) {
    if (t == "inf" || t == "-inf" || t == "nan") {
        if (out) *out = t == "nan" ? NAN : (t[0] == '-' ? -INFINITY : INFINITY);
        return true;
    }
    // 9223372036854775808 is one past the 64-bit limit: the integer test refuses it, and it
    // becomes a float here.
    if (isOversizedIntegerToken(t)) {
        if (out) *out = decimalValue(t);
        return true;
    }
    // The index walks over sign, digits, point, fraction and exponent and must end at the token's
    // end. For "-1.5e3" it goes 1, 2, 3, 4, 5, 6, and 6 is the length.
    size_t i = (!t.empty() && (t[0] == '+' || t[0] == '-')) ? 1 : 0;
    size_t whole = digits(t, i);
    i += whole;
    size_t frac = 0;
    bool dot = i < t.size() && t[i] == '.';
    if (dot) {
        ++i;
        frac = digits(t, i);
        i += frac;
    }
    // One digit on either side of the point is enough: "5." and ".5" pass, "." does not.
    if (whole + frac == 0) return false;
    bool exponent = i < t.size() && (t[i] == 'e' || t[i] == 'E');
    if (exponent) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        size_t e = digits(t, i);
        if (e == 0) return false;
        i += e;
    }
    // Plain digits such as "12" have neither point nor exponent and are refused, so they count
    // only as integers.
    if (i != t.size() || !(dot || exponent)) return false;
    if (out) *out = decimalValue(t);
    return true;
}

t_atom parseAtom(std::string_view token) {
    t_atom_long n;
    if (isIntegerToken(token, &n)) return makeLong(n);
    double f;
    if (isFloatToken(token, &f)) return makeFloat(f);
    return makeSym(token);
}

Atoms parseAtoms(std::string_view text) {
    Atoms out;
    std::istringstream in{std::string(text)};
    std::string tok;
    while (in >> tok) out.push_back(parseAtom(tok));
    return out;
}

std::string formatFloat(double f) {
    if (std::isnan(f)) return "nan";
    if (std::isinf(f)) return f < 0 ? "-inf" : "inf";
    char buf[64];
    // Without a precision, to_chars writes the shortest text that reads back as the same double.
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, f);
    std::string s(buf, p);
    // 3.0 comes out of to_chars as "3" and gets ".0"; "1e+20" is left alone.
    if (s.find_first_of(".e") == std::string::npos) s += ".0";
    return s;
}

std::string formatTime(double ms) {
    // 250.0 is printed as "250" and 0.5 as "0.5". Infinity equals its own floor, so finiteness is
    // tested as well.
    if (std::isfinite(ms) && ms == std::floor(ms)) {
        char buf[400];  // DBL_MAX has 309 digits
        auto r = std::to_chars(buf, buf + sizeof buf, ms, std::chars_format::fixed, 0);
        return std::string(buf, r.ptr);
    }
    return formatFloat(ms);
}

std::string formatAtom(const t_atom &a) {
    switch (atom_gettype(&a)) {
    case A_LONG:
        return std::to_string(a.a_w.w_long);
    case A_FLOAT:
        return formatFloat(a.a_w.w_float);
    case A_SYM:
        return a.a_w.w_sym && a.a_w.w_sym->s_name ? a.a_w.w_sym->s_name : "";
    default:
        return "";
    }
}

std::string formatAtoms(long ac, const t_atom *av) {
    std::string s;
    for (long i = 0; i < ac; ++i) {
        if (i) s += ' ';
        s += formatAtom(av[i]);
    }
    return s;
}

}  // namespace host
