// Atoms: the token rules of scripts, the float text of output lines, and
// number conversions that are defined for every value.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "atoms.h"
#include "ext.h"

namespace {

// One row: the script token, the atom type it must become, and the text that atom must print as.
struct TokenCase {
    const char *token;
    long type;
    const char *printed;
};

TEST(Atoms, TokensBecomeIntegersFloatsOrSymbols) {
    const TokenCase cases[] = {
        {"0", A_LONG, "0"},
        {"-12", A_LONG, "-12"},
        {"+7", A_LONG, "7"},
        {"9223372036854775807", A_LONG, "9223372036854775807"},
        {"-9223372036854775808", A_LONG, "-9223372036854775808"},
        // a run of digits past 64 bits is its nearest double
        {"9223372036854775808", A_FLOAT, "9223372036854775808.0"},
        {"+18446744073709551617", A_FLOAT, "18446744073709551616.0"},
        {"-9223372036854775809", A_FLOAT, "-9223372036854775808.0"},
        {"123456789012345678901234567890", A_FLOAT, "1.2345678901234568e+29"},
        {"1.5", A_FLOAT, "1.5"},
        {"-0.25", A_FLOAT, "-0.25"},
        {"2.", A_FLOAT, "2.0"},
        {".5", A_FLOAT, "0.5"},
        {"1e-15", A_FLOAT, "1e-15"},
        {"2.0E3", A_FLOAT, "2000.0"},
        {"-2.5e-08", A_FLOAT, "-2.5e-08"},
        {"1e999", A_FLOAT, "inf"},
        {"-1e999", A_FLOAT, "-inf"},
        {"1e-999", A_FLOAT, "0.0"},
        {"inf", A_FLOAT, "inf"},
        {"-inf", A_FLOAT, "-inf"},
        {"nan", A_FLOAT, "nan"},
        {"&", A_SYM, "&"},
        {"current", A_SYM, "current"},
        {"PlayModule::Rating", A_SYM, "PlayModule::Rating"},
        {"1e", A_SYM, "1e"},
        {"0x10", A_SYM, "0x10"},
        {"-", A_SYM, "-"},
        {"infinity", A_SYM, "infinity"},
    };
    // The printed text is normalised and need not equal the token: "+7" loses its sign, and "2."
    // gains a digit so that it still reads as a float.
    for (const auto &c : cases) {
        t_atom a = host::parseAtom(c.token);
        EXPECT_EQ(atom_gettype(&a), c.type) << c.token;
        EXPECT_EQ(host::formatAtom(a), c.printed) << c.token;
    }
    // digits beyond the double range read as an infinity of their sign
    const std::string huge(400, '9');
    EXPECT_EQ(host::formatAtom(host::parseAtom(huge)), "inf");
    EXPECT_EQ(host::formatAtom(host::parseAtom("-" + huge)), "-inf");
    // Only a plain run of digits outside the 64-bit range counts as oversized: the largest 64-bit
    // integer still fits, and "1e99" has an exponent, which makes it a float token.
    EXPECT_TRUE(host::isOversizedIntegerToken("-" + huge));
    EXPECT_FALSE(host::isOversizedIntegerToken("9223372036854775807"));
    EXPECT_FALSE(host::isOversizedIntegerToken("1e99"));
}

TEST(Atoms, FloatsPrintAsTheShortestTextThatReadsBack) {
    EXPECT_EQ(host::formatFloat(1.0), "1.0");
    EXPECT_EQ(host::formatFloat(0.1), "0.1");
    // This value needs all 16 of its digits, so a formatter with a fixed short precision, such as
    // the six digits of %g, would fail here.
    EXPECT_EQ(host::formatFloat(1.125899906842624), "1.125899906842624");
    EXPECT_EQ(host::formatFloat(1e21), "1e+21");
    // Zero keeps its sign, but a NaN prints without one. Comparing the texts also avoids comparing
    // NaN itself, which is unequal even to itself.
    EXPECT_EQ(host::formatFloat(-0.0), "-0.0");
    EXPECT_EQ(host::formatFloat(-NAN), "nan");
}

TEST(Atoms, ConversionsAreDefinedForEveryValue) {
    const double big = std::numeric_limits<double>::max();
    struct {
        double in;
        t_atom_long out;
    } cases[] = {{2.9, 2}, {-2.9, -2}, {NAN, 0}, {INFINITY, INT64_MAX}, {-INFINITY, INT64_MIN}, {big, INT64_MAX}, {9.3e18, INT64_MAX}};
    // Fractions are cut towards zero, so 2.9 gives 2 and -2.9 gives -2. NaN gives 0, and values
    // out of range stop at the nearest limit: 9.3e18 is just above 2^63, about 9.22e18. A plain
    // cast would be undefined for NaN and for these large values.
    for (const auto &c : cases) {
        t_atom a = host::makeFloat(c.in);
        EXPECT_EQ(atom_getlong(&a), c.out) << c.in;
    }
    t_atom n = host::makeLong(INT64_MIN);
    // The smallest 64-bit integer is -2^63, a power of two, so the double holds it exactly and an
    // equality check is right.
    EXPECT_EQ(atom_getfloat(&n), -9223372036854775808.0);
    t_atom s = host::makeSym("x");
    // Asking a symbol for a number is not an error; it reads as zero in both numeric forms.
    EXPECT_EQ(atom_getlong(&s), 0);
    EXPECT_EQ(atom_getfloat(&s), 0.0);
    EXPECT_EQ(atom_getsym(&n), gensym(""));
    // Plug-ins step through the host's atom arrays with pointer arithmetic, so both sides have to
    // agree on this size.
    EXPECT_EQ(sizeof(t_atom), 16u);
}

TEST(Atoms, SymbolsAreUniquePerText) {
    // These compare the pointers, not the text, which is what lets code test a selector with a
    // plain ==. Case matters.
    EXPECT_EQ(gensym("list"), gensym("list"));
    EXPECT_NE(gensym("list"), gensym("List"));
    EXPECT_STREQ(gensym("abc")->s_name, "abc");
}

TEST(Atoms, AtomArraysGrowAndAreFreedWithObjectFree) {
    t_atom first = host::makeLong(1);
    t_atomarray *arr = atomarray_new(1, &first);
    t_atom more[2] = {host::makeFloat(2.5), host::makeSym("x")};
    atomarray_appendatom(arr, &more[0]);
    // more[0] goes in a second time here, as the first of two atoms. With the initial one that
    // makes 1 + 1 + 2 = 4 atoms, and 2.5 appears twice.
    atomarray_appendatoms(arr, 2, more);
    long ac = 0;
    t_atom *av = nullptr;
    atomarray_getatoms(arr, &ac, &av);
    ASSERT_EQ(ac, 4);
    EXPECT_EQ(host::formatAtoms(ac, av), "1 2.5 2.5 x");
    object_free(arr);  // the sanitizer build proves nothing is left behind
}

}  // namespace
