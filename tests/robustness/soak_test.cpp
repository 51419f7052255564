// The soak: a long random script across all six objects joined by patch
// cords, run through patchrun. It must end normally (under the sanitizer
// build LeakSanitizer also fails the run on any leak), and afterwards every
// object must still answer known messages exactly as a fresh one does.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Repeatable on every platform: only the raw engine output is used.
class Dice {
public:
    explicit Dice(uint64_t seed) : rng_(seed) {}
    // Both ends are included: in(-1, 9) has a span of 11, so the remainder 0 to 10 lands on -1 to
    // 9. The range must satisfy lo <= hi; a span of zero would divide by zero. A standard
    // distribution is avoided here because its results may differ between library implementations.
    int64_t in(int64_t lo, int64_t hi) { return lo + static_cast<int64_t>(rng_() % static_cast<uint64_t>(hi - lo + 1)); }
    bool chance(int percent) { return in(1, 100) <= percent; }
    // Keeps the top 53 bits of the draw, as many as a double's mantissa holds, and divides by 2 to
    // the 53rd. The result is exact and lies in [0, 1), so 1.0 itself never comes up.
    double unit() { return static_cast<double>(rng_() >> 11) / 9007199254740992.0; }
    // The list must not be empty: with size 0 the call becomes in(0, -1), whose span is zero. The
    // reference points into the list passed in, so with a temporary vector it is valid only until
    // the end of the full expression.
    template <typename T>
    const T &of(const std::vector<T> &v) { return v[static_cast<size_t>(in(0, static_cast<int64_t>(v.size()) - 1))]; }

private:
    std::mt19937_64 rng_;
};

// The ends of the signed 32-bit and 64-bit ranges, plus 2 to the 32nd, whose low 32 bits are all
// zero, and two billion, which fits 32 bits until it is doubled.
const std::vector<std::string> extremeInts = {"0", "-1", "2147483647", "-2147483648", "9223372036854775807",
                                              "-9223372036854775808", "4294967296", "2000000000"};
// 1e300 and 1e-300 are ordinary doubles, but in single precision the first is out of range and the
// second becomes zero. The two zeros differ only in their sign bit.
const std::vector<std::string> extremeFloats = {"nan", "inf", "-inf", "1e300", "-1e300", "1e-300", "0.0", "-0.0"};
// Mixes words that have a meaning in Evolvarium's messages with a plain unknown word and two
// numbers no integer can hold, for places where a receiver expects a note or a sample.
const std::vector<std::string> oddAtoms = {"current", "&", "PlayModule::Rating", "foo", "nan", "1e300"};

// A scale note list as Modeshelf sends it: header 0, then the pitch classes
// over ten octaves.
std::string scaleList(const std::vector<int> &classes) {
    std::string s = "0";
    // For the classes 0 4 7 the text runs "0 0 4 7 12 16 19" and so on up to 115: the header and
    // 30 notes. Class 11 in the last octave gives the highest possible note of a twelve-tone
    // scale, 119.
    for (int o = 0; o < 10; ++o)
        for (int p : classes) s += " " + std::to_string(o * 12 + p);
    return s;
}

// Collects the patch script as text. Only send() raises the message count; wiring, waits and
// remakes go through line() or straight into the text, so the count measures real traffic to the
// boxes.
struct Script {
    std::ostringstream text;
    long messages = 0;
    void send(const std::string &box, long inlet, const std::string &message) {
        text << "send " << box << ' ' << inlet << ' ' << message << '\n';
        ++messages;
    }
    void line(const std::string &statement) { text << statement << '\n'; }
};

// The boxes form a chain, so one random message can set off several objects: Evolvarium feeds
// Chaoticon, whose patterns go through Tonefold and Keyledger to Pitchwarden and the note output.
// Boxes are created before the cords that name them. A cord added here at t, k or w must also be
// added in remake().
const char *kWiring = R"(obj m Modeshelf
obj m2 Modeshelf
obj c Chaoticon
obj t Tonefold
obj k Keyledger
obj w Pitchwarden
obj e Evolvarium
obj n noteout
obj b Ensemble
connect b 0 n 0
connect b 5 n 0
connect m 1 t 4
connect m 0 t 2
connect m2 0 t 3
connect c 0 t 0
connect e 0 c 8
connect t 0 k 1
connect k 1 n 1
connect k 0 n 0
connect k 0 w 0
connect w 0 n 0
)";

