// Simulated listeners breed through the studio, each rating candidates
// honestly from their notes (round(5 × score)), keeping its favourite and
// breeding at the default mutation rate: how many ratings until a
// generation's ten score 80 % of the listener's target on average. Random
// ratings are the control: the difference is the listener's.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <random>

#include "engine.h"
#include "studio.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// How close a candidate comes to the listener's target: 1 on it, 0 or below
// far from it (the score is the part above 0).
using Listener = std::function<double(const json &candidate)>;

double onsetsPerSecond(const json &c) { return double(c["notes"].size()) / std::max(1.0, c["lengthMs"].get<double>() / 1000); }

const std::map<std::string, Listener> &listeners() {
    static const std::map<std::string, Listener> all = {
        // six notes a second
        {"density", [](const json &c) { return 1 - std::fabs(onsetsPerSecond(c) - 6) / 6; }},
        // a low register: the mean pitch near 55
        {"low",
         [](const json &c) {
             double sum = 0;
             for (const auto &n : c["notes"]) sum += n[2].get<double>();
             const double mean = c["notes"].empty() ? 127 : sum / double(c["notes"].size());
             return 1 - std::fabs(mean - 55) / 36;
         }},
        // chords: the share of notes that start with two others on their channel
        {"chords",
         [](const json &c) {
             std::map<std::pair<long, int>, int> starts;
             for (const auto &n : c["notes"]) ++starts[{n[0].get<long>(), n[4].get<int>()}];
             double inChords = 0;
             for (const auto &[at, count] : starts)
                 if (count >= 3) inChords += count;
             return c["notes"].empty() ? 0.0 : inChords / double(c["notes"].size());
         }},
    };
    return all;
}

struct Outcome {
    int ratings = -1;  // given until the target was reached; -1: not within the generations
    std::vector<double> means;
    int fewestDistinct = 10;  // the fewest distinct MIDI files of a generation
    std::vector<double> predicted, actual;  // the model's predictions of ratings the listener then gave
};

// How the simulated listener uses the studio.
struct Way {
    studio::Selection selection = studio::Selection::RankedKeepersFirst;
    bool keeper = true;          // keeps its favourite of each generation
    double mutationRate = 0.05;  // the page's default
    int rates = 10;              // candidates it rates a generation, in the studio's listening order
    bool fill = false;           // the taste model rates the rest
    bool screen = false;         // and chooses the ten children among six times as many
    bool lineups = true;         // each first candidate plays its own instruments (the studio's default)
    // false: the random control, which picks its favourite by its own
    // ratings alone, never by what the listener's score would say
    bool hears = true;
};

// Breeds up to `generations` generations; `rate` gives each candidate's rating.
Outcome breed(uint32_t seed, const Listener &score, const std::function<double(double score, std::mt19937 &)> &rate,
              int generations, const Way &way = {}) {
    static std::atomic<int> runs{0};
    fs::path dir = fs::temp_directory_path() /
                   ("studio-listener-" + std::to_string(::getpid()) + "-" + std::to_string(seed) + "-" + std::to_string(runs++));
    fs::remove_all(dir);
    fs::create_directories(dir);
    studio::Options o;
    o.pluginDirs = {PLUGIN_DIR};
    o.patchText = studio::builtinPatch();
    o.sessionPath = (dir / "session.json").string();
    o.cacheDir = (dir / "cache").string();
    o.seed = seed;
    o.sound = false;
    o.workers = 1;
    o.selection = way.selection;
    o.lineups = way.lineups;
    std::mt19937 noise(seed);
    Outcome out;
    {
        studio::Studio s(o);
        int given = 0;
        for (int g = 0; g < generations; ++g) {
            s.waitRendered();
            const json state = s.state();
            const json cands = state["generations"][g]["candidates"];
            double sum = 0;
            std::vector<std::string> midis;
            for (int i = 0; i < 10; ++i) {
                sum += std::max(0.0, score(cands[i]));
                midis.push_back(s.file(g, i, "mid").value_or(""));
            }
            std::sort(midis.begin(), midis.end());
            out.fewestDistinct =
                std::min(out.fewestDistinct, static_cast<int>(std::unique(midis.begin(), midis.end()) - midis.begin()));
            out.means.push_back(sum / 10);
            if (sum / 10 >= 0.8) {
                out.ratings = given;
                break;
            }
            // heard in the order the studio suggests: the likeliest first,
            // then the least alike
            const auto order = state["generations"][g]["order"].get<std::vector<int>>();
            auto guess = [&](int i) { return cands[i]["prediction"].is_null() ? -1.0 : cands[i]["prediction"].get<double>(); };
            // its favourite of those it heard: the best rated, or the one it
            // liked best among equals (or among the ones it rated 0)
            double bestRating = -1, bestScore = -1;
            int best = order[0];
            for (int k = 0; k < way.rates; ++k) {
                const int i = order[static_cast<size_t>(k)];
                // how close it comes: below 0 it is rated 0, but the
                // listener still hears which of the bad ones is least bad
                const double sc = score(cands[i]);
                const double r = std::clamp(rate(std::max(0.0, sc), noise), 0.0, 5.0);
                if (guess(i) >= 0) {
                    out.predicted.push_back(guess(i));
                    out.actual.push_back(r);
                }
                s.rate(g, i, r);
                ++given;
                if (r > bestRating || (way.hears && r == bestRating && sc > bestScore)) {
                    bestRating = r;
                    bestScore = sc;
                    best = i;
                }
            }
            if (bestRating <= 0) s.rate(g, best, 1);  // nothing liked: the least bad
            if (way.keeper) s.keep(g, best, true);
            const bool predicts = s.state()["taste"]["predicts"].get<bool>();
            s.breed(way.mutationRate, way.fill && predicts, way.screen);
        }
    }
    fs::remove_all(dir);
    return out;
}

