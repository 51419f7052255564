// Steering: the ratings as selection hears them, keepers, locked parts, and
// a session that holds all three resuming exactly; the studio driven through
// the same calls its HTTP API makes, without sound.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>

#include "engine.h"
#include "steering.h"
#include "taste.h"
#include "studio.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

TEST(Steering, PositiveRatingsAreStretchedOverOneToFiveAndZeroStaysZero) {
    struct Case {
        std::vector<double> ratings, weights;
    } cases[] = {
        {{5, 4, 4, 4}, {5, 1, 1, 1}},
        {{0, 0, 3}, {0, 0, 5}},
        {{2, 3, 0, 4}, {1, 3, 0, 5}},
        {{0, 0, 0}, {0, 0, 0}},
        {{1, 1, 1}, {5, 5, 5}},
        {{0.5, 5}, {1, 5}},
    };
    for (const auto &c : cases) EXPECT_EQ(studio::selectionWeights(c.ratings), c.weights);
}

TEST(Steering, RankedRatingsHalveFromPlaceToPlaceAndShareTiesUnlessOneIsKept) {
    using studio::Selection;
    struct Case {
        std::vector<double> ratings, weights;
    } cases[] = {
        {{5, 4, 3}, {5, 2.5, 1.25}},
        {{3, 5, 0, 4}, {1.25, 5, 0, 2.5}},
        {{4, 4, 1}, {5 * std::pow(0.5, 0.5), 5 * std::pow(0.5, 0.5), 1.25}},  // the two share places 0 and 1
        {{0, 0}, {0, 0}},
        {{2}, {5}},
    };
    for (const auto &c : cases) EXPECT_EQ(studio::selectionWeights(c.ratings, Selection::Ranked), c.weights);
    EXPECT_EQ(studio::selectionWeights({0, 2.5, 5}, Selection::AsGiven), (std::vector<double>{0, 2.5, 5}));
    // keepers first: a kept candidate ahead of its equals, never ahead of a better rating
    struct Kept {
        std::vector<double> ratings;
        std::vector<bool> kept;
        std::vector<double> weights;
    } keptCases[] = {
        {{4, 4, 4}, {false, true, false}, {5 * std::pow(0.5, 1.5), 5, 5 * std::pow(0.5, 1.5)}},
        {{5, 4, 4}, {false, true, false}, {5, 2.5, 1.25}},
        {{0, 3}, {true, false}, {0, 5}},  // a 0 stays never-a-parent, kept or not
        {{4, 4}, {}, {5 * std::pow(0.5, 0.5), 5 * std::pow(0.5, 0.5)}},
    };
    for (const auto &c : keptCases) EXPECT_EQ(studio::selectionWeights(c.ratings, Selection::RankedKeepersFirst, c.kept), c.weights);
    EXPECT_EQ(studio::selectionWeights({4, 4}, Selection::Ranked, {true, false}), studio::selectionWeights({4, 4}, Selection::Ranked));
    for (Selection s : {Selection::AsGiven, Selection::Stretched, Selection::Ranked, Selection::RankedKeepersFirst}) {
        Selection back = Selection::AsGiven;
        EXPECT_TRUE(studio::selectionFromName(studio::selectionName(s), &back));
        EXPECT_EQ(back, s);
    }
    Selection untouched = Selection::Ranked;
    EXPECT_FALSE(studio::selectionFromName("by whim", &untouched));
    EXPECT_EQ(untouched, Selection::Ranked);
}

