// What the rest of a Pure Data external needs of the binding.
#pragma once

// The object's entry point, as every plug-in defines it.
extern "C" void ext_main(void *);

// Runs the object's entry point once: its classes become Pure Data classes.
void pdext_load(void);

namespace pdext {

// The number rule: a float that is a whole number within the 32-bit integer
// range arrives as an integer.
bool wholeInt32(double f);
// A double as Pure Data's float carries it (beyond its range: an infinity).
double toPdFloat(double d);

}  // namespace pdext
