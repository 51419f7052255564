/*
 * Turns the recorded events of a run into finished output files. Outputs::write converts the
 * recording once, into channel events and a tempo map, and lets each Output fill its own scratch
 * file from them. Staging and publishing follow as separate passes over all the files. The two
 * kinds of output differ in their encoder, and both rethrow its error as an OutputError that names
 * the path.
 */
#include "outputs.h"

#include "wav.h"

namespace runner {

namespace {

class MidiOutput : public Output {
public:
    explicit MidiOutput(const std::string &path) : Output(path, "MIDI file") {}
    void make(const std::vector<ChannelEvent> &events, double endMs, const TempoMap &tempos) override {
        try {
            auto bytes = midiFile(events, endMs, tempos);
            file().write(bytes.data(), bytes.size());
        } catch (const MidiError &e) {
            throw OutputError("cannot write MIDI file " + file().path() + ": " + e.what());
        }
    }
};

class WavOutput : public Output {
public:
    // The base class is built before synth_, so a bad output path is reported before the soundfont
    // is loaded.
    WavOutput(const std::string &path, const std::string &soundfont, std::optional<double> loudness)
        : Output(path, "WAV file"), synth_(loadSynth(soundfont)) {
        synth_->setLoudness(loudness);
    }
    // The end time and the tempos go unused here: the events already carry their times in ms.
    void make(const std::vector<ChannelEvent> &events, double, const TempoMap &) override {
        try {
            synth_->render(events, file());
        } catch (const WavError &e) {
            throw OutputError("cannot write WAV file " + file().path() + ": " + e.what());
        }
    }

private:
    std::unique_ptr<Synth> synth_;
};

}  // namespace

std::unique_ptr<Output> midiOutput(const std::string &path) { return std::make_unique<MidiOutput>(path); }

std::unique_ptr<Output> wavOutput(const std::string &path, const std::string &soundfont, std::optional<double> loudness) {
    return std::make_unique<WavOutput>(path, soundfont, loudness);
}

void Outputs::write(const std::vector<host::MidiEvent> &recorded, double endMs) {
    try {
        const auto events = playedEvents(recorded, endMs);
        const TempoMap tempos(recorded);
        for (auto &o : all_) o->make(events, endMs, tempos);
        // A loop of its own, so that a file that cannot be staged throws before any target is
        // touched.
        for (auto &o : all_) o->file().stage();
        // targets written in place (a FIFO, a device) cannot wait beside
        // themselves: they are written before any rename, which is what is
        // left and does not fail for want of room
        for (auto &o : all_)
            if (o->file().inPlace()) o->file().publish();
        for (auto &o : all_)
            if (!o->file().inPlace()) o->file().publish();
    } catch (...) {
        // Does nothing to a file already published: publish() leaves it no staged name and no
        // scratch file.
        abandon();
        throw;
    }
}

void Outputs::abandon() {
    for (auto &o : all_) o->file().abandon();
}

}  // namespace runner