// The boxes that the script deletes and makes again, with their cords.
void remake(Script &s, const std::string &box) {
    // The new box starts without the old one's state, in the middle of running traffic. Its
    // incoming and outgoing cords are both listed again, since a cord left out would cut that path
    // for the rest of the soak. A name other than t, k or w would be freed and not made again.
    s.line("free " + box);
    if (box == "t") {
        s.line("obj t Tonefold");
        for (const char *c : {"connect m 1 t 4", "connect m 0 t 2", "connect m2 0 t 3", "connect c 0 t 0", "connect t 0 k 1"})
            s.line(c);
    } else if (box == "k") {
        s.line("obj k Keyledger");
        for (const char *c : {"connect t 0 k 1", "connect k 1 n 1", "connect k 0 n 0", "connect k 0 w 0"}) s.line(c);
    } else if (box == "w") {
        s.line("obj w Pitchwarden");
        for (const char *c : {"connect k 0 w 0", "connect w 0 n 0"}) s.line(c);
    }
}

// Gives n numbers from lo to hi, both included, with single spaces between them and none at the
// ends; n = 0 gives an empty string.
std::string numbers(Dice &d, int n, int64_t lo, int64_t hi) {
    std::string s;
    for (int i = 0; i < n; ++i) s += (i ? " " : "") + std::to_string(d.in(lo, hi));
    return s;
}

void pitchwarden(Script &s, Dice &d) {
    if (d.chance(2)) return s.send("w", 1, "bang");
    if (d.chance(3)) return s.send("w", d.in(0, 1), d.of(std::vector<std::string>{"int 60", "list 60", "list 60 100 5", "bang", "list"}));
    // The usual pitches run a little past both ends of the MIDI range 0 to 127, so the edges are
    // crossed often and not only by the rare extreme values.
    std::string pitch = d.chance(3) ? d.of(extremeInts) : std::to_string(d.in(-5, 135));
    // Velocity 0 is a note-off. About three in ten messages end a note, so the counts of held
    // notes fall as well as rise. The extreme floats are drawn only when the first test fails,
    // which makes them about 1.4 percent of these messages.
    std::string velocity = d.chance(30) ? "0" : d.chance(2) ? d.of(extremeFloats) : std::to_string(d.in(-2, 127));
    s.send("w", 0, "list " + pitch + " " + velocity);
}

void keyledger(Script &s, Dice &d) {
    int64_t roll = d.in(1, 100);
    if (roll <= 45) {
        // Keys come from 36 to 96, the same range the playing messages below use, so that played
        // keys often meet a stored pairing. The -1 put between keys and notes further down is the
        // separator.
        std::string keys = numbers(d, static_cast<int>(d.in(1, 3)), 36, 96);
        std::string notes = numbers(d, static_cast<int>(d.in(1, 4)), 24, 108);
        if (d.chance(10)) return s.send("k", 1, "list " + keys);            // no separator
        if (d.chance(5)) return s.send("k", 1, "list -1 " + notes);         // no keys
        if (d.chance(2)) return s.send("k", 1, "list " + d.of(oddAtoms) + " -1 " + d.of(extremeInts));
        return s.send("k", 1, "list " + keys + " -1 " + notes);
    }
    // Played keys arrive as a single int or as a list of up to four, so both message forms run
    // against the same stored pairings.
    if (roll <= 92) return s.send("k", 0, d.chance(30) ? "int " + std::to_string(d.in(36, 96)) : "list " + numbers(d, static_cast<int>(d.in(1, 4)), 36, 96));
    if (roll <= 96) return s.send("k", 2, "bang");
    // An int on the inlet that otherwise gets lists, and below it a list without atoms: message
    // shapes that carry no pairing and no key.
    if (roll <= 98) return s.send("k", 1, "int 60");
    s.send("k", 0, "list");
}

