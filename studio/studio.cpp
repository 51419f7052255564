/*
 * Breeds generations of candidates, renders them to notes and sound, learns from the ratings and
 * keeps the session saved. One engine thread runs posted tasks in order and is the only one to use
 * breeder_, while worker threads take render jobs from a second queue. mutex_ guards the
 * generations, the taste models and version_, which rises with changes so that a page can ask for
 * what is new; tasksMutex_ guards the queues and busy_. A change made through commit is turned
 * into text under mutex_ and written to disk after it is released.
 */
#include "studio.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "mix.h"
#include "steering.h"
#include "output.h"
#include "records.h"
#include "wav.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace studio {

namespace {

constexpr int kPopulation = POP_SIZE;

// Each note becomes a list of five numbers read by position: start, end, pitch, velocity, channel.
// The times are rounded to whole numbers, so a note from 12.6 to 499.5 is sent as 13 to 500.
json notesJson(const std::vector<Note> &notes) {
    json a = json::array();
    for (const auto &n : notes) a.push_back({std::lround(n.start), std::lround(n.end), n.pitch, n.velocity, n.channel});
    return a;
}

}  // namespace

// Counts the cores this process may run on, which can be fewer than the machine has. If that
// fails, hardware_concurrency is asked, and since it may answer 0 the result is clamped to at
// least 1. One generation has work for no more than kPopulation threads.
int defaultWorkers() {
    cpu_set_t set;
    CPU_ZERO(&set);
    int cores = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
    if (cores <= 0) cores = static_cast<int>(std::thread::hardware_concurrency());
    return std::clamp(cores, 1, kPopulation);
}

Studio::Studio(Options o) : o_(std::move(o)) {
    // The session's lock is taken before the cache folder or any thread is made, so a studio
    // refused here has nothing to undo.
    if (!o_.sessionPath.empty()) session_ = std::make_unique<SessionFile>(o_.sessionPath, o_.holder);
    fs::create_directories(o_.cacheDir);
    engine_ = std::thread([this] { engineLoop(); });
    for (int i = 0; i < std::max(1, o_.workers); ++i) workers_.emplace_back([this] { workerLoop(); });
    // the first generation, or the session replayed, before the page asks
    std::string failure;
    std::mutex m;
    std::condition_variable done;
    bool finished = false;
    // The first generation is made on the engine thread because the breeder is used only there.
    // The task refers to locals of this constructor, which must therefore wait for it to finish
    // before going on.
    post([&] {
        try {
            std::optional<json> session;
            if (auto text = session_ ? session_->read() : std::nullopt) {
                try {
                    session = json::parse(*text);
                } catch (const json::exception &e) {
                    throw std::runtime_error("cannot read session file " + o_.sessionPath + ": " + e.what());
                }
            }
            if (session) {
                replay(*session);
            } else {
                breeder_ = std::make_unique<Breeder>(o_.pluginDirs, o_.seed, o_.modules, o_.key, o_.lineups);
                Generation g = population(0, std::vector<int>(kPopulation, -1));
                // Committing writes a first session file straight away. A replayed session is not
                // written back here, as the file already holds it.
                commit([&] {
                    generations_.push_back(std::move(g));
                    return true;
                });
            }
            // the patch must load before the page shows anything
            render(o_.pluginDirs, o_.patchText, generations_[0].candidates[0].solution, 1);
        } catch (const std::exception &e) {
            // Caught inside the task so that the constructor can throw it to its caller; left to
            // runTask, it would only become an error on the page.
            failure = e.what();
        }
        // Notified with the lock still held, so the constructor cannot wake, return and destroy
        // `done` while notify_all is using it.
        std::lock_guard lock(m);
        finished = true;
        done.notify_all();
    });
    {
        std::unique_lock lock(m);
        done.wait(lock, [&] { return finished; });
    }
    // The destructor does not run when a constructor throws, and destroying a thread that is still
    // joinable ends the process, so the threads are stopped here first.
    if (!failure.empty()) {
        stop();
        throw std::runtime_error(failure);
    }
    pruneKept();
    // the generation being rated first: a restart is playable at once, the
    // older ones follow for browsing
    for (int g = static_cast<int>(generations_.size()) - 1; g >= 0; --g) post([this, g] { renderGeneration(g); });
}

Studio::~Studio() { stop(); }

// The first call sets the flag and joins the threads; a later one returns at once. Tasks already
// running are finished, those still queued are dropped. It joins the engine and the workers, so it
// must not be called from a task.
void Studio::stop() {
    {
        std::lock_guard lock(tasksMutex_);
        if (stopping_) return;
        stopping_ = true;
    }
    tasksReady_.notify_all();
    if (engine_.joinable()) engine_.join();
    for (auto &w : workers_)
        if (w.joinable()) w.join();
}

// busy_ rises under the same lock as the push, so waitRendered cannot see an empty count while a
// task is queued. The engine, the workers and waitRendered share one condition variable, hence
// notify_all: waking a single thread could wake one that has nothing to do.
void Studio::post(std::function<void()> task) {
    {
        std::lock_guard lock(tasksMutex_);
        engineTasks_.push_back(std::move(task));
        ++busy_;
    }
    tasksReady_.notify_all();
}

// A task that fails is an error on the page and in the log; the studio
// goes on serving (and a breeding that failed can be asked again).
void Studio::runTask(const std::function<void()> &task) {
    std::string failure;
    try {
        task();
        return;
    } catch (const std::exception &e) {
        failure = e.what();
    } catch (...) {
        failure = "an unknown error";
    }
    std::fprintf(stderr, "studio: %s\n", failure.c_str());
    std::lock_guard lock(mutex_);
    error_ = failure;
    // A breeding that threw did not reach its own reset. With the flag left set, breed, newest and
    // setTempo would go on refusing requests.
    breeding_ = false;
    ++version_;
    changed_.notify_all();
}

void Studio::engineLoop() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(tasksMutex_);
            tasksReady_.wait(lock, [&] { return stopping_ || !engineTasks_.empty(); });
            if (stopping_) return;
            task = std::move(engineTasks_.front());
            engineTasks_.pop_front();
        }
        // Run with no lock held, since tasks take mutex_ and tasksMutex_ themselves. busy_ falls
        // only afterwards: a task that queues renders has counted them by then, so the count does
        // not touch 0 in between.
        runTask([&] { task(); });
        {
            std::lock_guard lock(tasksMutex_);
            --busy_;
        }
        tasksReady_.notify_all();
    }
}