// A listener who likes about six notes a second, whatever else changes (ten
// other measures at random): from two dozen ratings the model finds the one
// measure that matters among eleven and ranks new candidates nearly as the
// listener would (weighing all eleven, it managed 0.48); before three
// ratings it predicts nothing.
// Ten candidates along one measure (the first at 0, the last at 9), the
// rest alike: the first three heard span it, the favourite of the
// predictions leads, and every candidate comes once.
TEST(Steering, TheListeningOrderLeadsWithTheLikeliestThenSpansTheGeneration) {
    std::vector<studio::Features> f(10);
    for (int i = 0; i < 10; ++i) {
        f[static_cast<size_t>(i)].v[1] = 50 + i;
        f[static_cast<size_t>(i)].v[9] = 120;
    }
    const auto isOrder = [](std::vector<int> o) {
        std::sort(o.begin(), o.end());
        for (int i = 0; i < 10; ++i)
            if (o[static_cast<size_t>(i)] != i) return false;
        return true;
    };
    // no predictions yet: the ends first, then the middle
    const auto none = studio::listeningOrder(f, std::vector<std::optional<double>>(10));
    ASSERT_TRUE(isOrder(none));
    EXPECT_EQ(std::set<int>(none.begin(), none.begin() + 2), (std::set<int>{0, 9}));
    EXPECT_TRUE(none[2] == 4 || none[2] == 5) << none[2];
    // candidate 6 the likeliest: first, then the one farthest from it
    std::vector<std::optional<double>> guesses(10, 2.0);
    guesses[6] = 4.5;
    const auto liked = studio::listeningOrder(f, guesses);
    ASSERT_TRUE(isOrder(liked));
    EXPECT_EQ(liked[0], 6);
    EXPECT_EQ(liked[1], 0);
    // all alike: the predictions alone order them
    std::vector<studio::Features> same(10, f[0]);
    std::vector<std::optional<double>> ranked;
    for (int i = 0; i < 10; ++i) ranked.push_back(i * 0.5);
    EXPECT_EQ(studio::listeningOrder(same, ranked), (std::vector<int>{9, 8, 7, 6, 5, 4, 3, 2, 1, 0}));
    // measures or likings that are not numbers still give every candidate once
    std::vector<studio::Features> odd = f;
    odd[3].v[0] = NAN;
    odd[5].v[2] = INFINITY;
    EXPECT_TRUE(isOrder(studio::listeningOrder(odd, std::vector<std::optional<double>>(10, NAN))));
    EXPECT_TRUE(studio::listeningOrder({}, {}).empty());
}

TEST(TasteModel, LearnsAPeakedLikingAndRanksNewCandidatesByIt) {
    std::mt19937 gen(1);
    std::uniform_real_distribution<double> u(0, 1);
    auto candidate = [&] {
        studio::Features f;
        for (double &v : f.v) v = 100 * u(gen);
        f.v[0] = 14 * u(gen);  // notes a second
        return f;
    };
    auto liking = [](const studio::Features &f) { return 5 * std::max(0.0, 1 - std::fabs(f.v[0] - 6) / 6); };
    studio::TasteModel m;
    std::vector<studio::Features> x;
    std::vector<double> y;
    for (int i = 0; i < 24; ++i) {
        x.push_back(candidate());
        y.push_back(std::round(liking(x.back())));
        m.fit(x, y);
        EXPECT_EQ(m.predict(x.back()).has_value(), i + 1 >= studio::TasteModel::kMinRatings);
    }
    std::vector<double> predicted, actual;
    for (int i = 0; i < 40; ++i) {
        const auto f = candidate();
        const auto p = m.predict(f);
        ASSERT_TRUE(p);
        EXPECT_GE(*p, 0);
        EXPECT_LE(*p, 5);
        predicted.push_back(*p);
        actual.push_back(liking(f));
    }
    EXPECT_GT(studio::rankCorrelation(predicted, actual), 0.8);
}

