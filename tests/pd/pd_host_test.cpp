// The externals in Pure Data itself, run headless:
// - every module exports NAME_setup and nothing else, and no call of our
//   interface can reach Pure Data's function of the same name;
// - every external loads, every help patch loads without an error line;
// - patchrun and Pure Data give the same messages on every outlet, in the
//   same order, for the example scripts Pure Data carries exactly and for a
//   sequence per object that reaches every inlet and outlet;
// - a patch closed and opened again loads cleanly; the live patch plays.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "run_patchrun.h"

namespace {

namespace fs = std::filesystem;
using testing_support::readFile;

std::vector<std::string> split(const std::string &text, char sep) {
    std::vector<std::string> out;
    std::string item;
    std::istringstream in(text);
    while (std::getline(in, item, sep))
        if (!item.empty()) out.push_back(item);
    return out;
}

std::vector<std::string> externals() { return split(PD_EXTERNAL_LIST, ','); }

struct Run {
    int status = -1;
    std::string out;
};

Run shell(const std::string &cmd) {
    auto file = testing_support::scratchDir() / "shell.out";
    int raw = std::system((cmd + " >'" + file.string() + "' 2>&1 </dev/null").c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, readFile(file)};
}

// In the sanitizer build the externals need the sanitizer runtime first in
// the process; Pure Data's own allocations at exit are not ours to check.
std::string pdEnvironment() {
#ifdef PD_PRELOAD
    return std::string("env LD_PRELOAD='") + PD_PRELOAD +
           "' ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0:halt_on_error=1 UBSAN_OPTIONS=halt_on_error=1 ";
#else
    return "";
#endif
}

// Whether Pure Data can load this build's externals: in the sanitizer build
// only with the sanitizer runtime to preload.
bool pdCanRun() {
#ifdef PD_PRELOAD
    return fs::path(PD_PRELOAD).is_absolute() && fs::exists(PD_PRELOAD);
#else
    return true;
#endif
}

#define REQUIRE_PD() \
    if (!pdCanRun()) GTEST_SKIP() << "no sanitizer runtime to preload into Pure Data"

// Pure Data in batch mode on one patch; everything it prints, one line each.
// The patch must end the run itself (`; pd quit`), or pass `-send "pd quit"`.
std::vector<std::string> runPd(const fs::path &patch, const std::string &extra = "") {
    std::string cmd = "cd '" + patch.parent_path().string() + "' && " + pdEnvironment() + "timeout 120 '" + PD_BIN +
                      "' -nogui -noaudio -nomidi -batch -noprefs -stderr -path '" + PD_DIR + "' -path '" + TRACE_DIR + "' " +
                      extra + " -open '" + patch.filename().string() + "'";
    Run r = shell(cmd);
    EXPECT_EQ(r.status, 0) << cmd << "\n" << r.out;
    return split(r.out, '\n');
}

// What Pure Data prints for an error: "error: ..." from pd_error, and
// "verbose(0|1): ..." for a box it could not create.
bool isErrorLine(const std::string &line) {
    return line.rfind("error", 0) == 0 || line.rfind("verbose(0)", 0) == 0 || line.rfind("verbose(1)", 0) == 0 ||
           line.find("couldn't create") != std::string::npos || line.find("connection failed") != std::string::npos;
}

std::vector<std::string> errorLines(const std::vector<std::string> &lines) {
    std::vector<std::string> errors;
    for (const auto &l : lines)
        if (isErrorLine(l)) errors.push_back(l);
    return errors;
}

fs::path writeScratch(const std::string &name, const std::string &text) {
    auto p = testing_support::scratchDir() / name;
    std::ofstream(p) << text;
    return p;
}

// ---- symbols ---------------------------------------------------------------

// The functions ext.h declares, one a line: the names an object may call.
std::set<std::string> interfaceNames() {
    std::set<std::string> names;
    for (const auto &line : split(readFile(fs::path(SOURCE_DIR) / "host" / "ext.h"), '\n')) {
        if (!std::isalpha(static_cast<unsigned char>(line[0])) || line.rfind("typedef", 0) == 0) continue;
        size_t paren = line.find('(');
        if (paren == std::string::npos || line.back() != ';') continue;
        size_t end = paren;
        while (end > 0 && line[end - 1] == ' ') --end;
        size_t begin = end;
        while (begin > 0 && (std::isalnum(static_cast<unsigned char>(line[begin - 1])) || line[begin - 1] == '_')) --begin;
        if (begin < end) names.insert(line.substr(begin, end - begin));
    }
    return names;
}

struct Symbol {
    char type;
    std::string name;
};

std::vector<Symbol> nm(const std::string &args) {
    Run r = shell(std::string("'") + NM_BIN + "' " + args);
    EXPECT_EQ(r.status, 0) << args << "\n" << r.out;
    std::vector<Symbol> syms;
    for (const auto &line : split(r.out, '\n')) {
        std::istringstream in(line);
        std::vector<std::string> f;
        for (std::string w; in >> w;) f.push_back(w);
        if (f.size() == 2 && f[0].size() == 1) syms.push_back({f[0][0], f[1]});
        if (f.size() == 3 && f[1].size() == 1) syms.push_back({f[1][0], f[2]});
    }
    return syms;
}

std::string plainName(std::string n) { return n.substr(0, n.find('@')); }

class PdModule : public ::testing::TestWithParam<std::string> {};

TEST_P(PdModule, ExportsOnlyItsSetupAndKeepsOurInterfaceInside) {
    const std::string name = GetParam();
    fs::path module = fs::path(PD_DIR) / (name + ".pd_linux");
    ASSERT_TRUE(fs::exists(module));
    const auto ours = interfaceNames();
    ASSERT_GT(ours.size(), 25u) << "ext.h declarations not found";

    // the dynamic symbol table: NAME_setup is the one thing defined
    std::vector<std::string> defined;
    for (const auto &s : nm("-D --defined-only '" + module.string() + "'")) defined.push_back(plainName(s.name));
    EXPECT_EQ(defined, std::vector<std::string>{name + "_setup"});

    // nothing of the module defines a Pure Data name: the binding's calls of
    // class_new, gensym, outlet_new ... can only reach Pure Data
    for (const auto &s : nm("'" + module.string() + "'")) {
        if (s.type == 'U' || s.type == 'w' || s.type == 'v') continue;
        EXPECT_FALSE(ours.count(s.name)) << name << " defines " << s.name << " itself";
    }
    // every function of our interface is the binding's, inside the module
    std::set<std::string> local;
    for (const auto &s : nm("'" + module.string() + "'"))
        if (s.type == 't' || s.type == 'T') local.insert(s.name);
    for (const auto &n : ours) EXPECT_TRUE(local.count("pdext_" + n)) << "pdext_" << n << " missing in " << name;
    for (const auto &s : nm("-D --undefined-only '" + module.string() + "'"))
        EXPECT_NE(s.name.rfind("pdext_", 0), 0u) << s.name << " left for the loader to find";

    // the object's own code calls only the renamed interface: a plain name
    // left undefined there would be bound to Pure Data's function
    auto objects = split(readFile(fs::path(PD_OBJECTS_DIR) / (name + ".objects")), '\n');
    ASSERT_FALSE(objects.empty());
    for (const auto &o : objects)
        for (const auto &s : nm("--undefined-only '" + o + "'"))
            EXPECT_FALSE(ours.count(s.name)) << o << " calls " << s.name << " of Pure Data";
}

INSTANTIATE_TEST_SUITE_P(Externals, PdModule, ::testing::ValuesIn(externals()),
                         [](const auto &info) { return info.param; });

// ---- loading ---------------------------------------------------------------

TEST(PdLoad, EveryExternalLoadsAndItsAttachLineGoesToTheDebugLevel) {
    REQUIRE_PD();
    std::string patch = "#N canvas 0 50 600 400 10;\n";
    int y = 10;
    for (const auto &n : externals()) {
        patch += "#X obj 10 " + std::to_string(y) + " " + n + ";\n";
        y += 30;
    }
    patch += "#X obj 300 10 loadbang;\n#X msg 300 40 \\; pd quit;\n";
    patch += "#X connect " + std::to_string(externals().size()) + " 0 " + std::to_string(externals().size() + 1) + " 0;\n";
    auto file = writeScratch("load.pd", patch);
    auto lines = runPd(file);
    EXPECT_EQ(errorLines(lines), std::vector<std::string>{});
    // hidden at the normal level, shown with -verbose
    for (const auto &l : lines) EXPECT_EQ(l.find("DLL_PROCESS_ATTACH"), std::string::npos) << l;
    auto verbose = runPd(file, "-verbose");
    for (const auto &n : externals()) {
        std::string want = "verbose(4): DLL_PROCESS_ATTACH: " + fs::canonical(fs::path(PD_DIR) / (n + ".pd_linux")).string();
        EXPECT_NE(std::find(verbose.begin(), verbose.end(), want), verbose.end()) << want;
    }
}

TEST(PdLoad, EveryHelpPatchLoadsWithoutAnErrorLine) {
    REQUIRE_PD();
    for (const auto &n : externals()) {
        fs::path help = fs::path(PD_DIR) / (n + "-help.pd");
        ASSERT_TRUE(fs::exists(help)) << help;
        std::string text = readFile(help);
        std::string page = "docs/" + n + ".md";
        std::transform(page.begin(), page.end(), page.begin(), [](unsigned char c) { return std::tolower(c); });
        EXPECT_NE(text.find(page), std::string::npos) << n << "-help.pd names its page";
        EXPECT_TRUE(fs::exists(fs::path(SOURCE_DIR) / page)) << page;
        EXPECT_NE(text.find("print"), std::string::npos) << n << "-help.pd prints the output";
        auto lines = runPd(help, "-send 'pd quit'");
        EXPECT_EQ(errorLines(lines), std::vector<std::string>{}) << n;
    }
}

TEST(PdLoad, APatchClosedAndOpenedAgainLoadsCleanly) {
    REQUIRE_PD();
    auto dir = testing_support::scratchDir();
    std::ofstream(dir / "inner.pd") << "#N canvas 0 50 400 300 10;\n"
                                       "#X obj 10 10 r inner-in;\n"
                                       "#X obj 10 40 Keyledger;\n"
                                       "#X obj 10 70 print inner;\n"
                                       "#X obj 100 10 Evolvarium;\n#X obj 100 40 Chaoticon;\n#X obj 100 70 Tonefold;\n"
                                       "#X connect 0 0 1 1;\n#X connect 1 0 2 0;\n";
    std::string d = dir.string();
    std::ofstream(dir / "outer.pd") << "#N canvas 0 50 400 300 10;\n"
                                       "#X obj 10 10 loadbang;\n"
                                       "#X msg 10 40 \\; pd open inner.pd " +
                                           d +
                                           " \\; inner-in list 60 -1 48 \\; pd-inner.pd menuclose 1"
                                           " \\; pd open inner.pd " +
                                           d +
                                           " \\; inner-in list 62 -1 50 \\; pd-inner.pd menuclose 1 \\; pd quit;\n"
                                           "#X connect 0 0 1 0;\n";
    auto lines = runPd(dir / "outer.pd");
    EXPECT_EQ(errorLines(lines), std::vector<std::string>{});
    auto count = [&](const std::string &l) { return std::count(lines.begin(), lines.end(), l); };
    EXPECT_EQ(count(" new Keyledger object instance added to patch..."), 2);
    EXPECT_EQ(count("inner: 48"), 1);
    EXPECT_EQ(count("inner: 50"), 1);
}

// ---- the differential test -------------------------------------------------

// Numbers as a 32-bit float carries them, text as it is.
std::string normalAtom(const std::string &tok) {
    char *end = nullptr;
    double d = std::strtod(tok.c_str(), &end);
    if (tok.empty() || *end != '\0' || tok.find_first_of("xX") != std::string::npos) return tok;
    if (std::isnan(d)) return "nan";
    float f = std::isfinite(d) && std::fabs(d) > 3.4028234663852886e38 ? static_cast<float>(std::copysign(INFINITY, d))
                                                                       : static_cast<float>(d);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(f));
    return buf;
}