std::string show(const Outcome &o) {
    std::string s = o.ratings < 0 ? "never" : std::to_string(o.ratings) + " ratings";
    s += " (means";
    for (double m : o.means) s += " " + std::to_string(m).substr(0, 4);
    return s + ")";
}

const auto honest = [](double sc, std::mt19937 &) { return std::round(5 * sc); };
const auto noisy = [](double sc, std::mt19937 &n) { return std::round(5 * sc) + double(std::uniform_int_distribution<int>(-1, 1)(n)); };
const auto random = [](double, std::mt19937 &n) { return double(std::uniform_int_distribution<int>(0, 5)(n)); };

// The listener rates all ten and keeps its favourite, at the studio's
// defaults (ranked ratings, rate 0.05). Printed; honest ratings must get
// further than random ones, and no generation is all alike.
TEST(SimulatedListeners, HonestRatingsSteerWhereRandomOnesDoNot) {
    const int generations = 8;
    int honestReached = 0, randomReached = 0;
    for (const auto &[name, score] : listeners())
        for (uint32_t seed : {3u, 4u, 5u}) {
            const Outcome h = breed(seed, score, honest, generations);
            const Outcome n = breed(seed, score, noisy, generations);
            const Outcome r = breed(seed, score, random, generations, {.hears = false});
            std::printf("%-8s seed %u: honest %s; noisy %s; random %s\n", name.c_str(), seed, show(h).c_str(), show(n).c_str(),
                        show(r).c_str());
            honestReached += h.ratings >= 0;
            randomReached += r.ratings >= 0;
            for (const Outcome *o : {&h, &n, &r}) EXPECT_GE(o->fewestDistinct, 8) << name << " seed " << seed;
        }
    EXPECT_GT(honestReached, randomReached);
}

// The listener hears the first three of the studio's listening order (the
// likeliest, then the least alike), rates them and keeps its favourite; the
// model rates the other seven and chooses the next ten among sixty children,
// bred at rate 0.15. Printed for docs/studio.md (ratings the listener gave
// until the ten's mean reached 80 % of its target). The honest listener gets
// there within 30 ratings on every seed and the noisy one within 50, honest
// ratings get further than random ones (and no later, where random ones
// get there at all), no generation is all alike, and the model's predictions,
// made before the listener rated, rank candidates as the listener then did.
TEST(SimulatedListeners, ThreeRatingsAGenerationWithTheTasteModelFillingIn) {
    // with the model choosing, a higher rate explores and the model keeps
    // what the listener likes (measured: 0.15 best for honest listeners)
    const Way way{.mutationRate = 0.15, .rates = 3, .fill = true, .screen = true};
    std::vector<double> predicted, actual;
    int honestReached = 0, randomReached = 0;
    for (const auto &[name, score] : listeners())
        for (uint32_t seed : {3u, 4u, 5u}) {
            const Outcome h = breed(seed, score, honest, 30 / way.rates + 1, way);
            const Outcome n = breed(seed, score, noisy, 50 / way.rates + 1, way);
            Way blind = way;
            blind.hears = false;
            const Outcome r = breed(seed, score, random, 30 / way.rates + 1, blind);
            std::printf("%-8s seed %u: honest %s; noisy %s; random %s\n", name.c_str(), seed, show(h).c_str(), show(n).c_str(),
                        show(r).c_str());
            honestReached += h.ratings >= 0;
            randomReached += r.ratings >= 0;
            EXPECT_GE(h.ratings, 0) << name << " seed " << seed << ": the honest listener, within 30 ratings";
            EXPECT_GE(n.ratings, 0) << name << " seed " << seed << ": the noisy listener, within 50 ratings";
            // where a random walk stumbles on the target, the listener got there no later
            if (r.ratings >= 0) {
                EXPECT_LE(h.ratings, r.ratings) << name << " seed " << seed;
            }
            for (const Outcome *o : {&h, &n, &r}) EXPECT_GE(o->fewestDistinct, 8) << name << " seed " << seed;
            predicted.insert(predicted.end(), h.predicted.begin(), h.predicted.end());
            actual.insert(actual.end(), h.actual.begin(), h.actual.end());
        }
    EXPECT_GT(honestReached, randomReached);
    const double rho = studio::rankCorrelation(predicted, actual);
    std::printf("taste model: rank correlation %.2f over %zu held-out ratings\n", rho, predicted.size());
    EXPECT_GT(rho, 0.3);
}