void Studio::workerLoop() {
    // renders are background work: when the cores are busy, the page, the
    // studio's answers and the breeding go first (a thread's own nice value)
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kWorkerNice);
    // each worker keeps a synthesizer of its own (the runner makes them one
    // at a time)
    std::unique_ptr<runner::Synth> synth;
    // A synthesizer that cannot be loaded does not end the worker. The patch half of a render
    // still works and gives notes and features; the message is kept until there is a job to report
    // it with.
    std::string synthError;
    if (o_.sound) {
        try {
            synth = runner::loadSynth(o_.soundfont);
            synth->setLoudness(o_.loudness);
        } catch (const std::exception &e) {
            synthError = e.what();
        }
    }
    for (;;) {
        std::function<void(runner::Synth *)> task;
        {
            std::unique_lock lock(tasksMutex_);
            tasksReady_.wait(lock, [&] { return stopping_ || !wavTasks_.empty(); });
            if (stopping_) return;
            task = std::move(wavTasks_.front());
            wavTasks_.pop_front();
        }
        if (!synth && o_.sound) {
            std::lock_guard lock(mutex_);
            // Only fills an empty error, so each worker's load failure does not replace a message
            // already shown.
            if (error_.empty()) error_ = synthError;
            ++version_;
        }
        runTask([&] { task(synth.get()); });
        {
            std::lock_guard lock(tasksMutex_);
            --busy_;
        }
        tasksReady_.notify_all();
    }
}