void tonefold(Script &s, Dice &d) {
    int64_t roll = d.in(1, 100);
    if (roll <= 40) return s.send("t", 1, "list " + numbers(d, static_cast<int>(d.in(1, 4)), 36, 96));
    // Pattern values reach below zero and up to 40. With a triad over ten octaves as the sub scale
    // the last degree is 30, so such a pattern can run off either end of the table.
    if (roll <= 60) return s.send("t", 0, "list " + numbers(d, static_cast<int>(d.in(1, 32)), -3, 40));
    if (roll <= 70) return s.send("t", 5, "int " + std::to_string(d.in(-2, 8)));
    if (roll <= 80) return s.send("t", 4, "int " + (d.chance(5) ? d.of(extremeInts) : std::to_string(d.in(0, 14))));
    // From here on the messages have the wrong shape for their inlet: empty lists where ints
    // belong, lists of extreme and odd atoms, and ints where scales belong.
    if (roll <= 85) return s.send("t", d.in(4, 5), "list");
    if (roll <= 90) return s.send("t", d.in(0, 3), "list " + d.of(extremeInts) + " " + d.of(extremeFloats) + " " + d.of(oddAtoms));
    if (roll <= 95) return s.send("t", d.in(2, 3), "int 5");
    s.send("t", d.in(0, 3), "list");
}

void modeshelf(Script &s, Dice &d) {
    // The two boxes feed different inlets of Tonefold: m gives the main scale and its notes per
    // octave, m2 the sub scale. Changing them independently produces pairs of scales that need not
    // fit together.
    std::string box = d.chance(50) ? "m" : "m2";
    if (d.chance(10)) return s.send(box, 0, "bang");
    s.send(box, 0, "int " + (d.chance(5) ? d.of(extremeInts) : std::to_string(d.in(0, 70))));
}

void chaoticon(Script &s, Dice &d) {
    // Drawn once, before the inlet is chosen. The transposition list and the default case ignore
    // it, and the list on inlet 7 takes one odd atom beside one ordinary number.
    bool wild = d.chance(4);
    switch (d.in(0, 10)) {
    case 0: return s.send("c", 0, wild ? "int " + d.of(extremeInts) : "int " + std::to_string(d.in(1, 48)));
    case 1: return s.send("c", 1, wild ? "int " + d.of(extremeInts) : "int " + std::to_string(d.in(0, 60)));
    case 2: return s.send("c", 2, wild ? "int " + d.of(extremeInts) : "int " + std::to_string(d.in(0, 24)));
    case 3: return s.send("c", 3, wild ? "int " + d.of(extremeInts) : "int " + std::to_string(d.in(1, 4)));
    // The draw lies in [3.5, 4), but std::to_string writes six decimals, so 3.9999998 is sent as
    // 4.000000 and the upper end can be reached after all.
    case 4: return s.send("c", 4, wild ? "float " + d.of(extremeFloats) : "float " + std::to_string(3.5 + d.unit() / 2));
    case 5: return s.send("c", 5, wild ? "float " + d.of(extremeFloats) : "float " + std::to_string(d.unit()));
    case 6: return s.send("c", 6, wild ? "float " + d.of(extremeFloats) : "float " + std::to_string(d.unit() / 100));
    case 7: return s.send("c", 7, "list " + (wild ? d.of(oddAtoms) : std::to_string(d.unit())) + " " + std::to_string(d.unit()));
    case 8: return s.send("c", 8, "list " + numbers(d, static_cast<int>(d.in(1, 3)), -12, 24));
    case 9: return s.send("c", 9, "float " + (wild ? d.of(extremeFloats) : std::to_string(d.in(1, 24))));
    default: return s.send("c", d.chance(50) ? 0 : 10, d.chance(50) ? "bang" : "int " + std::to_string(d.in(1, 48)));
    }
}

