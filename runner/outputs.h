// What a run leaves besides its lines: the MIDI file and the WAV file. Each
// is checked before the run (an unwritable place, a missing soundfont fail
// at once), made from the notes the run played, and then all of them take
// their targets' place together: every file is staged beside its target
// first, and only when all are staged are they renamed into place, so a
// failure leaves every target as it was.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "midi.h"
#include "output.h"

namespace runner {

class Synth;

// One output file and how it is made from a run.
class Output {
public:
    virtual ~Output() = default;
    // Writes the file's content (not yet in place). Throws OutputError.
    virtual void make(const std::vector<ChannelEvent> &events, double endMs, const TempoMap &tempos) = 0;
    OutputFile &file() { return file_; }

protected:
    Output(const std::string &path, const std::string &kind) : file_(path, kind) {}

private:
    OutputFile file_;
};

std::unique_ptr<Output> midiOutput(const std::string &path);
// With a loudness (LUFS), the sound is brought to it (EBU R128), its true
// peak at most -1 dBFS.
std::unique_ptr<Output> wavOutput(const std::string &path, const std::string &soundfont,
                                  std::optional<double> loudness = std::nullopt);

class Outputs {
public:
    void add(std::unique_ptr<Output> output) { all_.push_back(std::move(output)); }
    bool empty() const { return all_.empty(); }
    // Makes every file, then commits them all or none. Throws OutputError.
    void write(const std::vector<host::MidiEvent> &events, double endMs);
    // Drops everything made; no target is touched.
    void abandon();

private:
    std::vector<std::unique_ptr<Output>> all_;
};

}  // namespace runner