// "out BOX OUTLET SEL ATOMS" with int and float as one kind, "number".
std::string normalOut(const std::string &line) {
    std::istringstream in(line);
    std::vector<std::string> f;
    for (std::string w; in >> w;) f.push_back(w);
    if (f.size() < 4) return line;
    std::string s = f[0] + " " + f[1] + " " + f[2] + " " + ((f[3] == "int" || f[3] == "float") ? "number" : f[3]);
    for (size_t i = 4; i < f.size(); ++i) s += " " + normalAtom(f[i]);
    return s;
}

std::map<std::string, std::string> boxClasses(const std::string &script) {
    std::map<std::string, std::string> m;
    for (const auto &line : split(script, '\n')) {
        std::istringstream in(line);
        std::string stmt, name, cls;
        if (in >> stmt >> name >> cls && stmt == "obj") m[name] = cls;
    }
    return m;
}

std::vector<std::string> patchrunEvents(const std::string &script) {
    auto r = testing_support::runPatchrun(script, "--seed 0");
    EXPECT_EQ(r.status, 0) << r.err;
    auto classes = boxClasses(script);
    std::vector<std::string> events;
    const std::string notUnderstood = ": doesn't understand ";
    for (const auto &l : r.lines) {
        size_t colon = l.find(notUnderstood);
        if (l.rfind("out ", 0) == 0)
            events.push_back(normalOut(l));
        else if (l.rfind("post ", 0) == 0)
            events.push_back(l);
        else if (l.rfind("error ", 0) == 0 && colon != std::string::npos)
            events.push_back("error " + classes[l.substr(6, colon - 6)] + l.substr(colon));
    }
    return events;
}

