// Decoding fuzzer bytes into steps, encoding readable scripts into seeds,
// and running the steps on one instance in a patch.
#include "driver.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <stdexcept>

#include "patch.h"

namespace fuzz {

namespace {

// The count is written as a single byte, so this is also the largest count decode can read back;
// encode refuses longer lines.
constexpr long kMaxCount = 255;         // atoms of an ordinary message
constexpr long kMaxCycle = 8;           // atoms cycled in a long list
// Checked before each step and each repetition, so a few bytes of repeats cannot multiply into
// endless work.
constexpr long kMaxSteps = 256;         // messages one input may deliver, repeats included
// Measured between deliveries only: a message already under way runs to its end, however long it
// takes.
constexpr double kBudgetSeconds = 1.0;  // an input stops after this much work

// Reads past the end give 0 instead of failing, so a step cut off by the end of the input is still
// completed. The single byte 0 decodes to a message to inlet 0 with the first selector and no
// atoms.
class Reader {
public:
    Reader(const uint8_t *data, size_t size) : data_(data), size_(size) {}
    bool done() const { return pos_ >= size_; }
    uint8_t u8() { return pos_ < size_ ? data_[pos_++] : 0; }
    // low byte first: two statements, since the order in which the operands
    // of one expression are evaluated is unspecified
    uint16_t u16() {
        uint16_t low = u8();
        uint16_t high = u8();
        // The bytes 0x34 0x12 give 0x1234, the order in which Writer::u16 puts them.
        return static_cast<uint16_t>(low | (high << 8));
    }
    uint64_t u64() {
        uint64_t v = 0;
        // The byte is widened before the shift, because shifts of up to 56 bits would overflow an
        // int.
        for (int i = 0; i < 8; ++i) v |= uint64_t{u8()} << (8 * i);
        return v;
    }

private:
    const uint8_t *data_;
    size_t size_;
    size_t pos_ = 0;
};

// The index wraps around, so any byte selects a valid entry: 7 in a table of 5 gives entry 2. The
// table must not be empty, since the remainder would divide by zero. The result refers into the
// table and is valid only as long as it is.
template <typename T>
const T &pick(const std::vector<T> &table, size_t i) {
    return table[i % table.size()];
}

// One tag byte modulo 8 selects the kind of atom, then its payload follows. The tags are part of
// the seed format: writeAtom emits 2, 4, 6 and 7, so changing their meaning here means changing it
// there as well.
t_atom readAtom(const ClassInfo &cls, Reader &in) {
    switch (in.u8() % 8) {
    case 0: return host::makeLong(pick(intTable(), in.u8()));
    // The signed cast gives small numbers on both sides of 0: byte 255 becomes -1, and the range
    // is -128 to 127.
    case 1: return host::makeLong(static_cast<int8_t>(in.u8()));
    case 2: return host::makeLong(static_cast<t_atom_long>(in.u64()));
    case 3: return host::makeFloat(pick(floatTable(), in.u8()));
    // All 64 bits come from the input, so NaN, infinities and denormals can occur as well as
    // ordinary numbers.
    case 4: {
        uint64_t bits = in.u64();
        double f;
        std::memcpy(&f, &bits, sizeof f);
        return host::makeFloat(f);
    }
    // Quarters from -32 to 31.75, which a double holds exactly.
    case 5: return host::makeFloat(static_cast<int8_t>(in.u8()) / 4.0);
    case 6: return host::makeSym(pick(commonSymbols(), in.u8()));
    // The index takes two bytes here, so a table of more than 256 symbols can be reached to its
    // end.
    default: return host::makeSym(pick(cls.symbols, in.u16()));
    }
}

host::Atoms readAtoms(const ClassInfo &cls, Reader &in, long n) {
    host::Atoms atoms;
    for (long i = 0; i < n; ++i) atoms.push_back(readAtom(cls, in));
    return atoms;
}

}  // namespace

// Turns any bytes into steps without rejecting input: each step starts with an operation byte
// modulo 8, and later fields are wrapped into range. 0 to 4 are messages, 5 a repeat, 6 a long
// list, 7 an assist or recreate. There must be at least one inlet, since the inlet is taken modulo
// their number.
std::vector<Step> decode(const ClassInfo &cls, long inlets, long outlets, const uint8_t *data, size_t size) {
    Reader in(data, size);
    std::vector<Step> steps;
    while (!in.done()) {
        Step s;
        uint8_t op = in.u8() % 8;
        if (op <= 4 || op == 6) {
            s.kind = op == 6 ? StepKind::Long : StepKind::Message;
            s.inlet = in.u8() % inlets;
            s.selector = pick(cls.selectors, in.u8());
            if (op == 6) {
                // Only the length, up to 65535, and the 1 to 8 atoms to cycle are stored; play
                // builds the full list when it delivers the step.
                s.count = in.u16();
                s.atoms = readAtoms(cls, in, in.u8() % kMaxCycle + 1);
            } else {
                s.atoms = readAtoms(cls, in, in.u8());
            }
        } else if (op == 5) {
            s.kind = StepKind::Repeat;
            // One is added so that a repeat is never empty: byte 0 means one more delivery, 255
            // means 256.
            s.count = in.u8() + 1;
        } else {
            uint8_t what = in.u8() % 3;
            // Read for a recreate too, which does not need it, so that all three kinds take the
            // same number of bytes; encode writes a filler for it.
            uint8_t index = in.u8();
            s.kind = what == 0 ? StepKind::AssistIn : what == 1 ? StepKind::AssistOut : StepKind::Recreate;
            s.count = what == 0 ? index % inlets : outlets > 0 ? index % outlets : 0;
            // A box without outlets has nothing to ask about. The step is dropped after its bytes
            // are consumed, so the next one starts at the right place.
            if (s.kind == StepKind::AssistOut && outlets == 0) continue;
        }
        steps.push_back(std::move(s));
    }
    return steps;
}

namespace {

class Writer {
public:
    void u8(unsigned v) { bytes.push_back(static_cast<uint8_t>(v)); }
    void u16(unsigned v) {
        u8(v & 0xff);
        u8(v >> 8);
    }
    void u64(uint64_t v) {
        for (int i = 0; i < 8; ++i) u8(static_cast<unsigned>(v >> (8 * i)) & 0xff);
    }
    std::vector<uint8_t> bytes;
};

// Returns the first match, or -1 when the value is absent, which callers must check before writing
// the index as unsigned.
template <typename T>
long indexOf(const std::vector<T> &table, const T &v) {
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i] == v) return static_cast<long>(i);
    return -1;
}

