// The studio's state: every generation with its candidates, ratings and
// parents, kept in a session file after every change, and the renders that
// run behind it. Safe to call from any thread: the breeding runs on one
// engine thread, each candidate's render (its patch and its sound) on a
// worker, every thread with a host of its own.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine.h"
#include "session_file.h"
#include "steering.h"
#include "taste.h"

namespace runner {
class Synth;
}

namespace studio {

// A request that does not fit (HTTP 400): the message says why.
class BadRequest : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Workers for a studio on this machine: one a core the process may run on
// (its affinity, not every core the machine has), up to one a candidate.
int defaultWorkers();

struct Options {
    std::vector<std::string> pluginDirs;
    std::string patchText;  // the studio patch script
    std::string patchName;
    std::string sessionPath;
    std::string holder = "a studio";  // who holds the session, for a second studio's message
    std::string cacheDir;   // rendered WAV files
    // sounds kept across restarts, beside the session (empty: none): each
    // named by the notes it was made from and checked against them
    std::string keptDir;
    std::string soundfont;  // empty: the default one
    // every candidate brought to one loudness (LUFS), true peak at most -1 dBFS
    std::optional<double> loudness = -16.0;
    uint32_t seed = 0;
    int bars = 4;
    std::optional<double> bpm;  // the listener's tempo; none: each solution's own
    std::string key = "C major";  // the key bred in, or "every" scale
    int modules = 6;
    bool lineups = true;  // each first candidate its own `modules` instruments (false: the first ones)
    int workers = 2;
    bool sound = true;  // false: notes and MIDI only, no WAV (scripts that listen to the notes)
    // how a generation's ratings reach the Evolvarium (steering.h)
    Selection selection = Selection::RankedKeepersFirst;
};

enum class RenderState { Pending, Ready, Failed };

struct Candidate {
    std::string solution;
    double rating = 0;
    bool rated = false;  // a rating of 0 given ("never breed from it") is not the same as none
    bool predicted = false;  // its rating is the taste model's, filled in at Breed
    bool kept = false;     // the listener keeps it: it goes into the next generation unchanged
    bool keeper = false;   // it is such a copy, of its parent
    std::map<int, bool> locks;  // modules the listener locked (true) or unlocked here
    int parent = -1;
    Summary summary;
    RenderState state = RenderState::Pending;
    std::string error;
    std::vector<Note> notes;
    uint64_t notesVersion = 0;  // the state's version when they were last set
    std::optional<Features> features;  // once its notes are known
    double lengthMs = 0;
    std::vector<uint8_t> midi;
    std::string wavPath;
    uint64_t renderSeq = 0;  // renders asked for: only the newest one's result is kept
};

struct Generation {
    double mutationRate = 0;  // the rate it was bred with (0 for the first)
    // how its ratings reach the Evolvarium when the next is bred from it
    // (steering.h); sessions saved before steering: as given
    Selection selection = Selection::RankedKeepersFirst;
    int screened = 0;  // bred this many times over for the model to choose from (0: not)
    std::vector<Candidate> candidates;
};

class Studio {
public:
    // Starts a new session, or resumes the session file when it exists.
    // Throws std::runtime_error with a message for the user.
    explicit Studio(Options o);
    ~Studio();
    Studio(const Studio &) = delete;
    Studio &operator=(const Studio &) = delete;