std::vector<std::string> pdEvents(const std::vector<std::string> &lines) {
    std::vector<std::string> events;
    for (const auto &l : lines) {
        if (l.rfind("out ", 0) == 0)
            events.push_back(normalOut(l));
        else if (l.rfind("error: ", 0) == 0)
            events.push_back("error " + l.substr(7));
        else
            events.push_back("post " + l);
    }
    return events;
}

// Translates the script; false (with the reason) when Pure Data cannot carry it.
// Where two event lists part, with a few lines of context.
std::string firstDifference(const std::vector<std::string> &got, const std::vector<std::string> &expected) {
    size_t i = 0;
    while (i < got.size() && i < expected.size() && got[i] == expected[i]) ++i;
    if (i == got.size() && i == expected.size()) return "";
    std::string s = "first difference at event " + std::to_string(i) + "\n";
    for (size_t k = i >= 3 ? i - 3 : 0; k < i + 4; ++k) {
        s += "  pd:       " + (k < got.size() ? got[k] : "<end>") + "\n";
        s += "  patchrun: " + (k < expected.size() ? expected[k] : "<end>") + "\n";
    }
    return s;
}

bool translate(const fs::path &script, const fs::path &patch, std::string *why) {
    Run r = shell(std::string("'") + PYTHON + "' '" + PATCH2PD + "' --trace difftrace -o '" + patch.string() + "' '" +
                  script.string() + "'");
    EXPECT_TRUE(r.status == 0 || r.status == 3) << r.out;
    *why = r.out;
    return r.status == 0;
}