// Every candidate far too busy, so every rating is 0 but the least busy
// one's of each three heard (1): the lean still finds the way (rank
// correlation 0.93, where the rating model, which sees only "bad" and
// "slightly less bad", manages -0.09), with ten other measures at random;
// a session without ratings leans nowhere.
TEST(LocalTaste, TheLeastBadOfEachGenerationPointsTheWay) {
    std::mt19937 gen(2);
    std::uniform_real_distribution<double> u(0, 1);
    auto candidate = [&](double busy) {
        studio::Features f;
        for (double &v : f.v) v = 100 * u(gen);
        f.v[0] = busy + 3 * u(gen);  // notes a second, the generation crowded together
        return f;
    };
    studio::LocalTaste lean;
    EXPECT_EQ(lean.lean({candidate(20), candidate(20)}), (std::vector<double>{0, 0}));
    std::vector<studio::Features> x;
    std::vector<double> y;
    std::vector<int> heardIn;
    for (int g = 0; g < 8; ++g) {
        const size_t first = x.size();
        for (int k = 0; k < 3; ++k) {
            x.push_back(candidate(40 - 2 * g));
            heardIn.push_back(g);
        }
        size_t least = first;
        for (size_t k = first; k < x.size(); ++k) least = x[k].v[0] < x[least].v[0] ? k : least;
        for (size_t k = first; k < x.size(); ++k) y.push_back(k == least ? 1 : 0);
    }
    lean.fit(x, y, heardIn);
    std::vector<studio::Features> pool;
    std::vector<double> sparser;
    for (int i = 0; i < 60; ++i) {
        pool.push_back(candidate(24));
        sparser.push_back(-pool.back().v[0]);
    }
    EXPECT_GT(studio::rankCorrelation(lean.lean(pool), sparser), 0.8);
    // a measure that is not a number leans nowhere in particular, and breaks nothing
    pool[7].v[0] = NAN;
    for (double l : lean.lean(pool)) EXPECT_TRUE(std::isfinite(l));
}

TEST(TasteModel, RankCorrelationOfKnownSeries) {
    EXPECT_DOUBLE_EQ(studio::rankCorrelation({1, 2, 3, 4}, {10, 20, 30, 40}), 1);
    EXPECT_DOUBLE_EQ(studio::rankCorrelation({1, 2, 3, 4}, {4, 3, 2, 1}), -1);
    EXPECT_DOUBLE_EQ(studio::rankCorrelation({1, 1, 1}, {1, 2, 3}), 0);  // a constant series
    EXPECT_DOUBLE_EQ(studio::rankCorrelation({1}, {1}), 0);
    EXPECT_NEAR(studio::rankCorrelation({1, 2, 2, 3}, {1, 2, 3, 4}), 0.9487, 1e-4);  // a tie at the mean rank
}

studio::Options quiet(const fs::path &dir, uint32_t seed) {
    studio::Options o;
    o.pluginDirs = {PLUGIN_DIR};
    o.patchText = studio::builtinPatch();
    o.sessionPath = (dir / "session.json").string();
    o.cacheDir = (dir / "cache").string();
    o.seed = seed;
    o.sound = false;
    o.workers = 1;
    return o;
}

// A solution's text without its rating, which a new generation clears.
std::string unrated(const std::string &solution) {
    // (plain string search: GCC 12 warns inside <regex> in the sanitizer build)
    std::string out = solution;
    for (size_t at; (at = out.find("PlayModule:Rating ")) != std::string::npos;) {
        const size_t end = out.find('&', at);
        out.erase(at, end == std::string::npos ? std::string::npos : end - at + 1);
    }
    return out;
}

// The settings of module m in a solution's text, LockModule aside.
std::vector<std::string> moduleSettings(const std::string &solution, int m) {
    std::vector<std::string> out;
    const std::string tag = "[" + std::to_string(m) + "]";
    std::string group;
    for (size_t at = 0; at <= solution.size();) {
        size_t end = solution.find(" & ", at);
        if (end == std::string::npos) end = solution.size();
        group = solution.substr(at, end - at);
        if (group.find(tag) != std::string::npos && group.find("LockModule") == std::string::npos) out.push_back(group);
        at = end + 3;
    }
    return out;
}