// The inverse of readAtom for four of its tags. Numbers are written with all 64 bits, never as a
// table index, so they come back exactly. Symbols are looked up in the common table first, which
// takes one byte less than the class table.
void writeAtom(const ClassInfo &cls, Writer &out, const std::string &token) {
    t_atom a = host::parseAtom(token);
    if (a.a_type == A_LONG) {
        out.u8(2);
        out.u64(static_cast<uint64_t>(a.a_w.w_long));
    } else if (a.a_type == A_FLOAT) {
        uint64_t bits;
        std::memcpy(&bits, &a.a_w.w_float, sizeof bits);
        out.u8(4);
        out.u64(bits);
    } else if (long i = indexOf(commonSymbols(), token); i >= 0) {
        out.u8(6);
        out.u8(static_cast<unsigned>(i));
    } else if (long j = indexOf(cls.symbols, token); j >= 0) {
        out.u8(7);
        out.u16(static_cast<unsigned>(j));
    } else {
        throw std::runtime_error("no encoding for the symbol " + token);
    }
}

void writeSelector(const ClassInfo &cls, Writer &out, const std::string &sel) {
    long i = indexOf(cls.selectors, sel);
    if (i < 0) throw std::runtime_error("no encoding for the selector " + sel);
    out.u8(static_cast<unsigned>(i));
}

}  // namespace

// Writes readable lines in the form decode reads, skipping blank lines and those starting with #.
// Inlet and outlet numbers are not checked against a box here; decode wraps them, so they must be
// in range for the seed to mean what the script says.
std::vector<uint8_t> encode(const ClassInfo &cls, const std::string &script) {
    Writer out;
    std::istringstream lines(script);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::vector<std::string> t;
        for (std::string w; words >> w;) t.push_back(w);
        if (t.empty() || t[0][0] == '#') continue;
        auto number = [&](size_t i) { return i < t.size() ? std::stol(t[i]) : throw std::runtime_error("short line: " + line); };
        if (t[0] == "repeat") {
            out.u8(5);
            // Stored less one, as decode adds it back: "repeat 3" writes 2.
            out.u8(static_cast<unsigned>(number(1) - 1));
        } else if (t[0] == "assist") {
            out.u8(7);
            out.u8(t.at(1) == "in" ? 0 : 1);
            out.u8(static_cast<unsigned>(number(2)));
        } else if (t[0] == "recreate") {
            out.u8(7);
            out.u8(2);
            out.u8(0);
        } else if (t[0] == "long") {
            // Four words come before the atoms, and at least one atom is needed because play takes
            // the index modulo their number.
            if (t.size() < 5 || t.size() - 4 > kMaxCycle) throw std::runtime_error("bad long line: " + line);
            out.u8(6);
            out.u8(static_cast<unsigned>(number(1)));
            writeSelector(cls, out, t[2]);
            out.u16(static_cast<unsigned>(number(3)));
            // The number of atoms less one: a line with two atoms has six words and writes 1, from
            // which decode gets 1 % 8 + 1 = 2.
            out.u8(static_cast<unsigned>(t.size() - 5));
            for (size_t i = 4; i < t.size(); ++i) writeAtom(cls, out, t[i]);
        } else {
            // The length is tested first, since subtracting 2 from a smaller unsigned size would
            // wrap around. The line starts with the inlet, with no keyword.
            if (t.size() < 2 || t.size() - 2 > kMaxCount) throw std::runtime_error("bad message line: " + line);
            out.u8(0);
            out.u8(static_cast<unsigned>(number(0)));
            writeSelector(cls, out, t[1]);
            out.u8(static_cast<unsigned>(t.size() - 2));
            for (size_t i = 2; i < t.size(); ++i) writeAtom(cls, out, t[i]);
        }
    }
    return out.bytes;
}