void expectSameInBothHosts(const std::string &label, const std::string &script) {
    auto scriptFile = writeScratch("diff.patch", script);
    auto patchFile = testing_support::scratchDir() / "diff.pd";
    std::string why;
    ASSERT_TRUE(translate(scriptFile, patchFile, &why)) << label << ": " << why;
    auto expected = patchrunEvents(script);
    auto got = pdEvents(runPd(patchFile));
    ASSERT_GT(expected.size(), 2u) << label;
    EXPECT_EQ(firstDifference(got, expected), "") << label;
}

TEST(PdDifferential, ExampleScriptsThatPureDataCarriesExactly) {
    REQUIRE_PD();
    // Every example, and what becomes of it: compared in both hosts (no
    // reason), or refused by patch2pd for a value a 32-bit float cannot hold,
    // with that reason. A new example must be placed here.
    const std::map<std::string, std::string> examples = {
        {"held-keys", ""},
        {"note-filter", ""},
        {"sequencer", ""},
        {"demo", "float 3.9 is not exact in 32 bits"},
        {"pattern-to-notes", "float 3.9 is not exact in 32 bits"},
        {"breeding-cycle", "float 3.8 is not exact in 32 bits"},
        // the solutions' doubles (K, X0) would reach the Ensemble rounded
        {"breed-by-ear", "Pure Data carries as 32-bit floats"},
        {"ensemble", "Pure Data carries as 32-bit floats"},
    };
    std::set<std::string> seen;
    for (const auto &entry : fs::directory_iterator(fs::path(SOURCE_DIR) / "examples")) {
        if (entry.path().extension() != ".patch") continue;
        std::string stem = entry.path().stem().string();
        seen.insert(stem);
        auto it = examples.find(stem);
        if (it == examples.end()) {
            ADD_FAILURE() << stem << ".patch: not listed as compared or refused";
            continue;
        }
        std::string why;
        auto patchFile = testing_support::scratchDir() / (stem + ".pd");
        bool carried = translate(entry.path(), patchFile, &why);
        if (!it->second.empty()) {
            EXPECT_FALSE(carried) << stem << " is now carried: compare it";
            EXPECT_NE(why.find("patch2pd: "), std::string::npos) << stem;
            EXPECT_NE(why.find(it->second), std::string::npos) << stem << ": " << why;
            continue;
        }
        ASSERT_TRUE(carried) << stem << ": " << why;
        auto expected = patchrunEvents(readFile(entry.path()));
        auto got = pdEvents(runPd(patchFile));
        EXPECT_GT(expected.size(), 2u) << stem;
        EXPECT_EQ(firstDifference(got, expected), "") << stem;
    }
    for (const auto &[stem, reason] : examples) EXPECT_TRUE(seen.count(stem)) << stem << ".patch is gone";
}