TEST(Steering, KeepersGoOnUnchangedAndLockedPartsAreInheritedAndTheSessionResumes) {
    fs::path dir = fs::temp_directory_path() / ("studio-steering-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    json before;
    std::vector<std::string> solutions;
    {
        studio::Studio s(quiet(dir, 11));
        s.waitRendered();
        const json gen = s.state()["generations"][0];
        // candidate 3 liked most, with its module 1 ("keep this part") locked;
        // candidates 2 and 5 kept
        for (int i = 0; i < 10; ++i) s.rate(0, i, i == 3 ? 5 : 0);
        s.lock(0, 3, 1, true);
        s.keep(0, 2, true);
        s.keep(0, 5, true);
        EXPECT_THROW(s.lock(0, 3, 12, true), studio::BadRequest);
        EXPECT_THROW(s.keep(1, 0, true), studio::BadRequest);
        s.waitRendered();
        json after = s.state()["generations"][0]["candidates"];
        EXPECT_EQ(after[3]["locked"], json::array({1}));
        const std::string lockedParent = s.file(0, 3, "sol").value();
        s.breed(0.5);
        s.waitRendered();
        const json children = s.state()["generations"][1]["candidates"];
        // the keepers first, unchanged but for the rating, marked as kept
        for (int k = 0; k < 2; ++k) {
            const int from = k == 0 ? 2 : 5;
            EXPECT_TRUE(children[k]["keeper"].get<bool>());
            EXPECT_EQ(children[k]["parent"], from);
            EXPECT_EQ(unrated(s.file(1, k, "sol").value()), unrated(s.file(0, from, "sol").value()));
        }
        // every other child descends from the one liked, its locked part unmutated
        for (int i = 2; i < 10; ++i) {
            EXPECT_EQ(children[i]["parent"], 3) << i;
            EXPECT_FALSE(children[i]["keeper"].get<bool>());
            const std::string child = s.file(1, i, "sol").value();
            EXPECT_EQ(moduleSettings(child, 1), moduleSettings(lockedParent, 1)) << "child " << i;
            EXPECT_EQ(children[i]["locked"], json::array({1})) << i;
        }
        before = s.state();
        for (int g = 0; g < 2; ++g)
            for (int i = 0; i < 10; ++i) solutions.push_back(s.file(g, i, "sol").value());
    }
    // the session holds ratings, keepers and locks: it breeds again the same
    studio::Studio again(quiet(dir, 999));
    again.waitRendered();
    const json resumed = again.state();
    ASSERT_EQ(resumed["generations"].size(), 2u);
    for (int g = 0; g < 2; ++g)
        for (int i = 0; i < 10; ++i) {
            EXPECT_EQ(again.file(g, i, "sol").value(), solutions[static_cast<size_t>(g * 10 + i)]) << g << " " << i;
            const auto &a = before["generations"][g]["candidates"][i], &b = resumed["generations"][g]["candidates"][i];
            for (const char *field : {"rating", "parent", "kept", "keeper", "locked", "summary"}) EXPECT_EQ(a[field], b[field]) << field;
        }
    fs::remove_all(dir);
}

}  // namespace

