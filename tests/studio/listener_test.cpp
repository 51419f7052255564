// Simulated listeners breed through the studio, each rating every candidate
// honestly from its notes (round(5 × score)), keeping its favourite and
// breeding at the default mutation rate: how many ratings until a
// generation's ten score 80 % of the listener's target on average. Random
// ratings are the control: the difference is the listener's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <random>

#include "engine.h"
#include "studio.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

using Listener = std::function<double(const json &candidate)>;

double onsetsPerSecond(const json &c) { return double(c["notes"].size()) / std::max(1.0, c["lengthMs"].get<double>() / 1000); }

const std::map<std::string, Listener> &listeners() {
    static const std::map<std::string, Listener> all = {
        // six notes a second
        {"density", [](const json &c) { return std::max(0.0, 1 - std::fabs(onsetsPerSecond(c) - 6) / 6); }},
        // a low register: the mean pitch near 55
        {"low",
         [](const json &c) {
             double sum = 0;
             for (const auto &n : c["notes"]) sum += n[2].get<double>();
             const double mean = c["notes"].empty() ? 127 : sum / double(c["notes"].size());
             return std::max(0.0, 1 - std::fabs(mean - 55) / 36);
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
};

// Breeds up to `generations` generations; `rate` gives each candidate's rating.
Outcome breed(uint32_t seed, const Listener &score, const std::function<double(double score, std::mt19937 &)> &rate,
              int generations, bool stretch = true, bool keepers = true, double mutationRate = 0.05) {
    fs::path dir = fs::temp_directory_path() / ("studio-listener-" + std::to_string(::getpid()) + "-" + std::to_string(seed));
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
    o.stretchRatings = stretch;
    std::mt19937 noise(seed);
    Outcome out;
    {
        studio::Studio s(o);
        int given = 0;
        for (int g = 0; g < generations; ++g) {
            s.waitRendered();
            const json cands = s.state()["generations"][g]["candidates"];
            double sum = 0, bestRating = -1;
            int best = 0;
            for (int i = 0; i < 10; ++i) {
                const double sc = score(cands[i]);
                sum += sc;
                const double r = std::clamp(rate(sc, noise), 0.0, 5.0);
                s.rate(g, i, r);
                ++given;
                if (r > bestRating) {
                    bestRating = r;
                    best = i;
                }
            }
            out.means.push_back(sum / 10);
            if (sum / 10 >= 0.8) {
                out.ratings = given - 10;  // the generation that reached it needed no rating to be heard
                break;
            }
            if (bestRating <= 0) s.rate(g, best, 1);  // nothing liked: the least bad
            if (keepers) s.keep(g, best, true);
            s.breed(mutationRate);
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

// The table of docs/studio.md: each listener on three seeds, honest, noisy
// (±1) and random. Printed; the honest listeners must beat random ratings.
TEST(SimulatedListeners, HonestRatingsSteerWhereRandomOnesDoNot) {
    const int generations = 8;
    int honestReached = 0, randomReached = 0;
    for (const auto &[name, score] : listeners())
        for (uint32_t seed : {3u, 4u, 5u}) {
            const Outcome honest = breed(seed, score, [](double sc, std::mt19937 &) { return std::round(5 * sc); }, generations);
            const Outcome noisy = breed(
                seed, score,
                [](double sc, std::mt19937 &n) { return std::round(5 * sc) + double(std::uniform_int_distribution<int>(-1, 1)(n)); },
                generations);
            const Outcome random = breed(
                seed, score, [](double, std::mt19937 &n) { return double(std::uniform_int_distribution<int>(0, 5)(n)); }, generations);
            std::printf("%-8s seed %u: honest %s; noisy %s; random %s\n", name.c_str(), seed, show(honest).c_str(), show(noisy).c_str(),
                        show(random).c_str());
            honestReached += honest.ratings >= 0;
            randomReached += random.ratings >= 0;
        }
    EXPECT_GT(honestReached, randomReached);
}

}  // namespace

namespace {

// What each aid brings, for the density listener: printed for the docs.
TEST(SimulatedListeners, DISABLED_WhatEachAidBrings) {
    const auto &score = listeners().at("density");
    const auto honest = [](double sc, std::mt19937 &) { return std::round(5 * sc); };
    struct Variant {
        const char *name;
        bool stretch, keepers;
        double rate;
    } variants[] = {{"as before (raw, no keeper, 0.2)", false, false, 0.2}, {"rate 0.05", false, false, 0.05},
                    {"stretched", true, false, 0.05}, {"stretched + keeper", true, true, 0.05}};
    for (const auto &v : variants)
        for (uint32_t seed : {3u, 4u, 5u, 6u, 7u})
            std::printf("%-34s seed %u: %s\n", v.name, seed, show(breed(seed, score, honest, 8, v.stretch, v.keepers, v.rate)).c_str());
}

}  // namespace