struct Sequence {
    const char *name;
    const char *script;
};

// Per object: every inlet, every outlet, the number rule both ways, the
// fallbacks of the host's delivery and a chain that comes back into the box.
const Sequence kSequences[] = {
    {"Chaoticon", R"(obj c Chaoticon
send c 0 int 8
send c 1 int 2
send c 2 int 4
send c 3 int 2
send c 4 float 3.875
send c 5 float 0.25
send c 6 float 0.5
send c 7 list 0.0 0.5
send c 8 list 0 7
send c 9 float 12.5
send c 9 int 9
send c 4 int 3
send c 10 bang
send c 10 int 16
send c 0 bang
send c 7 bang
send c 8 bang
send c 0 list 1 2
send c 7 int 3
send c 8 float 2.5
send c 1 foo
send c 0 foo 1
send c 1 float 3.75
)"},
    {"Tonefold", R"(obj m Modeshelf
obj s Modeshelf
obj c Chaoticon
obj f Tonefold
connect m 1 f 4
connect m 0 f 2
connect s 0 f 3
connect c 0 f 0
send m 0 int 1
send s 0 int 37
send c 0 int 8
send c 4 float 3.875
send c 7 list 0.0
send c 8 list 0
send f 1 list 60 64 67
send f 5 int 2
send f 4 list
send f 5 list
send f 1 int 62
send f 0 float 3.5
send f 0 list 0 3 5 7 1
send f 2 int 5
send f 3 list
send f 0 bang
send f 4 float 7.5
send f 0 list 1 2 3
)"},
    {"Keyledger", R"(obj k Keyledger
connect k 0 k 0
send k 1 list 60 -1 48 52 55
send k 1 list 62 -1 50 55
send k 0 list 60
send k 0 int 62
send k 1 list 64 67 -1 43
send k 0 float 64.5
send k 0 int 67
send k 1 int 5
send k 1 list 69 -1 45
send k 2 bang
send k 1 list 70 -1 45
send k 0 bang
send k 2 int 3
send k 0 foo
send k 0 list 70
)"},
    {"Modeshelf", R"(obj m Modeshelf
send m 0 int 37
send m 0 bang
send m 0 float 2.5
send m 0 int 100
send m 0 int -1
send m 0 int 3000
send m 0 list 1 2
send m 0 foo
)"},
    {"Pitchwarden", R"(obj w Pitchwarden
obj k Keyledger
connect w 0 k 0
send w 0 list 60 100
send w 0 list 60 90
send w 0 list 60 0
send w 0 list 60 0
send w 0 list 64 100
send w 0 list 64 100
send w 0 list 64 0
send w 1 bang
send w 0 list 64 0
send w 0 list 200 80
send w 0 list 1 2 3
send w 0 int 5
send w 1 list 1 2
send w 0 foo
send w 0 list 61.5 100
)"},
    {"Evolvarium", R"(obj e Evolvarium
send e 0 Generate
send e 0 GetSol 0
send e 0 GetSol 99
send e 0 SetSol PlayModule::EnableModule[0] 1 PlayModule::PatternGen[0]::PatLen 16 PlayModule::PatternGen[0]::K 3.75 PlayModule::Rating 4.0 TempoPanel::Tempo 4 current 0
send e 0 SetSol PlayModule::Rating 1.5 current 1
send e 0 SetSol PlayModule::Rating 2 current 2
send e 0 NextGen MutationRate 0.25
send e 0 GetSol 0
send e 0 GetSol 1
send e 1 GetSol 0
send e 0 foo
)"},
    // patchrun's built-ins as patch2pd carries them: step's positions, wrap
    // and stored lists, route's rest as bang, number, symbol or list
    {"step", R"(obj s step
obj k Keyledger
connect s 1 k 2
send s 0 bang
send s 1 list 60 62.5 64
send s 0 bang
send s 0 int -1
send s 0 bang
send s 0 bang
send s 0 int 4
send s 0 bang
send s 1 int 7
send s 0 bang
send s 0 bang
send s 0 list 48 50
send s 0 bang
send s 0 bang
)"},
    {"route", R"(obj r route chord melody cue name
send r 0 chord 60 64 67
send r 0 melody 72
send r 0 melody 72.5
send r 0 cue
send r 0 name Tonefold
send r 0 tempo 120
send r 0 list 1 2
send r 0 int 5
send r 0 bang
)"},
    // the everyday vocabulary, each class through every inlet and outlet
    // (values a 32-bit float holds, whole where Pure Data has no int)
    {"trigger", R"(obj t t b i f l a
obj u trigger
send t 0 bang
send t 0 int 3
send t 0 float 2.0
send t 0 list 4 5.5 6
send u 0 cue 7
send u 0 int 9
send u 0 list 1 2
)"},
    {"pack", R"(obj p pack i f 3
obj q pack
send p 1 float 2.5
send p 2 int 8
send p 0 int 1
send p 0 bang
send p 0 list 5 6.5
send q 1 int 4
send q 0 int 2
)"},
    {"unpack", R"(obj u unpack 0 0 0
obj v unpack
send u 0 list 1 2.5 3 4
send u 0 list 7
send u 0 int 9
send v 0 list 5 6
)"},
    {"arithmetic", R"(obj a + 2
obj s - 1.5
obj m * 3
obj d / 4
obj chain + 0
connect a 0 m 0
connect m 0 chain 1
send a 0 int 5
send a 1 int 10
send a 0 float 0.5
send s 0 int 4
send s 1 int 8
send s 0 list 2 1
send m 0 int -3
send d 0 int 8
send d 1 int 0
send d 0 int 8
send chain 0 int 1
send a 0 bang
)"},
    {"select", R"(obj s sel 1 2.5 7
obj one select 4
send s 0 int 1
send s 0 float 2.5
send s 0 float 7.0
send s 0 int 3
send one 0 int 4
send one 1 int 5
send one 0 int 4
send one 0 int 5
)"},
    {"value", R"(obj f f 2.5
obj i i 3
connect i 0 f 1
send f 0 bang
send f 1 int 4
send f 0 bang
send f 0 float 1.5
send i 0 bang
send i 0 float 7.75
send i 1 int -2
send i 0 bang
send f 0 bang
)"},
    {"spigot", R"(obj s spigot
obj o spigot 1
send s 0 int 1
send s 1 int 1
send s 0 int 2
send s 0 list 3 4
send s 0 cue 5
send s 1 int 0
send s 0 int 6
send o 0 float 7.5
)"},
    // loaded through an Evolvarium in both hosts: the solution's doubles
    // cross Pure Data as 32-bit floats both ways, compared so. A rated
    // solution, generated and then bred, is read back whole: its lists'
    // whole values (DupX0's 0.0) arrive from Pure Data as integers and are
    // kept, every one
    {"Auditioner", R"(obj e Evolvarium
obj a Auditioner
connect a 1 e 0
connect e 0 a 0
send e 0 Generate
send a 0 load 2
send a 0 set PlayModule::PatternGen[0]::K 3.875
send a 0 set PlayModule::PatternGen[0]::PatLen 12
send a 0 set PlayModule::NoteTrigger[0]::OctaveRange 3
send a 0 rate 4.5
send a 0 int 1
send a 0 float 3.5
send a 0 rate 2
send a 0 load 2
send a 0 rate 3
send e 0 GetSol 2
send e 0 NextGen MutationRate 0.25
send a 0 load 0
send a 0 rate 5
send e 0 GetSol 0
send a 0 load
send a 0 load 99
send a 0 set PlayModule::Nothing 1
send a 0 foo
)"},
};