namespace {

// The page polls the state every second: asked with the version it has, the
// studio answers "unchanged" until something changes, and then leaves out
// the notes the page has already; a rating, a keeper, a
// prediction filled in at Breed and the new generation each change it, and
// the session file holds every answered change.
// Renders of one candidate asked for one after another may run on workers
// at once, the older (slower, at 40 BPM) ending last; the candidate shows
// the newest: two tempo changes in a row leave every candidate at the
// second tempo. (The overlap depends on timing: a loaded machine or the
// ThreadSanitizer build makes it likelier.)
TEST(StudioState, TheNewestRenderOfACandidateIsTheOneKept) {
    fs::path dir = fs::temp_directory_path() / ("studio-newest-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    {
        studio::Options o = quiet(dir, 5);
        o.workers = 20;  // both renders of every candidate at once
        o.bars = 32;     // renders that outlast the session's write
        studio::Studio s(o);
        s.waitRendered();
        for (int round = 0; round < 3; ++round) {
            s.setTempo(40);
            s.setTempo(240);
            s.waitRendered();
            const json now = s.state();
            for (const auto &c : now["generations"][0]["candidates"])
                EXPECT_NEAR(c["lengthMs"].get<double>(), 32 * 4 * 60000.0 / 240, 1) << "round " << round;
        }
    }
    fs::remove_all(dir);
}

TEST(StudioState, UnchangedUntilSomethingChangesAndEveryChangeIsOnDisk) {
    fs::path dir = fs::temp_directory_path() / ("studio-state-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::vector<std::string> after1;  // generation 2's solutions as bred
    {
        studio::Studio s(quiet(dir, 11));
        s.waitRendered();
        auto version = s.state()["version"].get<uint64_t>();
        EXPECT_TRUE(s.state(version).value("unchanged", false));
        EXPECT_TRUE(s.state(version)["generations"].is_null());
        EXPECT_FALSE(s.state(version + 1).value("unchanged", false));
        auto onDisk = [&] {
            std::ifstream in(dir / "session.json");
            return json::parse(in);
        };
        for (int i = 0; i < 6; ++i) {
            s.rate(0, i, 5 - i % 5);
            const json now = s.state(version);
            EXPECT_FALSE(now.value("unchanged", false));
            EXPECT_TRUE(now["generations"][0]["candidates"][i]["rated"].get<bool>());
            // the notes, unchanged since, are not sent again; a state asked in full has them
            EXPECT_FALSE(now["generations"][0]["candidates"][i].contains("notes"));
            EXPECT_FALSE(s.state()["generations"][0]["candidates"][i]["notes"].empty());
            version = now["version"].get<uint64_t>();
            EXPECT_EQ(onDisk()["generations"][0]["candidates"][i]["rating"].get<double>(), 5 - i % 5);
        }
        // six ratings: the model predicts the rest, Breed fills them in, and
        // the model may choose the children
        const json before = s.state();
        EXPECT_TRUE(before["taste"]["predicts"].get<bool>());
        EXPECT_FALSE(before["generations"][0]["candidates"][5]["prediction"].is_null());
        s.keep(0, 0, true);
        EXPECT_FALSE(s.state(version).value("unchanged", false));
        s.breed(0.05, true, true);  // the model fills in and chooses the children
        s.waitRendered();
        const json after = s.state();
        ASSERT_EQ(after["generations"].size(), 2u);
        for (int i = 0; i < 10; ++i) after1.push_back(*s.file(1, i, "sol"));
        const json &first = after["generations"][0]["candidates"];
        for (int i = 0; i < 10; ++i) {
            EXPECT_TRUE(first[i]["rated"].get<bool>()) << i;
            EXPECT_EQ(first[i]["predicted"].get<bool>(), i >= 6) << i;
            EXPECT_EQ(onDisk()["generations"][0]["candidates"][i].value("predicted", false), i >= 6) << i;
        }
        for (const auto &c : after["generations"][1]["candidates"]) EXPECT_TRUE(c["ready"].get<bool>());
        EXPECT_EQ(onDisk()["generations"][1].value("screened", 0), studio::Studio::kScreenRounds);
        // the keeper first, then the children the model chose: ten distinct ones
        std::set<std::string> distinct;
        for (const auto &c : after["generations"][1]["candidates"]) distinct.insert(c["summary"].dump() + c["notes"].dump());
        EXPECT_GE(distinct.size(), 8u);
        EXPECT_TRUE(after["generations"][1]["candidates"][0]["keeper"].get<bool>());
    }
    // the filled-in ratings and the chosen children are what the session resumes with
    {
        studio::Studio again(quiet(dir, 11));
        again.waitRendered();
        EXPECT_EQ(again.state()["generations"].size(), 2u);
        EXPECT_EQ(again.file(1, 4, "sol"), std::optional<std::string>(after1[4]));
        EXPECT_TRUE(again.state()["generations"][0]["candidates"][7]["predicted"].get<bool>());
    }
    // a chosen child edited by hand is none of those its parents breed: refused, named
    {
        json session;
        {
            std::ifstream in(dir / "session.json");
            session = json::parse(in);
        }
        std::string &text = session["generations"][1]["candidates"][4]["solution"].get_ref<std::string &>();
        const size_t at = text.find("TempoPanel:Tempo ");
        ASSERT_NE(at, std::string::npos);
        text.insert(at + 17, "1");
        std::ofstream(dir / "session.json") << session.dump(1);
        try {
            studio::Studio edited(quiet(dir, 11));
            ADD_FAILURE() << "an edited chosen child was resumed";
        } catch (const std::runtime_error &e) {
            EXPECT_NE(std::string(e.what()).find("generation 2, candidate 4"), std::string::npos) << e.what();
        }
    }
    fs::remove_all(dir);
}

}  // namespace