    // Everything the page shows, with its "version"; when `since` is that
    // version still, only {"version": V, "unchanged": true}: the page polls
    // every second, and most seconds nothing changed. Otherwise a candidate
    // whose notes have not changed since `since` comes without "notes" (the
    // page has them): the notes are nearly all of the state.
    nlohmann::json state(std::optional<uint64_t> since = std::nullopt);
    void rate(int generation, int candidate, double rating);
    // Breeds the next generation; with `fill`, the candidates left unrated
    // first take the taste model's predictions as their ratings (marked so);
    // with `screen`, the parents breed kScreenRounds times as many children
    // and the model keeps the ten it expects the listener to like best
    // (expectedLiking among the children), once it has kScreenFrom ratings.
    void breed(double mutationRate, bool fill = false, bool screen = false);
    static constexpr int kScreenRounds = 6;
    // Ratings before the model chooses children: from three a curve is as
    // likely noise as taste, and the lean needs two generations (measured:
    // choosing from three on, the noisy listeners got there in 31 of 36
    // runs, from six on in 32, and all nine runs of the tests' seeds).
    static constexpr int kScreenFrom = 6;
    // The nice value of the threads that render (0 … 19: the higher, the
    // more they give way to the page and the studio's answers).
    static constexpr int kWorkerNice = 10;
    // Marks a candidate of the newest generation to keep (or not).
    void keep(int generation, int candidate, bool kept);
    // Locks module `module` of a candidate of the newest generation against
    // mutation (or unlocks it): done on the engine thread, saved when done.
    void lock(int generation, int candidate, int module, bool locked);
    // The listener's tempo (none: each solution's own): saved, and the
    // generation being rated plays again at it. Breeding does not see it.
    void setTempo(std::optional<double> bpm);
    static constexpr double kMinBpm = 40, kMaxBpm = 240;
    // The bytes of a rendered candidate: "wav", "mid" or "sol".
    std::optional<std::string> file(int generation, int candidate, const std::string &kind);
    // Blocks until every pending render is done (tests, benchmarks).
    void waitRendered();
    const std::string &error();

private:
    void post(std::function<void()> task);
    void stop();
    void engineLoop();
    void runTask(const std::function<void()> &task);
    void workerLoop();
    // Where the sound of these notes (a candidate's MIDI before its mix) is
    // kept across restarts, without an extension; empty when none is.
    std::string keptName(const std::vector<uint8_t> &notes) const;
    // The kept sounds the newest generation does not play, removed.
    void pruneKept();
    // Every candidate of generation g rendered anew, on the workers.
    void renderGeneration(int g);
    // Candidate i of generation g as `solution` (its render number `seq`):
    // its notes, then its sound (a worker's task).
    void renderCandidate(int g, int i, const std::string &solution, uint64_t seq, std::optional<double> bpm,
                         runner::Synth *synth);
    // The session's text as it is now, for persist(); returns its number
    // (0: no session file). The caller holds mutex_.
    uint64_t save();
    // Writes the session up to save()'s number `seq`, outside mutex_: one
    // write at a time, in order, each made durable before it returns.
    void persist(uint64_t seq);
    // A change to the state: `change` runs under mutex_ (false: nothing
    // changed, nothing to save), then the session is written outside it.
    void commit(const std::function<bool()> &change);
    // What the taste model predicts for a candidate, as the page shows it
    // and Breed fills it in (to a hundredth); none before it predicts.
    std::optional<double> prediction(const Candidate &c) const;  // the caller holds mutex_
    void retrain();  // the taste model from every rating given (the caller holds mutex_)
    void replay(const nlohmann::json &session);
    static void checkSession(const nlohmann::json &generations);
    Candidate &at(int g, int c);
    // The breeder's population as a generation (engine thread).
    Generation population(double mutationRate, const std::vector<int> &parents);
    // The next generation bred from `from` (engine thread): its ratings as
    // selection should hear them, its keepers in the first places.
    // With `rounds` above 1, the parents breed that many times over and the
    // taste model picks the ten children it likes best (or, resuming, the
    // `saved` solutions are taken from among them, checked).
    Generation breedFrom(const Generation &from, double mutationRate, int rounds = 1,
                         const std::vector<std::string> *saved = nullptr);
    Generation screened(const Generation &from, const std::vector<double> &weights, double mutationRate, int rounds,
                        const std::vector<std::string> &keepers, const std::vector<int> &keeperIndices,
                        const std::vector<std::string> *saved);
    // The listener's locks of a generation applied to the breeder (engine thread).
    void applyLocks(const Generation &g);
    // The newest generation's candidate, or BadRequest (the caller holds mutex_).
    Candidate &newest(int generation, int candidate);

    Options o_;
    std::unique_ptr<SessionFile> session_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Generation> generations_;
    bool breeding_ = false;
    std::string error_;
    std::unique_ptr<Breeder> breeder_;
    TasteModel taste_;
    LocalTaste local_;
    uint64_t version_ = 0;  // bumped by every change the page would see

    std::mutex writeMutex_;  // held while the session is written: taken before mutex_, never under it
    uint64_t writtenSeq_ = 0;  // under writeMutex_
    std::mutex pendingMutex_;  // guards the two below
    std::string pending_;
    uint64_t savedSeq_ = 0;

    // what each solution sounded like at a tempo, to link in when it comes
    // again (under mutex_)
    struct Sound {
        std::string wav;
        std::vector<uint8_t> midi;
    };
    std::map<std::string, Sound> sounds_;
    std::mutex publishMutex_;  // held while a candidate's WAV file is put in place: taken before mutex_

    std::mutex tasksMutex_;
    std::condition_variable tasksReady_;
    std::deque<std::function<void()>> engineTasks_;
    std::deque<std::function<void(runner::Synth *)>> wavTasks_;  // renders, for the workers
    bool stopping_ = false;
    int busy_ = 0;  // tasks queued or running
    std::thread engine_;
    std::vector<std::thread> workers_;
};

}  // namespace studio