void evolvarium(Script &s, Dice &d, bool heavy) {
    // These messages make or breed a whole population, which is why soakScript() asks for them
    // only 4 times in 10000 rolls. The current index may lie outside the ten solutions, which
    // selects solution 0 in creation.
    if (heavy)
        return s.send("e", 0, d.chance(50) ? "Generate current " + std::to_string(d.in(-1, 12))
                                           : "NextGen MutationRate " + std::to_string(d.unit()) + " current " + std::to_string(d.in(0, 11)));
    // Mostly one of the ten generated solutions or -1. One time in twenty the index is 10 to 40,
    // and a SetSol there makes the population grow.
    int64_t idx = d.chance(5) ? d.in(10, 40) : d.in(-1, 9);
    if (d.chance(50)) return s.send("e", 0, "GetSol " + std::to_string(idx));
    std::string mod = std::to_string(d.in(0, 11));
    s.send("e", d.chance(3) ? 1 : 0,
           "SetSol PlayModule::Rating " + std::to_string(d.unit()) + " current " + std::to_string(idx) +
               " TempoPanel::Tempo " + std::to_string(d.in(60, 180)) + " PlayModule::EnableModule[" + mod + "] 1" +
               " PlayModule::PatternGen[" + mod + "]::PatLen " + std::to_string(d.in(1, 64)) + " PlayModule::PatternGen[" +
               mod + "]::SeqLen " + std::to_string(d.in(0, 32)) + " PlayModule::PatternGen[" + mod + "]::K " +
               std::to_string(3.5 + d.unit() / 2));
}

// The Ensemble: settings of a few modules (sane, extreme or odd), Bangers,
// ticks, keys and the patch's key.
void ensemble(Script &s, Dice &d) {
    int64_t roll = d.in(1, 100);
    if (roll <= 40) return s.send("b", 1, "bang");
    if (roll <= 50) return s.send("b", 2, "list " + std::to_string(d.in(-5, 135)) + " " + (d.chance(2) ? "0" : "100"));
    if (roll <= 53) return s.send("b", 3, d.chance(3) ? d.of(extremeInts) : std::to_string(d.in(0, 127)));
    // Nine times in ten this is 0 or 5, so Bangers gather on two modules instead of spreading
    // thinly; otherwise it is -2 to 14, which includes negative numbers.
    const std::string m = std::to_string(d.chance(10) ? d.in(-2, 14) : d.of(std::vector<int64_t>{0, 5}));
    if (roll <= 65) return s.send("b", 0, "PlayModule::PatternGen[" + m + "]::Banger");
    static const std::vector<std::string> names = {
        "BeatLen[M]", "InputType[M]", "EnableModule[M]", "DataInput[M]::ThreshTime", "PatternGen[M]::PatLen",
        "PatternGen[M]::SeqLen", "PatternGen[M]::SeqStart", "PatternGen[M]::NMult", "PatternGen[M]::K",
        "PatternGen[M]::X0", "PatternGen[M]::Mult", "PatternGen[M]::KIncrement", "PatternGen[M]::Rythm",
        "PatternGen[M]::DupX0", "PatternGen[M]::DupTrans", "NoteTrigger[M]::TriggerType", "NoteTrigger[M]::ChordSize",
        "NoteTrigger[M]::StartPoint", "NoteTrigger[M]::EnforceTiming", "NoteTrigger[M]::EnforcedLen",
        "NoteTrigger[M]::NoteDuration", "NoteTrigger[M]::KeyboardTrans", "NoteTrigger[M]::OctaveRange",
        "NoteTrigger[M]::Retrigger", "MainScale[M]::Notes", "NoteTrigger[M]::SubScale::Notes"};
    std::string name = "PlayModule::" + d.of(names);
    name.replace(name.find('M'), 1, m);
    std::string values = d.chance(4) ? d.of(extremeInts) : d.chance(4) ? d.of(extremeFloats) : numbers(d, static_cast<int>(d.in(1, 40)), -3, 130);
    if (roll <= 67) return s.send("b", 0, "TempoPanel::Tempo " + values);
    s.send("b", 0, name + " " + values);
}

void junk(Script &s, Dice &d) {
    // Entry b of inlets is the number of inlets of box b, so the two lists must keep the same
    // order and length. The draw below spells out the last index, 6, and has to follow when a box
    // is added.
    static const std::vector<std::string> boxes = {"m", "m2", "c", "t", "k", "w", "e"};
    static const std::vector<long> inlets = {1, 1, 11, 6, 3, 2, 2};
    size_t b = static_cast<size_t>(d.in(0, 6));
    s.send(boxes[b], d.in(0, inlets[b] - 1), d.of(std::vector<std::string>{"foo 1 2", "anything", "set 3", "float nan", "int -1", "list current &", "bang"}));
}