void PrintTo(const Sequence &s, std::ostream *os) { *os << s.name; }

class PdSequence : public ::testing::TestWithParam<Sequence> {};

TEST_P(PdSequence, GivesTheSameMessagesAsPatchrun) {
    REQUIRE_PD();
    expectSameInBothHosts(GetParam().name, GetParam().script);
}

INSTANTIATE_TEST_SUITE_P(Objects, PdSequence, ::testing::ValuesIn(kSequences), [](const auto &info) { return info.param.name; });

TEST(PdTranslator, RefusesWhatPureDataCannotCarryExactly) {
    const std::pair<const char *, const char *> cases[] = {
        {"obj c Chaoticon\nsend c 4 float 3.9\n", "not exact in 32 bits"},
        {"obj k Keyledger\nsend k 0 int 16777217\n", "beyond what a 32-bit float holds"},
        {"obj k Keyledger\nsend k 0 float nan\n", "cannot be typed"},
        {"obj k Keyledger\nfree k\n", "no counterpart"},
        {"obj k Keyledger\nassist k in 0\n", "no counterpart"},
        {"obj s step 4\n", "step takes no creation arguments"},
        {"obj r route float\n", "type name"},
        {"obj x Unknown\n", "--outlets Unknown=N"},
    };
    for (const auto &[script, reason] : cases) {
        std::string why;
        EXPECT_FALSE(translate(writeScratch("refused.patch", script), testing_support::scratchDir() / "refused.pd", &why))
            << script;
        EXPECT_NE(why.find(reason), std::string::npos) << script << why;
    }
}

