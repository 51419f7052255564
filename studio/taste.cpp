#include "taste.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>

#include <Eigen/Dense>

namespace studio {

namespace {

// the major scale and the harmonic and melodic minor, as pitch-class sets on C
constexpr int kKeyForms[] = {0b101010110101, 0b100110101101, 0b101010101101};

}  // namespace

Features featuresOf(const std::vector<Note> &notes, double lengthMs, const Summary &summary) {
    Features f;
    auto &v = f.v;
    const double seconds = std::max(1.0, lengthMs / 1000);
    const double n = static_cast<double>(notes.size());
    v[9] = summary.bpm;
    v[10] = static_cast<double>(summary.modules.size());
    if (notes.empty()) return f;
    v[0] = n / seconds;
    double sum = 0, sumSq = 0, length = 0, velocity = 0, onBeat = 0;
    double time[12] = {};
    std::map<std::pair<long, int>, int> starts;
    bool channels[17] = {};
    const double beat = 60000.0 / std::max(1.0, summary.bpm);
    for (const auto &x : notes) {
        sum += x.pitch;
        sumSq += double(x.pitch) * x.pitch;
        const double d = std::max(0.0, x.end - x.start);
        length += d;
        velocity += x.velocity;
        time[((x.pitch % 12) + 12) % 12] += std::max(d, 1.0);
        ++starts[{std::lround(x.start), x.channel}];
        channels[std::clamp(x.channel, 0, 16)] = true;
        const double phase = std::fmod(x.start, beat) / beat;
        onBeat += phase < 0.05 || phase > 0.95;
    }
    v[1] = sum / n;
    v[2] = std::sqrt(std::max(0.0, sumSq / n - v[1] * v[1]));
    v[3] = length / n / 1000;
    double inChords = 0;
    for (const auto &[at, count] : starts)
        if (count >= 3) inChords += count;
    v[4] = inChords / n;
    const double total = std::accumulate(std::begin(time), std::end(time), 0.0);
    double best = 0;
    for (int form : kKeyForms)
        for (int t = 0; t < 12; ++t) {
            const int set = transposed(form, t);
            double in = 0;
            for (int p = 0; p < 12; ++p)
                if (set >> p & 1) in += time[p];
            best = std::max(best, in / total);
        }
    v[5] = best;
    v[6] = static_cast<double>(std::count(std::begin(channels), std::end(channels), true));
    v[7] = velocity / n;
    v[8] = onBeat / n;
    return f;
}

std::array<double, TasteModel::kTerms> TasteModel::terms(const Features &f) const {
    std::array<double, kTerms> t{};
    for (int i = 0; i < Features::kCount; ++i) {
        const double z = scale_[i] > 0 ? (f.v[i] - mean_[i]) / scale_[i] : 0;
        // a value far outside what was rated says no more than one at its edge
        const double c = std::clamp(z, -3.0, 3.0);
        t[i] = c;
        t[Features::kCount + i] = c * c;
    }
    return t;
}

void TasteModel::fit(const std::vector<Features> &x, const std::vector<double> &ratings) {
    n_ = static_cast<int>(std::min(x.size(), ratings.size()));
    if (n_ < kMinRatings) return;
    const double n = n_;
    for (int i = 0; i < Features::kCount; ++i) {
        double s = 0, ss = 0;
        for (int k = 0; k < n_; ++k) s += x[k].v[i];
        mean_[i] = s / n;
        for (int k = 0; k < n_; ++k) ss += (x[k].v[i] - mean_[i]) * (x[k].v[i] - mean_[i]);
        scale_[i] = std::sqrt(ss / n);
        // a feature that barely moves is noise, not taste
        if (scale_[i] < 1e-9 * std::max(1.0, std::fabs(mean_[i]))) scale_[i] = 0;
    }
    Eigen::MatrixXd all(n_, kTerms);
    Eigen::VectorXd y(n_);
    for (int k = 0; k < n_; ++k) {
        const auto t = terms(x[k]);
        for (int j = 0; j < kTerms; ++j) all(k, j) = t[j];
        y(k) = ratings[k];
    }
    // the intercept is the mean: centre the columns and the ratings
    const Eigen::RowVectorXd colMean = all.colwise().mean();
    all.rowwise() -= colMean;
    const double yMean = y.mean();
    y.array() -= yMean;

    // Ridge on the measures in `chosen` (each with its square): the weights,
    // and the error it makes on each rating when fitted without it (leave
    // one out, from the hat matrix: no refit per rating).
    struct Fit {
        Eigen::VectorXd w;
        double looError = 0;
    };
    const auto fitOn = [&](const std::vector<int> &chosen) {
        const int m = 2 * static_cast<int>(chosen.size());
        Eigen::MatrixXd a(n_, m);
        for (size_t c = 0; c < chosen.size(); ++c) {
            a.col(static_cast<Eigen::Index>(2 * c)) = all.col(chosen[c]);
            a.col(static_cast<Eigen::Index>(2 * c + 1)) = all.col(Features::kCount + chosen[c]);
        }
        Eigen::MatrixXd normal = a.transpose() * a;
        normal.diagonal().array() += kRidge;
        const auto solver = normal.ldlt();
        Fit f;
        f.w = solver.solve(a.transpose() * y);
        // only the hat matrix's diagonal: each rating's row against its own
        // solve, not every rating against every other
        const Eigen::VectorXd hat = (a.array() * solver.solve(a.transpose()).transpose().array()).rowwise().sum();
        const Eigen::VectorXd residual = y - a * f.w;
        for (int k = 0; k < n_; ++k) {
            // the mean is fitted too: one rating's own share of it counts
            const double h = std::min(hat(k) + 1.0 / n, 0.99);
            const double e = residual(k) / (1 - h);
            f.looError += e * e;
        }
        f.looError /= n;
        return f;
    };
    // Forward selection: the measure that predicts the left-out ratings best
    // first, then another while it helps. A few ratings then weigh the one
    // or two measures they show, not eleven, of which the rest is noise.
    std::vector<int> chosen;
    double error = 0;
    for (int k = 0; k < n_; ++k) error += y(k) * y(k) * (n / (n - 1)) * (n / (n - 1));
    error /= n;  // the mean alone, left out in turn
    Fit best;
    while (static_cast<int>(chosen.size()) < kMaxMeasures) {
        int pick = -1;
        Fit pickFit;
        for (int i = 0; i < Features::kCount; ++i) {
            if (scale_[i] == 0 || std::find(chosen.begin(), chosen.end(), i) != chosen.end()) continue;
            std::vector<int> trial = chosen;
            trial.push_back(i);
            Fit f = fitOn(trial);
            if (pick < 0 || f.looError < pickFit.looError) {
                pick = i;
                pickFit = std::move(f);
            }
        }
        if (pick < 0 || !(pickFit.looError < error * kMinGain)) break;
        chosen.push_back(pick);
        error = pickFit.looError;
        best = std::move(pickFit);
    }
    weight_.fill(0);
    for (size_t c = 0; c < chosen.size(); ++c) {
        const double lin = best.w(static_cast<Eigen::Index>(2 * c)), sq = best.w(static_cast<Eigen::Index>(2 * c + 1));
        weight_[chosen[c]] = std::isfinite(lin) ? lin : 0;
        weight_[Features::kCount + chosen[c]] = std::isfinite(sq) ? sq : 0;
    }
    intercept_ = yMean;
    for (int j = 0; j < kTerms; ++j) intercept_ -= weight_[j] * colMean(j);
}

std::optional<double> TasteModel::predict(const Features &f) const {
    if (n_ < kMinRatings) return std::nullopt;
    const auto t = terms(f);
    double r = intercept_;
    for (int j = 0; j < kTerms; ++j) r += weight_[j] * t[j];
    return std::isfinite(r) ? std::clamp(r, 0.0, 5.0) : 2.5;
}

namespace {

std::vector<double> ranks(const std::vector<double> &x) {
    std::vector<size_t> order(x.size());
    std::iota(order.begin(), order.end(), 0);
    // a value that is not a number below every other, so the order is one
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return std::isnan(x[a]) ? !std::isnan(x[b]) : !std::isnan(x[b]) && x[a] < x[b];
    });
    std::vector<double> r(x.size());
    for (size_t i = 0; i < order.size();) {
        size_t j = i;
        while (j + 1 < order.size() && x[order[j + 1]] == x[order[i]]) ++j;
        for (size_t k = i; k <= j; ++k) r[order[k]] = (double(i) + double(j)) / 2;
        i = j + 1;
    }
    return r;
}

