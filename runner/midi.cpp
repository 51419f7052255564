#include "midi.h"

#include <algorithm>
#include <array>

namespace runner {

namespace {

constexpr int kTicksPerQuarter = 480;
constexpr uint32_t kMicrosPerQuarter = 500000;  // 120 BPM
constexpr int64_t kMaxDelta = 0x0FFFFFFF;       // the largest four-byte length

void put16(std::vector<uint8_t> &out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

void put32(std::vector<uint8_t> &out, uint32_t v) {
    put16(out, v >> 16);
    put16(out, v & 0xFFFF);
}

void putVarLen(std::vector<uint8_t> &out, uint32_t v) {
    std::array<uint8_t, 4> bytes{};
    int n = 0;
    do {
        bytes[n++] = static_cast<uint8_t>(v & 0x7F);
        v >>= 7;
    } while (v && n < 4);
    while (n-- > 0) out.push_back(static_cast<uint8_t>(bytes[n] | (n ? 0x80 : 0)));
}

uint8_t clamp7(t_atom_long v) { return static_cast<uint8_t>(std::clamp<t_atom_long>(v, 0, 127)); }

class Track {
public:
    // Writes the delta to `ticks`; a gap longer than one length can hold is
    // bridged with empty text events.
    void at(int64_t ticks) {
        int64_t delta = std::max<int64_t>(0, ticks - last_);
        while (delta > kMaxDelta) {
            putVarLen(data, static_cast<uint32_t>(kMaxDelta));
            data.insert(data.end(), {0xFF, 0x01, 0x00});
            delta -= kMaxDelta;
        }
        putVarLen(data, static_cast<uint32_t>(delta));
        last_ = std::max(last_, ticks);
    }
    std::vector<uint8_t> data;

private:
    int64_t last_ = 0;
};

}  // namespace

int64_t msToTicks(int64_t ms) {
    if (ms <= 0) return 0;
    // split so that no step overflows for any 64-bit time
    return ms / 100 * 96 + (ms % 100 * 96 + 50) / 100;
}

std::vector<uint8_t> midiFile(const std::vector<host::Note> &notes, int64_t endMs) {
    Track track;
    track.at(0);
    track.data.insert(track.data.end(), {0xFF, 0x51, 0x03, static_cast<uint8_t>(kMicrosPerQuarter >> 16),
                                         static_cast<uint8_t>(kMicrosPerQuarter >> 8), static_cast<uint8_t>(kMicrosPerQuarter)});
    // a MIDI note-on for a pitch already sounding retriggers it, and one
    // note-off ends it: so a pitch either sounds or not
    std::array<bool, 128> sounding{};
    for (const auto &n : notes) {
        uint8_t pitch = clamp7(n.pitch);
        bool on = n.velocity > 0;
        track.at(msToTicks(n.time));
        track.data.insert(track.data.end(), {static_cast<uint8_t>(on ? 0x90 : 0x80), pitch, on ? clamp7(n.velocity) : uint8_t{0}});
        sounding[pitch] = on;
    }
    int64_t end = msToTicks(endMs);
    for (int pitch = 0; pitch < 128; ++pitch) {
        if (!sounding[pitch]) continue;
        track.at(end);
        track.data.insert(track.data.end(), {0x80, static_cast<uint8_t>(pitch), 0x00});
    }
    track.at(end);
    track.data.insert(track.data.end(), {0xFF, 0x2F, 0x00});

    std::vector<uint8_t> out{'M', 'T', 'h', 'd'};
    put32(out, 6);
    put16(out, 0);  // format 0
    put16(out, 1);  // one track
    put16(out, kTicksPerQuarter);
    out.insert(out.end(), {'M', 'T', 'r', 'k'});
    put32(out, static_cast<uint32_t>(track.data.size()));
    out.insert(out.end(), track.data.begin(), track.data.end());
    return out;
}

}  // namespace runner