// What each aid brings: printed for docs/studio.md's table.
TEST(SimulatedListeners, DISABLED_WhatEachAidBrings) {
    using studio::Selection;
    struct Variant {
        const char *name;
        Way way;
    } variants[] = {
        {"as given, no keeper, 0.2, all rated", {Selection::AsGiven, false, 0.2, 10, false}},
        {"as given, no keeper, 0.05", {Selection::AsGiven, false, 0.05, 10, false}},
        {"stretched", {Selection::Stretched, false, 0.05, 10, false}},
        {"ranked", {Selection::Ranked, false, 0.05, 10, false}},
        {"ranked + keeper", {Selection::Ranked, true, 0.05, 10, false}},
        {"stretched + keeper, 3 rated + model", {Selection::Stretched, true, 0.05, 3, true}},
        {"ranked + keeper, 3 rated + model", {Selection::Ranked, true, 0.05, 3, true}},
        {"ranked + keeper, 3 rated + model fills and chooses", {Selection::Ranked, true, 0.05, 3, true, true}},
        {"ranked + keeper, all rated, model chooses", {Selection::Ranked, true, 0.05, 10, false, true}},
    };
    for (const auto &[name, score] : listeners())
        for (const auto &v : variants)
            for (uint32_t seed : {3u, 4u, 5u})
                std::printf("%-8s %-38s seed %u: %s\n", name.c_str(), v.name, seed, show(breed(seed, score, honest, 12, v.way)).c_str());
}

}  // namespace

namespace {

// How often each listener gets there on many seeds, the runs side by side
// (each studio on threads of its own): for weighing a change to the aids.
TEST(SimulatedListeners, DISABLED_HowOftenOnManySeeds) {
    struct Variant {
        const char *name;
        Way way;
        int generations, noisyGenerations;
    } variants[] = {
        {"all rated", {}, 8, 8},
        {"all rated, one band", {.lineups = false}, 8, 8},
        {"3 rated, model", {.mutationRate = 0.15, .rates = 3, .fill = true, .screen = true}, 11, 17},
        {"3 rated, model, one band", {.mutationRate = 0.15, .rates = 3, .fill = true, .screen = true, .lineups = false}, 11, 17},
    };
    for (const auto &v : variants)
        for (const auto &[name, score] : listeners()) {
            std::vector<std::future<std::pair<Outcome, Outcome>>> runs;
            for (uint32_t seed = 3; seed < 15; ++seed)
                runs.push_back(std::async(std::launch::async, [&, seed] {
                    return std::pair{breed(seed, score, honest, v.generations, v.way), breed(seed, score, noisy, v.noisyGenerations, v.way)};
                }));
            const int budget = v.way.rates == 10 ? 80 : 30, noisyBudget = v.way.rates == 10 ? 80 : 50;
            int honestIn = 0, noisyIn = 0;
            std::string line;
            for (auto &r : runs) {
                const auto [h, n] = r.get();
                honestIn += h.ratings >= 0 && h.ratings <= budget;
                noisyIn += n.ratings >= 0 && n.ratings <= noisyBudget;
                line += " " + std::to_string(h.ratings) + "/" + std::to_string(n.ratings);
            }
            std::printf("%-26s %-8s honest %2d/12 within %d, noisy %2d/12 within %d:%s\n", v.name, name.c_str(), honestIn, budget,
                        noisyIn, noisyBudget, line.c_str());
        }
}

}  // namespace
