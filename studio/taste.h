// The listener's taste, learned from their own ratings: what can be measured
// of a candidate (its notes and a few of its settings) against the rating it
// got, fitted by ridge regression (least squares with a small penalty, so a
// handful of ratings gives a cautious model rather than a wild one) on the
// few measures that predict left-out ratings best. It predicts the rating of
// a candidate not yet heard.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "engine.h"

namespace studio {

// What the model sees of a candidate; each a plain measure a listener hears,
// in this order: notes a second, mean pitch, pitch spread, mean length (s),
// share of notes in chords, share in one key, channels playing, velocity,
// share on the beat, tempo (BPM), modules switched on.
struct Features {
    static constexpr int kCount = 11;
    std::array<double, kCount> v{};
};

// Measured from the candidate's notes over its `lengthMs` and its summary.
Features featuresOf(const std::vector<Note> &notes, double lengthMs, const Summary &summary);

class TasteModel {
public:
    // Ratings it needs before it predicts anything.
    static constexpr int kMinRatings = 3;

    // Fits the model to these rated candidates (replacing any fit before).
    void fit(const std::vector<Features> &x, const std::vector<double> &ratings);
    // The rating the listener would give (0 ... 5), once fitted to enough
    // ratings; none before.
    std::optional<double> predict(const Features &f) const;
    int ratings() const { return n_; }

private:
    // each feature centred and scaled by the training set (and held within
    // three deviations), then it and its square weighed: a liking for
    // "about six notes a second" is a peak
    static constexpr int kTerms = 2 * Features::kCount;
    // ridge: (AᵀA + λI) w = Aᵀy, λ a ridge that a dozen ratings outweigh
    static constexpr double kRidge = 2.0;
    // measures the model weighs at most, and what one more must save of the
    // error on left-out ratings to be taken (it must cut it by 2 %)
    static constexpr int kMaxMeasures = 4;
    static constexpr double kMinGain = 0.98;
    std::array<double, kTerms> terms(const Features &f) const;

    int n_ = 0;
    std::array<double, Features::kCount> mean_{}, scale_{};
    std::array<double, kTerms> weight_{};
    double intercept_ = 0;
};

// What sets a favourite apart from the candidates heard beside it: each
// measure's place among its generation's rated candidates against the
// ratings given there, pooled over the session (ridge least squares with
// Eigen). It tells which way a listener leans among candidates heard
// together, even while every rating is low: the least bad still points
// somewhere.
class LocalTaste {
public:
    void fit(const std::vector<Features> &x, const std::vector<double> &ratings, const std::vector<int> &groups);
    // Each of `pool`'s lean (rating points), from its places among them.
    std::vector<double> lean(const std::vector<Features> &pool) const;

private:
    static constexpr double kRidge = 1.0;
    std::array<double, Features::kCount> weight_{};
};

// How much each of candidates heard together is expected to be liked: the
// way the listener leans among them, a predicted rating counting
// kPredictionShare of that (it tells apart candidates that lean alike);
// measured, this way round reached the simulated listeners' targets more
// often than either alone. None while the model predicts nothing.
inline constexpr double kPredictionShare = 0.1;
std::vector<std::optional<double>> expectedLiking(const TasteModel &model, const LocalTaste &lean,
                                                  const std::vector<Features> &together);

// Spearman's rank correlation of two equally long series (ties by mean
// rank); 0 when either is constant or they are shorter than 2.
double rankCorrelation(const std::vector<double> &a, const std::vector<double> &b);

}  // namespace studio