TEST(PdTranslator, BuiltInsBecomePureDataClocksAndMakenote) {
    REQUIRE_PD();
    // patchrun's built-ins as Pure Data's: metro ticks at 0, 100 and 200 ms;
    // makenote's pair now and its note-off 50 ms later, as lists
    const char *script = "obj c metro 100\nobj n makenote 90 50\nobj d delay 30\n"
                         "send c 0 bang\nsend n 0 int 60\nsend d 0 bang\nwait 250\nsend c 0 stop\n";
    auto patchFile = testing_support::scratchDir() / "builtins.pd";
    std::string why;
    ASSERT_TRUE(translate(writeScratch("builtins.patch", script), patchFile, &why)) << why;
    auto got = pdEvents(runPd(patchFile));
    const std::vector<std::string> expected = {"out c 0 bang", "out n 0 list 60 90", "out d 0 bang",   "out n 0 list 60 0",
                                               "out c 0 bang", "out c 0 bang"};
    EXPECT_EQ(firstDifference(got, expected), "");
}

// ---- the package -------------------------------------------------------------

// The archive unpacked into a throwaway home's externals folder, as
// docs/pd.md says, and Pure Data started there without -path: every help
// patch, the live patch and a patch that declares the package open without
// an error line.
TEST(PdPackage, InstallsIntoTheExternalsFolderAndOpensWithoutAPath) {
    REQUIRE_PD();
    auto home = testing_support::scratchDir() / "home";
    fs::remove_all(home);
    fs::path extra = home / ".local" / "lib" / "pd" / "extra";
    fs::create_directories(extra);
    ASSERT_TRUE(fs::exists(PD_PACKAGE)) << PD_PACKAGE;
    std::string sum = readFile(std::string(PD_PACKAGE) + ".sha256");
    EXPECT_EQ(sum.substr(64), "  " + fs::path(PD_PACKAGE).filename().string() + "\n");
    // the install step of docs/pd.md
    auto unpack = shell(std::string("'") + PYTHON + "' -m zipfile -e '" + PD_PACKAGE + "' '" + extra.string() + "'");
    ASSERT_EQ(unpack.status, 0) << unpack.out;
    fs::path pkg = extra / "chaosbreed";
    for (const char *f : {"README.txt", "LICENSE", "live.pd", "heldkeys.pd", "patchrun-step.pd", "patchrun-rest.pd"})
        EXPECT_TRUE(fs::exists(pkg / f)) << f;
    std::vector<fs::path> patches;
    for (const auto &n : externals()) {
        EXPECT_TRUE(fs::exists(pkg / (n + ".pd_linux"))) << n;
        patches.push_back(pkg / (n + "-help.pd"));
    }
    patches.push_back(pkg / "live.pd");
    // a patch of the user's own, elsewhere
    fs::path mine = home / "mine.pd";
    std::ofstream(mine) << "#N canvas 0 50 400 300 10;\n#X declare -path chaosbreed;\n#X obj 10 10 Chaoticon;\n"
                           "#X obj 10 40 Ensemble;\n#X obj 10 70 patchrun-step;\n#X obj 10 100 Evolvarium;\n";
    patches.push_back(mine);
    std::string opens;
    for (const auto &p : patches) opens += " -open '" + p.string() + "'";
    auto r = shell("cd '" + home.string() + "' && HOME='" + home.string() + "' " + pdEnvironment() + "timeout 120 '" + PD_BIN +
                  "' -nogui -noaudio -nomidi -batch -noprefs -stderr" + opens + " -send 'pd quit'");
    EXPECT_EQ(r.status, 0) << r.out;
    auto lines = split(r.out, '\n');
    EXPECT_EQ(errorLines(lines), std::vector<std::string>{});
    for (const auto &n : externals())
        EXPECT_NE(std::find(lines.begin(), lines.end(), n + " object loaded..."), lines.end()) << n;
}