const int64_t kMessages = 300000;
// The fixed seed gives the same script on each run of one build, so a failure can be repeated. All
// generators share one engine: adding or removing a single draw changes everything that comes
// after it.
const uint64_t kSeed = 20240611;

std::string soakScript(long *messages) {
    Script s;
    Dice d(kSeed);
    s.text << "# generated by soak_test\n" << kWiring;
    // Both scales and a first population are in place before the random traffic begins, so early
    // patterns and GetSol messages have something to work on. These three sends count as messages
    // too.
    s.send("m", 0, "int 1");
    s.send("m2", 0, "int 1");
    s.send("e", 0, "Generate");
    // A pass adds one message or, for a wait or a remake, none, so the loop stops at exactly
    // kMessages. Those two take 400 of 10000 rolls, which makes about 312500 passes, some 125
    // heavy Evolvarium messages and about 94 remakes.
    while (s.messages < kMessages) {
        // The bounds are cumulative, and each band is as wide as the gap to the one before: 3001
        // to 5500 gives Keyledger a quarter of the rolls. Pitchwarden has two bands, the first and
        // the last, 44 percent together.
        int64_t roll = d.in(1, 10000);
        if (roll <= 3000) pitchwarden(s, d);
        else if (roll <= 5500) keyledger(s, d);
        else if (roll <= 6600) tonefold(s, d);
        else if (roll <= 7000) modeshelf(s, d);
        else if (roll <= 7500) chaoticon(s, d);
        else if (roll <= 7520) evolvarium(s, d, false);
        else if (roll <= 7524) evolvarium(s, d, true);
        else if (roll <= 7600) junk(s, d);
        else if (roll <= 7603) remake(s, d.of(std::vector<std::string>{"t", "k", "w"}));
        else if (roll <= 8000) s.line("wait " + std::to_string(d.in(0, 40)));
        else if (roll <= 8600) ensemble(s, d);
        else pitchwarden(s, d);
    }
    *messages = s.messages;
    return s.text.str();
}

// The closing checks. Each section starts with an "assist" statement whose
// line marks where its answers begin; the fresh boxes c2, t2, k2 get the
// same messages as the soaked ones.
const char *kChecks = R"(# checks
obj c2 Chaoticon
obj t2 Tonefold
obj k2 Keyledger
assist m in 0
send m2 0 int 1
assist w in 0
send w 1 bang
send w 0 list 60 100
send w 0 list 60 100
send w 0 list 60 0
send w 0 list 60 0
send w 0 list 200 9
assist k in 0
send k 2 bang
send k 1 list 60 -1 48 52 55
send k 1 list 62 -1 50 55
send k 0 list 60
send k 0 int 62
send k 1 list 70 71
send k 0 int 70
send k 0 int 71
assist e in 0
send e 0 GetSol -1
send e 0 SetSol current 0 PlayModule::Rating 0.5 TempoPanel::Tempo 100
send e 0 GetSol 0
send e 0 Generate
send e 0 GetSol 9
assist t in 0
)";

std::string tonefoldChecks(const std::string &box) {
    std::string s;
    s += "send " + box + " 5 int 1\n";
    s += "send " + box + " 4 int 7\n";
    s += "send " + box + " 2 list " + scaleList({0, 2, 4, 5, 7, 9, 11}) + "\n";
    s += "send " + box + " 3 list " + scaleList({0, 4, 7}) + "\n";
    // Keys come before the pattern, then change after it. The last two sends each bring out one
    // fit, the second from the stored pattern with two keys, and the test compares exactly these
    // two lines.
    s += "send " + box + " 1 list 60\n";
    s += "send " + box + " 0 list 0 2 5 3 7 1 4 6\n";
    s += "send " + box + " 1 list 60 67\n";
    return s;
}

std::string chaoticonChecks(const std::string &box) {
    std::string s;
    // Each entry is an inlet number and its message. Inlets 0 to 9 are all set, so no wild value
    // from the soak remains, and the closing bangs send the pattern from the finished settings.
    // The test reads only the last one.
    for (const char *m : {"0 int 32", "1 int 0", "2 int 16", "3 int 1", "4 float 3.75", "5 float 0.01", "6 float 0.001953125",
                          "9 float 10.0", "7 list 0.0 0.5", "8 list 0 12", "0 bang", "0 bang", "0 bang"})
        s += "send " + box + " " + m + "\n";
    return s;
}