namespace {

std::string describe(const std::string &box, long inlet, const std::string &sel, const host::Atoms &atoms) {
    std::string text = "send " + box + " " + std::to_string(inlet) + " " + sel;
    if (!atoms.empty()) text += " " + host::formatAtoms(static_cast<long>(atoms.size()), atoms.data());
    return text;
}

}  // namespace

namespace {

// The environment is read once per process; the variable only has to exist, even with an empty
// value.
bool tracing() {
    static const bool trace = std::getenv("FUZZ_TRACE") != nullptr;
    return trace;
}

// A patch whose lines are produced (formatting is part of the path) but not
// kept, and printed when tracing.
void quiet(host::Patch &patch) {
    patch.onLine([](const std::string &line) {
        if (tracing()) std::fprintf(stderr, "  | %s\n", line.c_str());
    });
}

void create(host::Patch &patch, const std::string &box, const std::string &cls) {
    auto t0 = std::chrono::steady_clock::now();
    patch.create(box, cls);
    if (tracing()) {
        std::fprintf(stderr, "# creation %.1f ms\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() * 1000);
        std::fprintf(stderr, "obj %s %s\n", box.c_str(), cls.c_str());
    }
}

// Delivers the input's steps to `box`; `recreate` stands for a deletion
// and recreation of the box.
void play(host::Patch &patch, const std::string &box, const ClassInfo &cls, const uint8_t *data, size_t size,
          const std::function<void()> &recreate) {
    const bool trace = tracing();
    const long inlets = patch.inletCount(box), outlets = patch.outletCount(box);

    const auto start = std::chrono::steady_clock::now();
    long delivered = 0;
    // Points into the decoded steps, which the range-based loop keeps alive until it ends, so no
    // atoms are copied.
    const Step *last = nullptr;
    host::Atoms longAtoms;
    auto deliver = [&](const Step &s) {
        const host::Atoms *atoms = &s.atoms;
        if (s.kind == StepKind::Long) {
            longAtoms.clear();
            // Cycles the stored atoms up to the count: 1 2 with a count of 5 becomes 1 2 1 2 1,
            // and a count of 0 sends an empty list.
            for (long i = 0; i < s.count; ++i) longAtoms.push_back(s.atoms[static_cast<size_t>(i) % s.atoms.size()]);
            atoms = &longAtoms;
        }
        // Printed before the send, so that a message which crashes the process is the last one in
        // the trace.
        if (trace) std::fprintf(stderr, "%s\n", describe(box, s.inlet, s.selector, *atoms).c_str());
        auto t0 = std::chrono::steady_clock::now();
        patch.send(box, s.inlet, s.selector, *atoms);
        double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (trace) std::fprintf(stderr, "# %.1f ms\n", took * 1000);
        // Reported without tracing too; the text is cut to 300 characters because a long list can
        // hold thousands of atoms.
        if (took > 1.0) std::fprintf(stderr, "slow message (%.2f s): %s\n", took, describe(box, s.inlet, s.selector, *atoms).substr(0, 300).c_str());
        ++delivered;
    };
    auto overBudget = [&] {
        return delivered >= kMaxSteps ||
               std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() > kBudgetSeconds;
    };

    for (const Step &s : decode(cls, inlets, outlets, data, size)) {
        if (overBudget()) break;
        switch (s.kind) {
        case StepKind::Message:
        case StepKind::Long:
            deliver(s);
            last = &s;
            break;
        case StepKind::Repeat:
            // These deliveries come on top of the first: a message followed by "repeat 3" is sent
            // four times. With no message before it, or none since a recreate, the step does
            // nothing.
            for (long i = 0; last && i < s.count && !overBudget(); ++i) deliver(*last);
            break;
        case StepKind::AssistIn:
        case StepKind::AssistOut: {
            if (trace) std::fprintf(stderr, "assist %s %s %ld\n", box.c_str(), s.kind == StepKind::AssistIn ? "in" : "out", s.count);
            std::string text = patch.assist(box, s.kind == StepKind::AssistOut, s.count);
            // The trap ends the process abnormally, which makes an overlong assist text count as a
            // crash.
            if (text.size() >= 512) __builtin_trap();
            break;
        }
        case StepKind::Recreate:
            recreate();
            // A repeat must not carry a message over from before the recreation.
            last = nullptr;
            break;
        }
    }
}

// The prepared population: ten solutions of one small module each (a
// pattern of four values, one duplicate), rated 0, 1 or 2.5, so that
// measuring a bred population costs little. Sequence start 1 lets the
// K-increment sweep of every stored module end at once.
std::vector<std::string> bredPopulation() {
    const char *ratings[] = {"0.0", "1.0", "2.5"};
    const std::string gen = "PlayModule::PatternGen[0]::", trig = "PlayModule::NoteTrigger[0]::";
    std::vector<std::string> lists;
    for (int s = 0; s < 10; ++s) {
        // The ratings go round in turn: solutions 0, 3, 6 and 9 get 0.0, three get 1.0 and three
        // 2.5.
        lists.push_back(std::string("PlayModule::Rating ") + ratings[s % 3] + " TempoPanel::Tempo 4" +
                        " PlayModule::EnableModule[0] 1 PlayModule::BeatLen[0] 2 PlayModule::InputType[0] 1 " + gen +
                        "PatLen 4 " + gen + "SeqLen 4 " + gen + "SeqStart 1 " + gen +
                        "NMult 1 " + gen + "X0 0." + std::to_string(2 + s % 7) + " " + gen + "K 3.7 " + gen + "KIncrement 0.001 " + gen + "Mult 12.0 " +
                        gen + "Duplicates 1 " + gen + "DupX0 0.25 " + gen + "DupTrans 7 " + gen + "RythmLen 4 " +
                        gen + "Rythm 1 0 1 1 " + trig + "TriggerType 1 " + trig + "NoteDuration 120 " + trig +
                        "ChordSize 2 " + trig + "OctaveRange 2 " + trig + "SubScale::Scale 12 100 16 100 19 100 " +
                        "PlayModule::MainScale[0]::Scale 12 100 14 100 16 100 17 100 19 100 21 100 23 100 current " +
                        std::to_string(s));
    }
    return lists;
}

}  // namespace

// Each input gets a patch and box of its own, with the ticks set before the box is created, so
// nothing carries over from one input to the next.
void run(const ClassInfo &cls, const std::string &pluginDir, const uint8_t *data, size_t size) {
    const std::string box = "x";
    host::Patch::setTicks(12345);
    host::Patch patch({pluginDir});
    quiet(patch);
    create(patch, box, cls.name);
    play(patch, box, cls, data, size, [&] {
        if (tracing()) std::fprintf(stderr, "free %s\n", box.c_str());
        patch.free(box);
        create(patch, box, cls.name);
    });
}

// Unlike run, keeps one patch and box across inputs, which saves generating a population each
// time. In exchange, the state an input can change has to be put back before the next one plays.
void runBred(const ClassInfo &cls, const std::string &pluginDir, const uint8_t *data, size_t size) {
    const std::string box = "x";
    static const std::vector<std::string> population = bredPopulation();
    // Initialised on the first call only, so the plugin directory of later calls has no effect.
    static host::Patch *patch = [&] {
        host::Patch::setTicks(12345);
        auto *p = new host::Patch({pluginDir});  // lives as long as the process
        quiet(*p);
        return p;
    }();
    auto restore = [&] {
        // a new box restarts the process's random generator from the same
        // ticks, so an input replays alone exactly as it ran in the series
        create(*patch, "seed", cls.name);
        // The box is needed only for what its creation does to the random generator, and its name
        // must be free for the next restore.
        patch->free("seed");
        for (const std::string &list : population) {
            if (tracing()) std::fprintf(stderr, "send %s 0 SetSol %s\n", box.c_str(), list.c_str());
            patch->send(box, 0, "SetSol " + list);
        }
    };
    // a population grown past ten by an earlier input is made again, once
    bool grown = false;
    patch->onLine([&](const std::string &line) {
        if (line.starts_with("out " + box + " 0 list PlayModule:Rating")) grown = true;
    });
    if (patch->has(box)) patch->send(box, 0, "GetSol 10");
    // The handler above refers to local variables, so it has to be replaced before this function
    // returns.
    quiet(*patch);
    if (!patch->has(box) || grown) {
        if (patch->has(box)) patch->free(box);
        create(*patch, box, cls.name);
        patch->send(box, 0, "Generate");  // generated once: SetSol keeps what it stores from then on
    }
    restore();
    // A recreate step here reloads the population and restarts the generator, but keeps the box
    // itself.
    play(*patch, box, cls, data, size, restore);
}

}  // namespace fuzz
