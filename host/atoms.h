// Atoms as text: the token rules of scripts and the shortest round-trip
// form that output lines use.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ext.h"

namespace host {

using Atoms = std::vector<t_atom>;

t_atom makeLong(t_atom_long n);
t_atom makeFloat(double f);
t_atom makeSym(std::string_view s);

// A token is an integer when it is [+-]?[0-9]+ and fits in 64 bits; a float
// when it is a decimal number with a '.' or an exponent, one of inf, -inf,
// nan, or a run of digits too large for 64 bits (its nearest double; beyond
// the double range, inf or -inf); a symbol otherwise.
t_atom parseAtom(std::string_view token);
bool isIntegerToken(std::string_view token, t_atom_long *out = nullptr);
bool isFloatToken(std::string_view token, double *out = nullptr);
// [+-]?[0-9]+ that does not fit in 64 bits: where an integer is required,
// the error can say why this one is not.
bool isOversizedIntegerToken(std::string_view token);

// "1 2.5 foo" -> three atoms, by the same rules.
Atoms parseAtoms(std::string_view text);

std::string formatFloat(double f);
// A time in ms as event lines print it: whole times in full, as integers;
// others in the float format.
std::string formatTime(double ms);
std::string formatAtom(const t_atom &a);
// The atoms joined by single blanks (empty for none).
std::string formatAtoms(long ac, const t_atom *av);

}  // namespace host