struct Outcome {
    // Stays -1 unless the run ended by a normal exit, so a caller that expects 0 also catches a
    // run ended by a signal.
    int status = -1;
    std::string err;
    std::vector<std::string> tail;  // the lines from the first check marker on
    long lines = 0;
};

Outcome runScript(const std::string &script) {
    fs::path dir = fs::temp_directory_path() / ("soak-test-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // The temporary stream is destroyed at the end of this statement, which writes out and closes
    // the file before the command below reads it.
    std::ofstream(dir / "soak.patch") << script;
    std::string cmd = "'" + std::string(PATCHRUN_BIN) + "' --seed 7 --plugins '" + PLUGIN_DIR + "' '" +
                      (dir / "soak.patch").string() + "' >'" + (dir / "out").string() + "' 2>'" + (dir / "err").string() + "'";
    int raw = std::system(cmd.c_str());
    Outcome o;
    // The command runs through a shell, so a crash of patchrun can appear as a signal here or as
    // the shell's own exit code above 128. Neither gives status 0.
    o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    std::ifstream err(dir / "err");
    o.err.assign(std::istreambuf_iterator<char>(err), {});
    std::ifstream out(dir / "out");
    bool checking = false;
    for (std::string line; std::getline(out, line); ++o.lines) {
        // The whole line must match, including Modeshelf's inlet text. If that text changes, tail
        // stays empty and the test stops with "the checks never ran". The random script contains
        // no assist statements, so this line first appears with the checks.
        if (line == "assist m in 0 Inlet 0: Scale Idx") checking = true;
        if (checking) o.tail.push_back(line);
    }
    // SOAK_KEEP=1 leaves the script and its output for a look
    if (!std::getenv("SOAK_KEEP")) fs::remove_all(dir);
    else std::printf("soak: script and output kept in %s\n", dir.c_str());
    return o;
}

// The lines of one check section (from its marker up to the next marker)
// that begin with `prefix`, with the prefix taken off.
std::vector<std::string> section(const Outcome &o, const std::string &marker, const std::string &prefix) {
    std::vector<std::string> picked;
    bool inside = false;
    for (const auto &line : o.tail) {
        // Any assist line ends the open section, and only the wanted one opens it again. The space
        // after the box name matters: "assist t in 0" does not match "assist t2 in 0". Prefixes
        // then drop lines from other boxes, which appear because messages travel on along the
        // cords.
        if (line.rfind("assist ", 0) == 0) inside = line.rfind(marker, 0) == 0;
        else if (inside && line.rfind(prefix, 0) == 0) picked.push_back(line.substr(prefix.size()));
    }
    return picked;
}

TEST(Soak, LongRandomScriptAcrossAllObjectsLeavesEveryObjectAnswering) {
    long messages = 0;
    // The order of the pieces matters. kChecks ends with the marker for t, so the messages for t
    // must follow it directly. The Pitchwarden and Keyledger sections begin with a reset because
    // earlier traffic has left them holding notes.
    std::string script = soakScript(&messages);
    script += kChecks;
    script += tonefoldChecks("t") + "assist t2 in 0\n" + tonefoldChecks("t2");
    script += "assist c in 0\n" + chaoticonChecks("c") + "assist c2 in 0\n" + chaoticonChecks("c2");
    script += "assist k2 in 0\n";
    ASSERT_GE(messages, 300000);

    // The time is only printed; no limit is checked, so a slow machine or a sanitizer build does
    // not fail here.
    auto start = std::chrono::steady_clock::now();
    Outcome o = runScript(script);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("soak: %ld messages, %ld lines, %.1f s\n", messages, o.lines, seconds);
    ASSERT_EQ(o.status, 0) << o.err.substr(0, 4000);
    ASSERT_FALSE(o.tail.empty()) << "the checks never ran";

    // Modeshelf: the major scale, notes per octave first
    EXPECT_EQ(section(o, "assist m in 0", "out m2 "),
              (std::vector<std::string>{"1 int 7", "0 list " + scaleList({0, 2, 4, 5, 7, 9, 11})}));

    // Pitchwarden after a reset: the pair rule from zero counts
    EXPECT_EQ(section(o, "assist w in 0", "out w 0 list "),
              (std::vector<std::string>{"60 100", "60 100", "60 0", "0 9"}));

    // Keyledger after a reset: pairings, shared notes, a list without separator
    EXPECT_EQ(section(o, "assist k in 0", "out k "),
              (std::vector<std::string>{"1 int 127", "0 int 55", "1 int 127", "0 int 52", "1 int 127", "0 int 48",
                                        "1 int 127", "0 int 50", "1 int 0", "0 int 52", "1 int 0", "0 int 48",
                                        "1 int 0", "0 int 55", "1 int 0", "0 int 50", "1 int 127", "0 int 71",
                                        "1 int 127", "0 int 70", "1 int 0", "0 int 71", "1 int 0", "0 int 70"}));

    // Evolvarium: the fallback list, a stored rating and tempo, a new population
    auto evo = section(o, "assist e in 0", "out e 0 list ");
    // One list for each of the three GetSol messages; SetSol and Generate add none. The assertion
    // stops the test before the fixed indices below could read past the end.
    ASSERT_EQ(evo.size(), 3u);
    EXPECT_EQ(evo[0], "PlayModule:DataInput[1]:ThreshTime 30 &");
    // Only the beginning is compared, because the rest of solution 0 depends on what the soak
    // stored in it.
    EXPECT_EQ(evo[1].rfind("PlayModule:Rating 0.5 & TempoPanel:Tempo 100 & PlayModule:LockModule[0] ", 0), 0u) << evo[1].substr(0, 200);
    EXPECT_NE(evo[2].find("PlayModule:EnableModule[11]"), std::string::npos);
    auto posts = section(o, "assist e in 0", "post ");
    EXPECT_NE(std::find(posts.begin(), posts.end(), "Done newGen()"), posts.end());

    // Tonefold: the documented fits, the same as from a fresh box
    // (the first fits of each section still use what the box held before)
    auto fits = section(o, "assist t in 0", "out t 0 list ");
    auto freshFits = section(o, "assist t2 in 0", "out t2 0 list ");
    // Guards the size() - 2 below, which would wrap round to a huge index with fewer than two
    // fits.
    ASSERT_GE(fits.size(), 2u);
    ASSERT_GE(freshFits.size(), 2u);
    EXPECT_EQ(fits[fits.size() - 2], "60 64 67 64 72 60 67 72");
    EXPECT_EQ(fits.back(), "60 71 74 71 72 60 74 72");
    EXPECT_EQ(freshFits[freshFits.size() - 2], fits[fits.size() - 2]);
    EXPECT_EQ(freshFits.back(), fits.back());

    // Chaoticon: after every parameter is set again, the same pattern as a
    // fresh box: 2 x 32 values, the second duplicate 12 above the first
    auto patterns = section(o, "assist c in 0", "out c 0 list ");
    auto fresh = section(o, "assist c2 in 0", "out c2 0 list ");
    ASSERT_FALSE(patterns.empty());
    ASSERT_FALSE(fresh.empty());
    // The lines are compared as text, so the soaked box must agree with the fresh one in each
    // printed digit.
    EXPECT_EQ(patterns.back(), fresh.back());
    std::istringstream values(patterns.back());
    std::vector<double> v;
    for (double x; values >> x;) v.push_back(x);
    // Pattern length 32 times two duplicates. This must hold before the loop, which reads up to
    // v[63].
    ASSERT_EQ(v.size(), 64u);
    for (size_t i = 0; i < 32; ++i) {
        // The samples are spread over 0 to 10, and half a unit is allowed on both sides. The
        // second duplicate has the same bounds moved up by its transposition of 12, so v[32] is
        // checked against 11.5 to 22.5.
        EXPECT_GE(v[i], -0.5);
        EXPECT_LE(v[i], 10.5);
        EXPECT_GE(v[i + 32], 11.5);
        EXPECT_LE(v[i + 32], 22.5);
    }
}

}  // namespace