// Each value's place among `x`, 0 (the least) ... 1 (the most), ties sharing.
std::vector<double> places(const std::vector<double> &x) {
    auto r = ranks(x);
    const double top = static_cast<double>(x.size()) - 1;
    for (double &v : r) v = top > 0 ? v / top : 0.5;
    return r;
}

}  // namespace

void LocalTaste::fit(const std::vector<Features> &x, const std::vector<double> &ratings, const std::vector<int> &groups) {
    weight_.fill(0);
    // per generation: each rating against the generation's mean, each measure
    // as its place among the generation's (scale-free: a favourite a little
    // sparser than the others counts as much as one much sparser)
    std::map<int, std::vector<size_t>> members;
    for (size_t k = 0; k < std::min({x.size(), ratings.size(), groups.size()}); ++k) members[groups[k]].push_back(k);
    Eigen::Index rows = 0;
    for (const auto &[g, ks] : members)
        if (ks.size() >= 2) rows += static_cast<Eigen::Index>(ks.size());
    if (rows < 4) return;
    Eigen::MatrixXd a(rows, Features::kCount);
    Eigen::VectorXd y(rows);
    Eigen::Index row = 0;
    for (const auto &[g, ks] : members) {
        if (ks.size() < 2) continue;
        double my = 0;
        for (size_t k : ks) my += ratings[k];
        my /= static_cast<double>(ks.size());
        for (int j = 0; j < Features::kCount; ++j) {
            std::vector<double> v;
            for (size_t k : ks) v.push_back(x[k].v[j]);
            const auto p = places(v);
            for (size_t m = 0; m < ks.size(); ++m) a(row + static_cast<Eigen::Index>(m), j) = p[m] - 0.5;
        }
        for (size_t m = 0; m < ks.size(); ++m) y(row + static_cast<Eigen::Index>(m)) = ratings[ks[m]] - my;
        row += static_cast<Eigen::Index>(ks.size());
    }
    Eigen::MatrixXd normal = a.transpose() * a;
    normal.diagonal().array() += kRidge;
    const Eigen::VectorXd w = normal.ldlt().solve(a.transpose() * y);
    for (int j = 0; j < Features::kCount; ++j) weight_[j] = std::isfinite(w(j)) ? w(j) : 0;
}