namespace {

// Sounds made by another build may differ: the kept ones carry the build's mark.
constexpr const char *kKeptVersion = "kept sound 1";

// A file that cannot be opened gives nothing, which is different from an empty file, an empty list
// of bytes.
std::optional<std::vector<uint8_t>> readBytes(const fs::path &file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A kept file, put in place whole or not at all, as every output file is.
bool keepBytes(const fs::path &file, const std::vector<uint8_t> &bytes) {
    try {
        runner::OutputFile out(file.string(), "kept sound");
        out.write(bytes.data(), bytes.size());
        out.commit();
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

// `at` made a second name of `from`, whatever was there before; false when
// the file system will not.
bool linkAt(const fs::path &from, const fs::path &at) {
    // A hard link cannot be made over an existing name, so the old one is removed first. Links
    // also do not cross file systems; then the answer is false and the callers fall back on
    // rendering the sound, or do not keep it.
    std::error_code ec;
    fs::remove(at, ec);
    fs::create_hard_link(from, at, ec);
    return !ec;
}

// Accepts only the names keptName produces, 16 hex digits, with one of the three endings written
// beside them. pruneKept deletes by this test, so it must stay narrow enough to spare other files
// in the folder.
bool isKeptFile(const fs::path &file) {
    const std::string stem = file.stem().string(), ext = file.extension().string();
    return stem.size() == 16 && std::all_of(stem.begin(), stem.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }) &&
           (ext == ".wav" || ext == ".mid" || ext == ".notes");
}

}  // namespace

// Gives the path without an ending, to which the callers add .wav, .mid or .notes; an empty string
// means that sounds are not kept. The soundfont's name and the loudness go into the hash, so
// changing either leads to another name and not to a sound made under the old settings.
std::string Studio::keptName(const std::vector<uint8_t> &notes) const {
    if (o_.keptDir.empty() || !o_.sound) return "";
    // FNV-1a over the notes and what else shapes the sound
    uint64_t h = 1469598103934665603ull;
    const auto mix = [&h](const void *data, size_t size) {
        for (size_t k = 0; k < size; ++k) h = (h ^ static_cast<const uint8_t *>(data)[k]) * 1099511628211ull;
    };
    mix(notes.data(), notes.size());
    const std::string rest = std::string(kKeptVersion) + "\n" + o_.soundfont + "\n" +
                             (o_.loudness ? std::to_string(*o_.loudness) : "as played");
    mix(rest.data(), rest.size());
    // Sixteen digits, padded with zeros, and the closing null. isKeptFile relies on this fixed
    // length.
    char name[17];
    std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(h));
    return (fs::path(o_.keptDir) / name).string();
}

// Removes the kept sounds that the newest generation does not use. To learn which names it uses,
// each solution is rendered to notes with the same bars and tempo as renderCandidate takes; with
// other values the names would differ and wanted files would be deleted. The constructor calls it
// before it queues any render.
void Studio::pruneKept() {
    if (o_.keptDir.empty() || !o_.sound) return;
    std::error_code ec;
    fs::create_directories(o_.keptDir, ec);
    // the newest generation's notes, through the patch (a millisecond each)
    std::vector<std::string> solutions;
    std::optional<double> bpm;
    {
        std::lock_guard lock(mutex_);
        for (const auto &c : generations_.back().candidates) solutions.push_back(c.solution);
        bpm = o_.bpm;
    }
    std::set<std::string> wanted;
    for (const auto &s : solutions) {
        try {
            wanted.insert(fs::path(keptName(render(o_.pluginDirs, o_.patchText, s, o_.bars, bpm).midi)).stem().string());
        } catch (const std::exception &) {
            // a candidate that does not render keeps nothing
        }
    }
    for (fs::directory_iterator it(o_.keptDir, ec), end; !ec && it != end; it.increment(ec))
        if (isKeptFile(it->path()) && !wanted.count(it->path().stem().string())) fs::remove(it->path(), ec);
}

void Studio::renderGeneration(int g) {
    struct Job {
        std::string solution;
        uint64_t seq;
    };
    std::vector<Job> jobs;
    std::optional<double> bpm;
    {
        std::lock_guard lock(mutex_);
        // Raising renderSeq makes any render of this candidate still under way out of date. If one
        // runs with number 1 and the tempo is changed, the new job carries 2, and the first drops
        // its result when it finds 2 here. The solution and tempo are copied so that the job needs
        // no lock to use them.
        for (auto &c : generations_[static_cast<size_t>(g)].candidates) jobs.push_back({c.solution, ++c.renderSeq});
        bpm = o_.bpm;
    }
    // every candidate on a worker, patch and sound, each thread with a host
    // of its own: a generation renders on every core, the first one first
    std::lock_guard lock(tasksMutex_);
    for (int i = 0; i < static_cast<int>(jobs.size()); ++i) {
        ++busy_;
        wavTasks_.push_back([this, g, i, bpm, job = jobs[static_cast<size_t>(i)]](runner::Synth *synth) {
            renderCandidate(g, i, job.solution, job.seq, bpm, synth);
        });
    }
    tasksReady_.notify_all();
}

// Works in two stages. The patch gives notes, length and features, which are published at once so
// the page can show them. The sound then comes from the cheapest source at hand: a file made in
// this run, one kept from an earlier run, or the synthesizer. Since mutex_ is free during the slow
// work, renderSeq is compared with `seq` each time before results are stored.
void Studio::renderCandidate(int g, int i, const std::string &solution, uint64_t seq, std::optional<double> bpm,
                             runner::Synth *synth) {
    Rendering r;
    std::string failure;
    try {
        r = render(o_.pluginDirs, o_.patchText, solution, o_.bars, bpm);
    } catch (const std::exception &e) {
        // A patch failure becomes this candidate's own error instead of one for the whole studio.
        failure = e.what();
    }
    {
        std::lock_guard lock(mutex_);
        Candidate &c = at(g, i);
        if (c.renderSeq != seq) return;  // asked for again since: the newer render tells
        ++version_;
        changed_.notify_all();
        if (!failure.empty()) {
            c.state = RenderState::Failed;
            c.error = failure;
            return;
        }
        c.notes = r.notes;
        // Takes the version just raised, which lets state send the notes only to a page that has
        // not seen them. A page at version 40 gets notes marked 41, and not again once it asks
        // from 41.
        c.notesVersion = version_;
        c.lengthMs = r.lengthMs;
        c.midi = r.midi;
        Summary heard = c.summary;
        // The features must describe what is heard, so the listener's tempo replaces the
        // solution's own in a copy; the stored summary keeps the original.
        if (bpm) heard.bpm = *bpm;
        c.features = featuresOf(c.notes, c.lengthMs, heard);
        // A rating can be there before the features are, as after a replay. The model can learn
        // from it only now.
        if (c.rated && !c.predicted) retrain();
        if (!o_.sound) {
            // Without sound the candidate is complete here, and the MIDI file offered is the
            // patch's own.
            c.state = RenderState::Ready;
            return;
        }
    }
    // the sound: the synthesizer is the costly part
    std::string wav = (fs::path(o_.cacheDir) / ("g" + std::to_string(g) + "c" + std::to_string(i) + ".wav")).string();
    failure = synth ? "" : "no synthesizer";
    std::vector<uint8_t> midi;
    // Declared outside the try because the file is written there but committed only after the
    // check that this render is still the one wanted.
    std::optional<runner::OutputFile> out;
    // a solution heard before at this tempo (a generation's first child is
    // its parent unchanged, a keeper is one too): its file, linked in (a
    // link is made at once, and made under the lock no file moves under it)
    const std::string key = solution + "\n" + (bpm ? std::to_string(*bpm) : "own tempo");
    std::string linked;
    {
        std::lock_guard lock(mutex_);
        if (auto it = sounds_.find(key); it != sounds_.end() && linkAt(it->second.wav, wav + ".link")) {
            linked = wav + ".link";
            midi = it->second.midi;
        }
    }
    // heard in an earlier run of this session: the sound kept beside it,
    // if it was made from these very notes
    const std::string kept = keptName(r.midi);
    // The .notes file must match byte for byte. The name is only a hash, which different notes
    // could share, and .notes is written last, so a set cut short does not count.
    bool fromKept = false;
    if (linked.empty() && !kept.empty() && readBytes(kept + ".notes") == std::optional(r.midi))
        if (auto keptMidi = readBytes(kept + ".mid"); keptMidi && linkAt(kept + ".wav", wav + ".link")) {
            linked = wav + ".link";
            midi = std::move(*keptMidi);
            fromKept = true;
        }
    try {
        // When no loudness is set, the channels are still balanced, with -16 as the level, but the
        // overall gain found for it is not passed to the synthesizer.
        if (synth && linked.empty()) {
            // each instrument as loud alone as the others; the MIDI file
            // gets the same channel volumes
            Mix mix = balancedAt(r.events, *synth, o_.loudness.value_or(-16));
            midi = runner::midiFile(mix.events, r.lengthMs, r.tempos);
            // the level found from the channels: one render, at it
            synth->setGain(o_.loudness ? mix.gainDb : std::nullopt);
            out.emplace(wav, "WAV file");
            synth->render(mix.events, *out);
        }
    } catch (const std::exception &e) {
        failure = e.what();
    }
    // renders of one candidate publish in the order they were asked for:
    // an older one finishing late never takes the newer one's file
    std::lock_guard publishing(publishMutex_);
    {
        std::lock_guard lock(mutex_);
        // A newer render was asked for, so this one leaves the candidate's file alone and takes
        // away the link it made.
        if (at(g, i).renderSeq != seq) {
            std::error_code ec;
            if (!linked.empty()) fs::remove(linked, ec);
            return;
        }
    }
    if (failure.empty() && !linked.empty()) {
        std::error_code ec;
        fs::rename(linked, wav, ec);
        if (ec) failure = "cannot put " + wav + " in place: " + ec.message();
    } else if (failure.empty() && out) {
        try {
            out->commit();
        } catch (const std::exception &e) {
            failure = e.what();
        }
    }
    std::lock_guard lock(mutex_);
    Candidate &c = at(g, i);
    // Checked again because mutex_ was released while the file was put in place, and a new tempo
    // may have been set in that time.
    if (c.renderSeq != seq) return;
    ++version_;
    c.state = failure.empty() ? RenderState::Ready : RenderState::Failed;
    c.error = failure;
    if (failure.empty()) {
        c.wavPath = wav;
        c.midi = midi;
        // the file now holds this sound only
        std::erase_if(sounds_, [&](const auto &entry) { return entry.second.wav == wav; });
        // Recorded after the erase above: a solution or tempo rendered earlier into this same path
        // would otherwise still point to it, and a later lookup would link the wrong sound.
        sounds_[key] = {wav, midi};
    }
    changed_.notify_all();
    if (failure.empty() && !kept.empty() && !fromKept) {
        // kept for the next start: the sound (a link to it), its MIDI file,
        // then the notes it was made from, which make it count. A sound that
        // cannot be kept is made again then.
        std::error_code ec;
        // From here until the new .notes is written, a start finds no complete set and makes the
        // sound again. publishMutex_ is still held, so two workers do not write the same kept
        // files at once.
        fs::remove(kept + ".notes", ec);
        bool wavKept = linkAt(wav, kept + ".wav.part");
        if (wavKept) {
            fs::rename(kept + ".wav.part", kept + ".wav", ec);
            wavKept = !ec;
        }
        // Each step depends on the one before: .notes is written only when both the sound and its
        // MIDI file are in place.
        if (wavKept && keepBytes(kept + ".mid", midi)) keepBytes(kept + ".notes", r.midi);
    }
}

// Copies the breeder's present solutions into a new Generation, so the breeder must already hold
// them and the call belongs on the engine thread. `parents` needs an entry for each slot, with -1
// for a candidate that was not bred. The selection set here decides how this generation's own
// ratings are weighed later.
Generation Studio::population(double mutationRate, const std::vector<int> &parents) {
    Generation gen;
    gen.mutationRate = mutationRate;
    gen.selection = o_.selection;
    for (int i = 0; i < kPopulation; ++i) {
        Candidate c;
        c.solution = breeder_->solution(i);
        c.parent = parents[static_cast<size_t>(i)];
        c.summary = summarize(c.solution);
        gen.candidates.push_back(std::move(c));
    }
    return gen;
}

// The checked access throws std::out_of_range for a bad index. Callers hold mutex_ for as long as
// they use the reference.
Candidate &Studio::at(int g, int c) {
    return generations_.at(static_cast<size_t>(g)).candidates.at(static_cast<size_t>(c));
}

// Needs mutex_ held. It raises version_ even when there is no session file, since the page must
// see the change either way, and then returns 0, which persist takes as nothing to write.
// Otherwise it returns the number of the text left in pending_.
uint64_t Studio::save() {
    ++version_;
    if (!session_) return 0;
    json s;
    s["version"] = 1;
    s["seed"] = o_.seed;
    s["modules"] = o_.modules;
    s["lineups"] = o_.lineups;
    s["key"] = o_.key;
    if (o_.bpm) s["bpm"] = *o_.bpm;
    s["generations"] = json::array();
    for (const auto &g : generations_) {
        json gj;
        gj["mutationRate"] = g.mutationRate;
        gj["candidates"] = json::array();
        gj["ratingsAs"] = selectionName(g.selection);
        // Left out for a plain breeding; replay then reads 0, which leads breedFrom down the plain
        // path. The flags below are likewise written only when true and read as false when
        // missing.
        if (g.screened > 1) gj["screened"] = g.screened;
        for (const auto &c : g.candidates) {
            json cj = {{"solution", c.solution}, {"rating", c.rating}, {"rated", c.rated}, {"parent", c.parent}};
            if (c.kept) cj["kept"] = true;
            if (c.predicted) cj["predicted"] = true;
            if (c.keeper) cj["keeper"] = true;
            // JSON object keys are text, so module 3 is stored as "3" and replay turns it back
            // into a number. An entry set to false is kept too: it records a lock that was taken
            // off.
            if (!c.locks.empty()) {
                cj["locks"] = json::object();
                for (const auto &[m, on] : c.locks) cj["locks"][std::to_string(m)] = on;
            }
            gj["candidates"].push_back(cj);
        }
        s["generations"].push_back(gj);
    }
    // A newer text replaces one that has not been written yet; there is no queue. The number is
    // raised under the same lock, so text and number belong together when persist reads them.
    std::lock_guard pending(pendingMutex_);
    pending_ = s.dump(1) + "\n";
    return ++savedSeq_;
}

// Runs `change` and builds the session text under one hold of mutex_, so the text matches the
// change. Returning false or throwing saves nothing. persist comes after the lock is released,
// because it takes mutex_ itself and a disk write would keep the page waiting.
void Studio::commit(const std::function<bool()> &change) {
    uint64_t saved;
    {
        std::lock_guard lock(mutex_);
        if (!change()) return;
        saved = save();
    }
    persist(saved);
}

// Empty until the candidate has features and the model can predict. The rounding to two decimals,
// 3.14159 to 3.14, is shared by state and breed, so the number shown is the number filled in as a
// rating.
std::optional<double> Studio::prediction(const Candidate &c) const {
    const auto guess = c.features ? taste_.predict(*c.features) : std::nullopt;
    if (!guess) return std::nullopt;
    return std::round(*guess * 100) / 100;
}

// Must be called without mutex_, which is taken at the end. If saves 5 and 6 are waiting and the
// caller with 5 goes first, it writes text 6 and records 6; the caller with 6 then returns without
// writing.
void Studio::persist(uint64_t seq) {
    if (!session_ || seq == 0) return;
    // one write at a time, in order: a write that finds a newer text takes
    // it, and the ones it covers have nothing left to do
    std::lock_guard write(writeMutex_);
    std::string text;
    {
        std::lock_guard pending(pendingMutex_);
        if (writtenSeq_ >= seq) return;
        text = pending_;
        seq = savedSeq_;
    }
    std::string failure;
    try {
        session_->write(text);
        // Moves only after a successful write, so a failed one is not counted and the next save
        // writes the latest text.
        writtenSeq_ = seq;
    } catch (const std::exception &e) {
        failure = e.what();
        std::fprintf(stderr, "studio: %s\n", failure.c_str());
    }
    std::lock_guard lock(mutex_);
    // A good write clears an earlier message about the session file, found by how it begins, and
    // leaves errors of other kinds on the page.
    if (!failure.empty() || error_.starts_with("cannot write session file")) {
        error_ = failure;
        ++version_;
    }
}

// The session's generations bred again from its seed and ratings: the
// Evolvarium is where it was, and every solution must come out the same.
void Studio::replay(const json &session) {
    try {
        // A missing or mistyped field makes the JSON library throw, which the first catch below
        // turns into a message naming the file. Settings read here replace the ones given at the
        // start, since the generations were bred with them.
        o_.seed = session.at("seed").get<uint32_t>();
        o_.modules = session.value("modules", o_.modules);
        // a session saved before lineups were drawn played the first modules
        const json lineups = session.value("lineups", json(false));
        if (!lineups.is_boolean()) throw std::runtime_error("\"lineups\" must be true or false");
        o_.lineups = lineups.get<bool>();
        // a session saved before keys existed was bred with every scale
        o_.key = session.value("key", std::string("every"));
        if (session.contains("bpm")) {
            const json &b = session["bpm"];
            if (!b.is_number() || !(b.get<double>() >= kMinBpm && b.get<double>() <= kMaxBpm))
                throw std::runtime_error("\"bpm\" must be a number from 40 to 240");
            o_.bpm = b.get<double>();
        }
        if (!validKey(o_.key)) throw std::runtime_error("\"key\" must be a key such as \"C major\", or \"every\"");
        if (o_.modules < 1 || o_.modules > NUM_MODULES)
            throw std::runtime_error("\"modules\" must be a whole number from 1 to " + std::to_string(NUM_MODULES));
        const json &gens = session.at("generations");
        if (!gens.is_array() || gens.empty()) throw std::runtime_error("no generation in it");
        // Must come before the loop below, which indexes the candidates and reads their fields
        // counting on this shape.
        checkSession(gens);
        breeder_ = std::make_unique<Breeder>(o_.pluginDirs, o_.seed, o_.modules, o_.key, o_.lineups);
        std::vector<Generation> out;
        // Each round breeds a generation from the last one in `out`, puts back its locks, compares
        // its solutions with the file and only then takes over its ratings. Those ratings breed
        // the next round, so the order matters.
        for (size_t g = 0; g < gens.size(); ++g) {
            const json &cands = gens[g].at("candidates");
            const double rate = gens[g].value("mutationRate", 0.0);
            // what the listener did to this generation before breeding from it
            Generation saved;
            // A name that is not known leaves the default selection in place; a session without
            // the field is read as "as given".
            selectionFromName(gens[g].value("ratingsAs", std::string("as given")), &saved.selection);
            saved.candidates.resize(static_cast<size_t>(kPopulation));
            for (size_t i = 0; i < saved.candidates.size(); ++i) {
                Candidate &c = saved.candidates[i];
                c.kept = cands[i].value("kept", false);
                if (cands[i].contains("locks"))
                    for (const auto &[m, on] : cands[i]["locks"].items()) c.locks[std::stoi(m)] = on.get<bool>();
            }
            Generation gen;
            if (g == 0) {
                gen = population(rate, std::vector<int>(kPopulation, -1));
            } else {
                // Used only for a generation that was screened. The taste model has not been
                // fitted during a replay and cannot choose again, so the children chosen then are
                // looked up by their text.
                std::vector<std::string> solutions;
                for (const auto &c : cands) solutions.push_back(c.value("solution", std::string()));
                try {
                    gen = breedFrom(out.back(), rate, gens[g].value("screened", 0), &solutions);
                } catch (const std::runtime_error &e) {
                    throw std::runtime_error("generation " + std::to_string(g + 1) + ", " + e.what());
                }
            }
            // Locks were set after the generation was bred, so they are applied after breeding
            // too. The solutions are then read again from the breeder, because lock saved the text
            // as it stood with the locks, and the comparison below needs the same.
            applyLocks(saved);
            if (!saved.candidates.empty() && std::any_of(saved.candidates.begin(), saved.candidates.end(),
                                                          [](const Candidate &c) { return !c.locks.empty(); }))
                for (int i = 0; i < kPopulation; ++i) {
                    Candidate &c = gen.candidates[static_cast<size_t>(i)];
                    c.solution = breeder_->solution(i);
                    c.summary = summarize(c.solution);
                }
            gen.selection = saved.selection;
            for (size_t i = 0; i < gen.candidates.size(); ++i) {
                gen.candidates[i].kept = saved.candidates[i].kept;
                gen.candidates[i].locks = saved.candidates[i].locks;
                if (cands[i].value("solution", std::string()) != gen.candidates[i].solution)
                    throw std::runtime_error(
                        "generation " + std::to_string(g + 1) + ", candidate " + std::to_string(i) + ": \"solution\" is not what " +
                        (g == 0 ? std::string("the seed generates") : "generation " + std::to_string(g) + "'s ratings breed") +
                        " (a rating or solution edited by hand, or another seed or build?)");
                gen.candidates[i].rating = cands[i].at("rating").get<double>();
                // sessions saved before "rated" existed: a rating above 0 was given
                gen.candidates[i].rated = cands[i].value("rated", gen.candidates[i].rating > 0);
                gen.candidates[i].predicted = cands[i].value("predicted", false);
            }
            out.push_back(std::move(gen));
        }
        // Published only once the whole session has been rebuilt; a failure on the way leaves
        // generations_ untouched.
        std::lock_guard lock(mutex_);
        generations_ = std::move(out);
    } catch (const json::exception &e) {
        throw std::runtime_error("cannot read session file " + o_.sessionPath + ": " + e.what());
    } catch (const std::runtime_error &e) {
        // Messages that already begin with "cannot" pass unchanged, so they do not get a second
        // introduction.
        if (std::string(e.what()).starts_with("cannot")) throw;
        throw std::runtime_error("cannot resume session file " + o_.sessionPath + ": " + e.what());
    }
}

// A session edited by hand is checked as the API checks requests, before
// anything is bred from it: each field named where it is wrong.
void Studio::checkSession(const json &gens) {
    for (size_t g = 0; g < gens.size(); ++g) {
        // Generations are counted from 1 in messages, candidates from 0, as elsewhere in the
        // messages of a replay.
        const std::string where = "generation " + std::to_string(g + 1);
        if (!gens[g].is_object() || !gens[g].contains("candidates") || !gens[g]["candidates"].is_array())
            throw std::runtime_error(where + ": \"candidates\" must be a list");
        const json &cands = gens[g]["candidates"];
        if (cands.size() != static_cast<size_t>(kPopulation))
            throw std::runtime_error(where + " has " + std::to_string(cands.size()) + " candidates, not " + std::to_string(kPopulation));
        if (gens[g].contains("screened")) {
            const json &r = gens[g]["screened"];
            if (!r.is_number_integer() || r.get<int64_t>() < 0 || r.get<int64_t>() > 10)
                throw std::runtime_error(where + ": \"screened\" must be a whole number from 0 to 10");
        }
        if (gens[g].contains("mutationRate")) {
            const json &r = gens[g]["mutationRate"];
            if (!r.is_number() || !(r.get<double>() >= 0 && r.get<double>() <= 1))
                throw std::runtime_error(where + ": \"mutationRate\" must be a number from 0 to 1");
        }
        for (size_t i = 0; i < cands.size(); ++i) {
            const std::string at = where + ", candidate " + std::to_string(i);
            if (!cands[i].is_object()) throw std::runtime_error(at + ": must be an object");
            // A missing rating becomes null, so one test covers both a missing and a mistyped
            // value. The message leaves out the value when it is null.
            const json &r = cands[i].contains("rating") ? cands[i]["rating"] : json();
            // a rating below 0 would make the others' share of breeding
            // shrink, and one above 5 no listener gave
            if (!r.is_number() || !(r.get<double>() >= 0 && r.get<double>() <= 5))
                throw std::runtime_error(at + ": \"rating\" must be a number from 0 to 5" + (r.is_null() ? "" : " (it is " + r.dump() + ")"));
            if (!cands[i].contains("solution") || !cands[i]["solution"].is_string())
                throw std::runtime_error(at + ": \"solution\" must be the solution's text");
            for (const char *flag : {"kept", "rated", "predicted"})
                if (cands[i].contains(flag) && !cands[i][flag].is_boolean())
                    throw std::runtime_error(at + ": \"" + flag + "\" must be true or false");
            if (cands[i].contains("locks")) {
                const json &l = cands[i]["locks"];
                if (!l.is_object()) throw std::runtime_error(at + ": \"locks\" must map modules to true or false");
                for (const auto &[m, on] : l.items()) {
                    const bool module = m.size() <= 2 && std::all_of(m.begin(), m.end(), ::isdigit) && std::stoi(m) < NUM_MODULES;
                    if (!module || !on.is_boolean()) throw std::runtime_error(at + ": \"locks\" must map modules 0 ... 11 to true or false");
                }
            }
        }
    }
}

// Builds the page's whole view under one hold of mutex_, so its parts agree with each other. When
// `since` is the current version, the answer is only the version and an unchanged mark.
json Studio::state(std::optional<uint64_t> since) {
    std::lock_guard lock(mutex_);
    json s;
    s["version"] = version_;
    if (since && *since == version_) {
        s["unchanged"] = true;
        return s;
    }
    s["seed"] = o_.seed;
    s["bars"] = o_.bars;
    s["key"] = o_.key;
    s["bpm"] = o_.bpm ? json(*o_.bpm) : json();
    s["instruments"] = json::array();
    for (const auto &i : instrumentsOf(o_.patchText))
        s["instruments"].push_back({{"channel", i.channel}, {"program", i.program}, {"name", i.name}});
    s["patch"] = o_.patchName;
    s["breeding"] = breeding_;
    s["error"] = error_;
    s["generations"] = json::array();
    int pending = 0, total = 0;
    for (size_t g = 0; g < generations_.size(); ++g) {
        json gj;
        gj["index"] = g;
        gj["mutationRate"] = generations_[g].mutationRate;
        gj["candidates"] = json::array();
        for (size_t i = 0; i < generations_[g].candidates.size(); ++i) {
            const Candidate &c = generations_[g].candidates[i];
            ++total;
            pending += c.state == RenderState::Pending;
            json cj;
            cj["index"] = i;
            cj["rating"] = c.rating;
            cj["rated"] = c.rated;
            cj["predicted"] = c.predicted;
            const auto guess = prediction(c);
            cj["prediction"] = guess ? json(*guess) : json();
            cj["kept"] = c.kept;
            cj["keeper"] = c.keeper;
            cj["locked"] = c.summary.locked;
            cj["parent"] = c.parent;
            cj["state"] = c.state == RenderState::Ready ? "ready" : c.state == RenderState::Failed ? "failed" : "rendering";
            cj["ready"] = c.state == RenderState::Ready;
            cj["error"] = c.error;
            cj["lengthMs"] = c.lengthMs;
            cj["summary"] = {{"tempo", c.summary.tempo},
                             {"bpm", o_.bpm ? *o_.bpm : c.summary.bpm},
                             {"modules", c.summary.modules},
                             {"scale", c.summary.scale},
                             {"scaleName", c.summary.scaleName}};
            // With `since` given, notes that are not newer are left out, so the page has to keep
            // those it received before. Without it, all notes are sent.
            if (!since || c.notesVersion > *since) cj["notes"] = notesJson(c.notes);
            gj["candidates"].push_back(cj);
        }
        std::vector<Features> features;
        // A candidate not rendered yet takes default features so that positions still line up: the
        // order is a list of indices into the candidates.
        for (const Candidate &c : generations_[g].candidates) features.push_back(c.features.value_or(Features{}));
        gj["order"] = listeningOrder(features, expectedLiking(taste_, local_, features));
        s["generations"].push_back(gj);
    }
    s["progress"] = {{"pending", pending}, {"total", total}};
    s["taste"] = {{"ratings", taste_.ratings()}, {"predicts", taste_.ratings() >= TasteModel::kMinRatings}};
    return s;
}

// Rating 0 is an answer too, which is why `rated` is stored beside the number. Clearing
// `predicted` makes a value the model once filled in count as the listener's own, and retrain then
// learns from it.
void Studio::rate(int generation, int candidate, double rating) {
    commit([&] {
        Candidate &c = newest(generation, candidate);
        // Written as a negated range so that a value that is not a number is refused as well.
        if (!(rating >= 0 && rating <= 5)) throw BadRequest("a rating is a number from 0 to 5");
        c.rating = rating;
        c.rated = true;
        c.predicted = false;
        retrain();
        return true;
    });
}

// Checks the request and fixes the ratings on the caller's thread, so that a refusal reaches the
// caller as BadRequest; the breeding itself is posted to the engine.
void Studio::breed(double mutationRate, bool fill, bool screen) {
    if (!(mutationRate >= 0 && mutationRate <= 1)) throw BadRequest("the mutation rate is a number from 0 to 1");
    std::vector<double> ratings;
    int rounds = 1;
    {
        std::lock_guard lock(mutex_);
        if (breeding_) throw BadRequest("a generation is being bred already");
        auto &cands = generations_.back().candidates;
        if (fill && taste_.ratings() < TasteModel::kMinRatings)
            throw BadRequest("the taste model needs " + std::to_string(TasteModel::kMinRatings) +
                             " ratings before it can fill in the rest: rate a few more");
        // the ratings bred from: the listener's, and the model's where asked
        std::vector<std::optional<double>> filled(cands.size());
        for (size_t i = 0; i < cands.size(); ++i) {
            const Candidate &c = cands[i];
            // With `fill`, an unrated candidate predicted at 3.4 breeds with 3.4, while one rated
            // 2 by the listener stays at 2. One without a prediction falls back on its stored
            // rating.
            if (fill && !c.rated) filled[i] = prediction(c);
            ratings.push_back(filled[i].value_or(c.rating));
        }
        // with nothing above 0 the breeder would take every child from
        // candidate 0, which nobody chose
        if (std::none_of(ratings.begin(), ratings.end(), [](double r) { return r > 0; }))
            throw BadRequest("rate at least one candidate above 0 before breeding: 0 means \"never breed from it\"");
        // Guesses are stored in a second pass, after the last check that can refuse the request,
        // so a refused breeding changes no candidate.
        for (size_t i = 0; i < cands.size(); ++i)
            if (filled[i]) {
                cands[i].rating = *filled[i];
                cands[i].rated = cands[i].predicted = true;
            }
        // Set before the task is posted: from now on newest refuses changes, and the ratings the
        // task reads are those just checked.
        breeding_ = true;
        ++version_;
        rounds = screen && taste_.ratings() >= kScreenFrom ? kScreenRounds : 1;
    }
    post([this, mutationRate, rounds] {
        Generation from;
        {
            std::lock_guard lock(mutex_);
            // Copied when the task runs, not when it is posted, because lock tasks queued earlier
            // run first and may change a solution. With the copy, mutex_ stays free during the
            // breeding.
            from = generations_.back();
        }
        Generation gen = breedFrom(from, mutationRate, rounds);
        int g;
        uint64_t saved;
        {
            std::lock_guard lock(mutex_);
            generations_.push_back(std::move(gen));
            g = static_cast<int>(generations_.size()) - 1;
            breeding_ = false;
            saved = save();
        }
        // the sound first: the session's write (and its fsync) while it renders
        renderGeneration(g);
        persist(saved);
    });
}

// Turns the ratings of `from` into weights and breeds once, or goes to screened when more than one
// round is asked for. Kept candidates are handed over as they are and marked as keepers in the
// first slots of the new generation. `saved` is given only on replay and matters only for a
// screened generation.
Generation Studio::breedFrom(const Generation &from, double mutationRate, int rounds, const std::vector<std::string> *saved) {
    std::vector<double> ratings;
    std::vector<bool> kept;
    std::vector<std::string> keepers;
    std::vector<int> keeperIndices;
    for (size_t i = 0; i < from.candidates.size(); ++i) {
        const Candidate &c = from.candidates[i];
        ratings.push_back(c.rating);
        kept.push_back(c.kept);
        if (c.kept) {
            keepers.push_back(c.solution);
            keeperIndices.push_back(static_cast<int>(i));
        }
    }
    const auto weights = selectionWeights(ratings, from.selection, kept);
    if (rounds > 1) return screened(from, weights, mutationRate, rounds, keepers, keeperIndices, saved);
    Generation gen = population(mutationRate, breeder_->breed(weights, mutationRate, keepers, keeperIndices));
    for (size_t k = 0; k < keepers.size() && k < gen.candidates.size(); ++k) gen.candidates[k].keeper = true;
    return gen;
}

// Breeds `rounds` full sets of children, so 3 rounds give three times kPopulation, and chooses one
// generation from them. The keepers take the first places. The rest are the children named in
// `saved`, or else those the taste model expects to be liked best. The choice is then loaded into
// the breeder.
Generation Studio::screened(const Generation &from, const std::vector<double> &weights, double mutationRate, int rounds,
                            const std::vector<std::string> &keepers, const std::vector<int> &keeperIndices,
                            const std::vector<std::string> *saved) {
    struct Child {
        std::string solution;
        int parent;
        double guess;
        std::vector<uint8_t> midi;  // what it plays, to tell children that sound alike
        Features features{};
    };
    // the children of `rounds` breedings from the same parents, each round
    // from the parents as they were (SetSol), the generator running on
    std::vector<Child> bred;
    for (int r = 0; r < rounds; ++r) {
        if (r > 0)
            for (int i = 0; i < kPopulation; ++i)
                breeder_->setSolution(i, from.candidates[static_cast<size_t>(i)].solution, weights[static_cast<size_t>(i)]);
        // Called without the keepers, which are put into `chosen` by hand below; otherwise each
        // round would breed them in again.
        const auto parents = breeder_->breed(weights, mutationRate);
        for (int i = 0; i < kPopulation; ++i) bred.push_back({breeder_->solution(i), parents[static_cast<size_t>(i)], 0, {}});
    }
    std::vector<Child> chosen;
    for (size_t k = 0; k < keepers.size() && k < static_cast<size_t>(kPopulation); ++k) chosen.push_back({keepers[k], keeperIndices[k], 0, {}});
    if (saved) {
        // a session resumed: the children chosen then, each one of those bred
        for (size_t i = chosen.size(); i < saved->size() && i < static_cast<size_t>(kPopulation); ++i) {
            // The match supplies the parent along with the solution. A text found nowhere among
            // the children means that the session does not follow from its own ratings.
            const auto it = std::find_if(bred.begin(), bred.end(), [&](const Child &c) { return c.solution == (*saved)[i]; });
            if (it == bred.end())
                throw std::runtime_error("candidate " + std::to_string(i) + ": \"solution\" is not one of the children its parents breed");
            chosen.push_back(*it);
        }
    } else {
        // the model's favourites, none sounding like another; heard at their
        // own tempo, so a listener's tempo never changes what is bred
        TasteModel model;
        LocalTaste local;
        {
            // The models are copied so that mutex_ is not held while every child is rendered.
            std::lock_guard lock(mutex_);
            model = taste_;
            local = local_;
        }
        std::vector<Child *> all;
        // These are pointers into `chosen` and `bred`, so neither vector may grow until the
        // threads are done. The keepers are rendered as well, since a child that sounds like one
        // of them is to be passed over.
        for (auto &c : chosen) all.push_back(&c);
        for (auto &c : bred) all.push_back(&c);
        // every child through the patch, on every core: each thread with a
        // host of its own
        std::atomic<size_t> next{0};
        std::exception_ptr failed;
        std::mutex failing;
        auto hear = [&] {
            // The shared counter gives each index to one thread only, so each child is filled in
            // without a lock.
            for (size_t k; (k = next++) < all.size();) {
                Child &c = *all[k];
                try {
                    const Rendering heard = render(o_.pluginDirs, o_.patchText, c.solution, o_.bars);
                    c.features = featuresOf(heard.notes, heard.lengthMs, summarize(c.solution));
                    c.midi = heard.midi;
                } catch (...) {
                    // An exception leaving a thread's function would end the process. The first
                    // one is stored and thrown again after the threads have finished.
                    std::lock_guard lock(failing);
                    if (!failed) failed = std::current_exception();
                }
            }
        };
        {
            // The count starts at 1 because this thread does a share of the work itself. The
            // jthreads join when the block closes, and only then may the results be read.
            std::vector<std::jthread> helpers;
            for (int t = 1; t < o_.workers; ++t) helpers.emplace_back(hear);
            hear();
        }
        if (failed) std::rethrow_exception(failed);
        std::vector<Features> pool;
        for (const auto &c : bred) pool.push_back(c.features);
        const auto liking = expectedLiking(model, local, pool);
        // Must happen before the sort, while the positions in `liking` still match those in
        // `bred`.
        for (size_t k = 0; k < bred.size(); ++k) bred[k].guess = liking[k].value_or(0);
        // Stable, so children with equal guesses stay in the order they were bred.
        std::stable_sort(bred.begin(), bred.end(), [](const Child &a, const Child &b) { return a.guess > b.guess; });
        for (const auto &c : bred)
            if (chosen.size() < static_cast<size_t>(kPopulation) &&
                std::none_of(chosen.begin(), chosen.end(), [&](const Child &o) { return o.midi == c.midi; }))
                chosen.push_back(c);
        // When too few children sound different, the remaining places are filled from the best
        // guess down, even with ones that repeat a sound.
        for (size_t k = 0; chosen.size() < static_cast<size_t>(kPopulation) && k < bred.size(); ++k) chosen.push_back(bred[k]);
    }
    if (chosen.size() != static_cast<size_t>(kPopulation)) throw std::runtime_error("fewer children than candidates");
    std::vector<int> parents;
    // The breeder still holds the last round's children. It has to hold the chosen ones instead,
    // since population reads its solutions and later locks apply to them.
    for (int i = 0; i < kPopulation; ++i) {
        breeder_->setSolution(i, chosen[static_cast<size_t>(i)].solution, 0);
        parents.push_back(chosen[static_cast<size_t>(i)].parent);
    }
    Generation gen = population(mutationRate, parents);
    gen.screened = rounds;
    for (size_t k = 0; k < keepers.size() && k < gen.candidates.size(); ++k) gen.candidates[k].keeper = true;
    return gen;
}

// Needs mutex_ held. It fits both models afresh from the listener's own ratings; guesses filled in
// by the model are left out, or it would learn from itself. The three lists run in parallel. A
// kept candidate rated 4 counts as 4.5, and one rated 5 as 5.5, above the listener's scale.
void Studio::retrain() {
    std::vector<Features> x;
    std::vector<double> y;
    std::vector<int> heardIn;
    for (size_t g = 0; g < generations_.size(); ++g)
        for (const auto &c : generations_[g].candidates)
            if (c.rated && !c.predicted && c.features) {
                x.push_back(*c.features);
                heardIn.push_back(static_cast<int>(g));
                // a candidate you keep is your favourite among those you rated
                // alike: half a point above them, so the model hears which
                y.push_back(c.rating + (c.kept ? 0.5 : 0));
            }
    taste_.fit(x, y);
    local_.fit(x, y, heardIn);
}

// Uses the breeder, so it runs on the engine thread, and the breeder must hold the generation the
// locks belong to.
void Studio::applyLocks(const Generation &g) {
    for (size_t i = 0; i < g.candidates.size(); ++i)
        for (const auto &[m, on] : g.candidates[i].locks) breeder_->setLock(static_cast<int>(i), m, on, 0);
}

// The common gate for a change to a candidate: mutex_ must be held, and the reference is used
// under that same hold. It refuses older generations, because changing a rating there would no
// longer agree with what was bred from it, and replay would fail.
Candidate &Studio::newest(int generation, int candidate) {
    if (generation < 0 || generation >= static_cast<int>(generations_.size()))
        throw BadRequest("no generation " + std::to_string(generation));
    if (generation != static_cast<int>(generations_.size()) - 1)
        throw BadRequest("only the newest generation can be changed: the others are bred from already");
    if (candidate < 0 || candidate >= static_cast<int>(generations_.back().candidates.size()))
        throw BadRequest("no candidate " + std::to_string(candidate));
    if (breeding_) throw BadRequest("the next generation is being bred; change it when it is shown");
    return at(generation, candidate);
}

void Studio::keep(int generation, int candidate, bool kept) {
    commit([&] {
        Candidate &c = newest(generation, candidate);
        c.kept = kept;
        // Keeping adds half a point in retrain, so the models change only if the listener has
        // rated this candidate.
        if (c.rated && !c.predicted) retrain();
        return true;
    });
}

// The request is checked on the caller's thread, so that a bad one is answered at once; the change
// itself is posted, because it goes through the breeder.
void Studio::lock(int generation, int candidate, int module, bool locked) {
    if (module < 0 || module >= NUM_MODULES) throw BadRequest("a module is a number from 0 to 11");
    {
        std::lock_guard lock(mutex_);
        newest(generation, candidate);
    }
    post([this, generation, candidate, module, locked] {
        breeder_->setLock(candidate, module, locked, 0);
        std::string solution = breeder_->solution(candidate);
        commit([&] {
            // a generation bred meanwhile leaves this one as it was bred from
            if (generation != static_cast<int>(generations_.size()) - 1) return false;
            Candidate &c = at(generation, candidate);
            c.solution = std::move(solution);
            c.summary = summarize(c.solution);
            // Saved together with the changed solution, as replay needs both: the lock to apply
            // again and the text to compare the result with.
            c.locks[module] = locked;
            return true;
        });
    });
}

// An empty value gives each solution its own tempo back. The tempo is saved with the session, but
// only the newest generation is rendered again.
void Studio::setTempo(std::optional<double> bpm) {
    if (bpm && !(*bpm >= kMinBpm && *bpm <= kMaxBpm)) throw BadRequest("a tempo is a number of beats a minute from 40 to 240");
    int g = 0;
    commit([&] {
        if (breeding_) throw BadRequest("the next generation is being bred; set the tempo when it is shown");
        o_.bpm = bpm;
        g = static_cast<int>(generations_.size()) - 1;
        // Marked in the same step as the change of tempo, so the page does not see the new tempo
        // with the old sound called ready.
        for (auto &c : generations_.back().candidates) c.state = RenderState::Pending;
        return true;
    });
    post([this, g] { renderGeneration(g); });
}

// Gives nothing for an unknown generation, candidate or kind, and for a file not made yet. The
// solution and the MIDI file come from memory; the WAV file is read from disk after mutex_ is
// released, so a large read does not hold up the studio.
std::optional<std::string> Studio::file(int generation, int candidate, const std::string &kind) {
    std::string wav;
    {
        std::lock_guard lock(mutex_);
        if (generation < 0 || generation >= static_cast<int>(generations_.size())) return std::nullopt;
        const auto &cands = generations_[static_cast<size_t>(generation)].candidates;
        if (candidate < 0 || candidate >= static_cast<int>(cands.size())) return std::nullopt;
        const Candidate &c = cands[static_cast<size_t>(candidate)];
        if (kind == "sol") return c.solution + "\n";
        if (kind == "mid") return c.midi.empty() ? std::nullopt : std::optional<std::string>(std::string(c.midi.begin(), c.midi.end()));
        if (kind != "wav" || c.wavPath.empty()) return std::nullopt;
        wav = c.wavPath;
    }
    std::ifstream in(wav, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// busy_ counts queued and running tasks of the engine and the workers alike, so 0 means that
// breeding is done as well. It must not be called from a task, which would be waiting for itself.
void Studio::waitRendered() {
    std::unique_lock lock(tasksMutex_);
    tasksReady_.wait(lock, [&] { return busy_ == 0; });
}

const std::string &Studio::error() { return error_; }

}  // namespace studio