// ---- the live patch ----------------------------------------------------------

TEST(PdLive, PlaysNotesFromASimulatedKeyboard) {
    REQUIRE_PD();
    // the live patch as an abstraction, its MIDI input replaced by messages to
    // the keyboard's receiver, the notes it plays printed
    auto dir = testing_support::scratchDir();
    std::ofstream(dir / "live-run.pd") << "#N canvas 0 50 400 300 10;\n"
                                          "#X obj 10 10 live;\n"
                                          "#X obj 10 40 r live-played;\n"
                                          "#X obj 10 70 print played;\n"
                                          "#X obj 200 10 loadbang;\n"
                                          "#X obj 200 40 delay 100;\n"
                                          "#X msg 200 70 \\; live-keys 60 100 \\; live-keys 64 100 \\; live-keys 67 100"
                                          " \\; live-clock 1;\n"
                                          "#X obj 200 100 delay 5000;\n"
                                          "#X msg 200 130 \\; live-keys 64 0 \\; live-clock 0 \\; pd quit;\n"
                                          "#X connect 1 0 2 0;\n#X connect 3 0 4 0;\n#X connect 4 0 5 0;\n"
                                          "#X connect 3 0 6 0;\n#X connect 6 0 7 0;\n"
                                          // breeding while it plays: Generate, solution 2 loaded by its
                                          // number, modules switched on, rated 4, then loaded again by
                                          // the load button, bred
                                          "#X obj 300 40 delay 1000;\n"
                                          "#X msg 300 70 \\; live-breed Generate \\; live-solution 2 \\; live-enable bang"
                                          " \\; live-rating 4 \\; live-rate bang \\; live-load bang \\; live-mark loaded;\n"
                                          "#X connect 3 0 8 0;\n#X connect 8 0 9 0;\n"
                                          // the keys change while the Ensemble plays
                                          "#X obj 300 100 delay 3000;\n"
                                          "#X msg 300 130 \\; live-keys 50 100 \\; live-keys 57 100 \\; live-mark keys;\n"
                                          "#X connect 3 0 10 0;\n#X connect 10 0 11 0;\n"
                                          "#X obj 300 160 delay 4500;\n"
                                          "#X msg 300 190 \\; live-breed NextGen MutationRate 0.2;\n"
                                          "#X connect 3 0 12 0;\n#X connect 12 0 13 0;\n"
                                          "#X obj 10 100 r live-ensemble;\n#X obj 10 130 print ensemble;\n"
                                          "#X obj 10 160 r live-mark;\n#X obj 10 190 print mark;\n"
                                          "#X connect 14 0 15 0;\n#X connect 16 0 17 0;\n";
    auto lines = runPd(dir / "live-run.pd", "-path '" + std::string(SOURCE_DIR) + "/examples/pd'");
    EXPECT_EQ(errorLines(lines), std::vector<std::string>{});
    int notes = 0;
    std::set<std::string> pitches;
    for (const auto &l : lines)
        if (l.rfind("played: ", 0) == 0) {
            ++notes;
            pitches.insert(split(l, ' ').at(1));
        }
    EXPECT_GE(notes, 10);
    EXPECT_GE(pitches.size(), 2u);
    // Load: the Auditioner asked for solution 2 (by number, then by the
    // button) and Rate stored it with the rating; Breed bred
    EXPECT_NE(std::find(lines.begin(), lines.end(), "solIdx 2"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "solRating 4.000000"), lines.end());
    // the load button's load came after the rating: the solution carries it
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [](const std::string &l) { return l.rfind("solution: list PlayModule:Rating 4 ", 0) == 0; }));
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Done nextGen()"), lines.end());
    // the Ensemble plays the loaded solution, and the keys change what it plays
    std::set<std::string> before, after;
    std::string phase;
    for (const auto &l : lines) {
        if (l.rfind("mark: ", 0) == 0) phase = l.substr(6);
        auto f = split(l, ' ');
        if (l.rfind("ensemble: ", 0) == 0 && f.size() == 3 && f[2] != "0") (phase == "keys" ? after : before).insert(f[1]);
    }
    EXPECT_FALSE(before.empty());
    EXPECT_FALSE(after.empty());
    EXPECT_NE(before, after);
}

}  // namespace