std::vector<double> LocalTaste::lean(const std::vector<Features> &pool) const {
    std::vector<double> out(pool.size(), 0);
    for (int j = 0; j < Features::kCount; ++j) {
        if (weight_[j] == 0) continue;
        std::vector<double> v;
        for (const auto &f : pool) v.push_back(f.v[j]);
        const auto p = places(v);
        for (size_t i = 0; i < pool.size(); ++i) out[i] += weight_[j] * (p[i] - 0.5);
    }
    return out;
}

std::vector<std::optional<double>> expectedLiking(const TasteModel &model, const LocalTaste &lean,
                                                  const std::vector<Features> &together) {
    const auto leans = lean.lean(together);
    std::vector<std::optional<double>> out;
    for (size_t i = 0; i < together.size(); ++i)
        if (const auto p = model.predict(together[i]))
            out.push_back(leans[i] + kPredictionShare * *p);
        else
            out.push_back(std::nullopt);
    return out;
}

double rankCorrelation(const std::vector<double> &a, const std::vector<double> &b) {
    if (a.size() != b.size() || a.size() < 2) return 0;
    const auto ra = ranks(a), rb = ranks(b);
    const double ma = std::accumulate(ra.begin(), ra.end(), 0.0) / double(ra.size());
    const double mb = std::accumulate(rb.begin(), rb.end(), 0.0) / double(rb.size());
    double sab = 0, saa = 0, sbb = 0;
    for (size_t i = 0; i < ra.size(); ++i) {
        sab += (ra[i] - ma) * (rb[i] - mb);
        saa += (ra[i] - ma) * (ra[i] - ma);
        sbb += (rb[i] - mb) * (rb[i] - mb);
    }
    return saa > 0 && sbb > 0 ? sab / std::sqrt(saa * sbb) : 0;
}

}  // namespace studio
