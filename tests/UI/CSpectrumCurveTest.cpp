// The spectrum curve against a long-double re-implementation written from the curve's description (it
// shares no code with the curve) over a table of spectra and settings, and the curve's edge cases as one
// table, the maximum merge included.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "UI/CSpectrumCurve.h"

namespace qel::test {
namespace {

using LD = long double;
// Checks the spectrum curve two ways. A long-double oracle rebuilds each stage: channel merge, dB
// conversion, optional fractional-octave smoothing onto a log grid, per-point interpolation or
// peak picking, tilt and block-size correction, mapping to rows, and offset. The curve's points
// must match it to 1e-6 rows over many spectra and settings. Table-driven edge tests then probe
// the merged levels, the geometry on a flat -20 dB spectrum, the smoothing grid size and the
// interpolation's monotonicity through the curve's own members.
const LD kPiL = 3.14159265358979323846264338327950288L;

// The settings that load copies onto the curve. The defaults here are the starting values of every
// table row, and each row changes only what its lambda sets.
struct CurveSettings {
    double slope = 0;
    int32_t smoothing = 0;
    int32_t offsetMode = 0;
    bool align = false;
    double flo = 20, fhi = 20000;
    int32_t points = 600;
    double dBMin = -120, dBMax = 6;
    double gain = 0;
    // xOrigin is the x of the first point, and each later point is one unit further right. yTop is
    // the row of dBMax and yBottom the row of dBMin, as the mapping in oracleCurve works out.
    double xOrigin = 3, yTop = 10, yBottom = 410;
};

// In this file every channel has the same level count, and all share rate and blockSize. The mode
// picks the merge: 1 and 3 take the maximum, and any other mode takes the mean.
struct OracleSpectrum {
    std::vector<std::vector<double>> channels;  // linear levels
    double rate;
    int32_t blockSize;
    int32_t mode;
};

// ---- The oracle: each step as the description gives it, in long double ----

LD oracleInterp(const std::vector<LD>& s, LD p) {
    // Cubic Hermite interpolation of s at fractional position p. j is the segment start, clamped
    // to the last sample, and u is the offset into the segment. Neighbours that fall before the
    // first sample or past the last repeat the edge sample.
    const long S = long(s.size());
    long j = long(p);
    if (j > S - 1) j = S - 1;
    const LD u = p - j;
    const LD x0 = s[size_t(j)];
    const LD xm = j == 0 ? s[size_t(j)] : s[size_t(j - 1)];
    LD x1, x2;
    if (j < S - 2) {
        x1 = s[size_t(j + 1)];
        x2 = s[size_t(j + 2)];
    } else if (j + 1 < S) {
        x1 = x2 = s[size_t(j + 1)];
    } else {
        x1 = x2 = s[size_t(j)];
    }
    const LD d0 = x0 - xm, d1 = x1 - x0, d2 = x2 - x1;
    auto sg = [](LD v) { return v < 0 ? LD(-1) : LD(1); };
    // The sign sum is 0 where the two neighbouring differences have opposite signs, so a local
    // extreme gets a flat tangent. Otherwise it is ±2 times the smallest of both differences and a
    // quarter of the centred difference; sg(0) counts as +1.
    const LD m0 = (sg(d0) + sg(d1)) * std::min({std::fabs(d0), std::fabs(d1), std::fabs(x1 - xm) / 4});
    const LD m1 = (sg(d1) + sg(d2)) * std::min({std::fabs(d1), std::fabs(d2), std::fabs(x2 - x0) / 4});
    // Each tangent blends the limited slope with fixed shares: 0.5 of the segment difference and
    // 0.3 of the outer difference. Example: for s = 0,1,2,3 at p = 1.5, d0 = d1 = d2 = 1 and m0 =
    // m1 = 2·min(1,1,0.5) = 1. Then T0 = T1 = (1+0.5+0.3)/2 = 0.9, and the result is
    // 1+0.45+0.075−0.025 = 1.5.
    const LD T0 = (m0 + LD(0.5) * d1 + LD(0.3) * d0) / 2, T1 = (m1 + LD(0.5) * d1 + LD(0.3) * d2) / 2;
    // At u = 0 this gives x0, and at u = 1 it gives x0+d1 = x1, so neighbouring segments meet.
    return x0 + T0 * u + (3 * d1 - 2 * T0 - T1) * u * u + (T0 + T1 - 2 * d1) * u * u * u;
}

// Returns one (x, y) pair per drawn point, or an empty list when the settings or the spectrum
// cannot give a curve.
std::vector<std::pair<LD, LD>> oracleCurve(const OracleSpectrum& sp, const CurveSettings& c) {
    // Merge: every channel has the same count and rate here; the maximum is not divided.
    const size_t N = sp.channels[0].size();
    std::vector<LD> lin(N, 0);
    // (mode & ~2) == 1 holds for modes 1 and 3 only.
    const bool maxMode = (sp.mode & ~2) == 1;
    for (size_t ch = 0; ch < sp.channels.size(); ++ch)
        for (size_t k = 0; k < N; ++k)
            lin[k] = ch == 0 ? LD(sp.channels[ch][k])
                             : (maxMode ? std::max(lin[k], LD(sp.channels[ch][k])) : lin[k] + sp.channels[ch][k]);
    // Only the mean is divided by the channel count, so a maximum of two equal channels keeps
    // their level.
    if (!maxMode && sp.channels.size() > 1)
        for (auto& v : lin) v /= LD(sp.channels.size());
    std::vector<LD> dB(N);
    // The 1e-15 floor turns silence into 20·log10(1e-15) = −300 dB instead of minus infinity.
    for (size_t k = 0; k < N; ++k) dB[k] = 20 * std::log10(std::fabs(lin[k]) + LD(1e-15));

    const LD flo = c.flo, fhi = c.fhi, R = sp.rate;
    const long P = c.points;
    // Refused when the low frequency lies above half the rate, is not positive or is not below the
    // high frequency, when fewer than two points are asked for, or when there is at most one
    // level.
    if (2 * flo > R || flo <= 0 || flo >= fhi || P < 2 || N <= 1) return {};
    // d is the per-point frequency ratio, so point P−1 lands on fhi. For example, 250 to 4000 Hz
    // with 5 points gives d = 2.
    const LD d = std::pow(fhi / flo, LD(1) / (P - 1));
    const LD B = sp.blockSize > 0 ? sp.blockSize : 2048;
    // Align replaces the block correction with a fixed 3.01 dB. Otherwise the correction is
    // 10·log10(B/2048): B = 8192 adds 6.02 dB, and B = 2048 adds 0.
    const LD corr = c.align ? LD(3.01) : 10 * std::log10(B / 2048);

    std::vector<LD> src;
    LD h = 0, limit = 0;
    // Indices above 15 are read as 15; the first test's row 16 relies on this.
    const int idx = std::min(c.smoothing, 15);
    if (idx == 0) {
        src = dB;
        limit = LD(N);
    } else {
        static const LD Ht[16] = {0, 1.0L / 6, 1.0L / 5, 1.0L / 4, 1.0L / 3, 1.0L / 2, 2.0L / 3, 3.0L / 4, 1, 1.5L, 2, 2.5L,
                                  1.0L / 9, 1.0L / 12, 1.0L / 24, 1.0L / 48};
        static const LD Gt[16] = {0, 1, 1, 1, 1.01L, 1.04L, 1.06L, 1.09L, 1.13L, 1.19L, 1.22L, 1.27L, 1, 1, 1, 1};
        // The window's lower edge m lies 1.5·H octaves below the centre g. Its upper edge L lies
        // (g−m)·G bins above g. For example, H = 1 and G = 1.13 give m = g/2.83.
        const LD H = Ht[idx], G = Gt[idx];
        // K grid points at 16/√H per octave. A 20 to 20000 Hz range at H = 1 gives
        // ceil(16·9.966+1) = 161.
        const long K = long(std::ceil(16 * std::log2(fhi / flo) / std::sqrt(H) + 1));
        const LD q = std::pow(fhi / flo, LD(1) / (K - 1));
        // E stands in for levels past the last bin: twice the mean of the last four levels minus
        // the mean of the four before them. It needs N ≥ 8.
        const LD E = (2 * (lin[N - 4] + lin[N - 3] + lin[N - 2] + lin[N - 1]) - (lin[N - 8] + lin[N - 7] + lin[N - 6] + lin[N - 5])) / 4;
        src.resize(size_t(K));
        for (long j = 0; j < K; ++j) {
            // g is the bin position of grid frequency flo·q^j, since bin k lies at k·R/(2N).
            const LD g = (2 * LD(N) / R) * flo * std::pow(q, LD(j));
            const LD m = g * std::pow(LD(2), -LD(1.5) * H);
            const LD L = g + (g - m) * G, t = L - m;
            // A window that starts past the last bin has nothing to average and is set to −300 dB.
            if (std::ceil(m) >= LD(N)) {
                src[size_t(j)] = -300;
                continue;
            }
            LD wide = 0, narrow = 0;
            // Windows wider than 5 bins take a Hann-weighted mean of linear levels over the whole
            // bins in [m, L]. Bins past the end use E, and the mean is then converted to dB.
            if (t > 5) {
                LD sw = 0, swx = 0;
                for (long k = long(std::ceil(m)); k <= long(std::floor(L)); ++k) {
                    const LD w = LD(0.5) - LD(0.5) * std::cos(2 * kPiL * (k - m) / t);
                    sw += w;
                    swx += w * (k <= long(N) - 1 ? lin[size_t(k)] : E);
                }
                wide = 20 * std::log10(std::fabs(swx / (LD(1e-300) + sw)) + LD(1e-15));
            }
            // Windows narrower than 10 bins sample the interpolated dB curve in steps of t/12 from
            // m. Sampling stops at L or at the first position past the last bin, and the samples
            // are Hann-weighted.
            if (t < 10) {
                LD sw = 0, swv = 0;
                for (int jj = 0;; ++jj) {
                    const LD pos = m + jj * t / 12;
                    if (!(pos < L) || long(pos) >= long(N)) break;
                    const LD w = LD(0.5) - LD(0.5) * std::cos(2 * kPiL * jj / 12);
                    sw += w;
                    swv += w * oracleInterp(dB, pos);
                }
                narrow = swv / (LD(1e-300) + sw);
            }
            // Between 5 and 10 bins the two estimates crossfade linearly. At t = 7.5 each gets
            // half, and at t = 5 and t = 10 the weights reach 0 and 1, so there is no jump.
            src[size_t(j)] = t >= 10 ? wide : t <= 5 ? narrow : wide * (t / 5 - 1) + narrow * (2 - t / 5);
        }
        // h is the number of grid steps per point. limit is the grid index of R/2, so no point is
        // drawn above half the rate; without smoothing, limit is N in bins.
        h = LD(K - 1) / (P - 1);
        limit = std::log(R / (2 * flo)) / std::log(q);
    }
    const long S = long(src.size());
    const LD range = LD(c.dBMax) - c.dBMin;
    const LD inv = range == 0 ? LD(1) : 1 / range;
    // kk is rows per dB and is negative for yBottom > yTop. y0 puts dBMin on yBottom and dBMax on
    // yTop. Example: for −100..0 dB on rows 0..100, kk = −1 and y0 = 0, so y = −dB. Equal limits
    // use inv = 1, so nothing divides by zero.
    const LD kk = -(LD(c.yBottom) - c.yTop) * inv;
    const LD y0 = (1 + c.dBMin * inv) * (LD(c.yBottom) - c.yTop) + c.yTop;
    std::vector<std::pair<LD, LD>> out;
    bool wideSpan = false;
    for (long i = 0; i < P; ++i) {
        const LD f = flo * std::pow(d, LD(i));
        LD pos, a, b;
        if (idx == 0) {
            // Without smoothing, pos is the bin of f, and a and b lie half a point step below and
            // above it on the log scale.
            pos = (2 * LD(N) / R) * f;
            a = pos / std::sqrt(d);
            b = pos * std::sqrt(d);
        } else {
            // With smoothing, points advance h along the grid, and a and b lie half a step on each
            // side.
            pos = i * h;
            a = pos - h / 2;
            b = pos + h / 2;
        }
        if (!(pos < limit)) break;
        // Once one point spans at least one source sample, every later point takes the peak of the
        // samples rounded into [a, b) instead of interpolating. Without smoothing the span in bins
        // only grows with frequency; with smoothing it is constant.
        if (b - a >= 1) wideSpan = true;
        LD level;
        if (!wideSpan) {
            level = oracleInterp(src, pos);
        } else {
            long first = std::clamp(long(a + LD(0.5)), 0L, S - 1);
            long last = std::min(long(b + LD(0.5)), S);
            level = src[size_t(first)];
            for (long j = first + 1; j < last; ++j) level = std::max(level, src[size_t(j)]);
        }
        // Tilt is slope dB per octave, pivoting at 1 kHz. Slope 3 at 250 Hz adds log2(0.25)·3 = −6
        // dB.
        const LD tilt = std::log2(f / 1000) * c.slope + corr;
        out.push_back({c.xOrigin + i, (level + tilt) * kk + y0});
    }
    if (out.empty()) return out;
    // Gain is given in dB and turned into rows through kk; a positive gain moves the curve up.
    LD shift = c.gain * kk;
    // Mode 1 moves the topmost point (smallest y) onto yTop, and mode 2 moves the mean y onto the
    // middle row. Example: a flat −20 dB spectrum with slope 3 spans −26..−14 dB. Peak mode turns
    // that into −12..0, and mean mode into −56..−44.
    if (c.offsetMode == 1) {
        LD top = out[0].second;
        for (auto& p : out) top = std::min(top, p.second);
        shift += c.yTop - top;
    } else if (c.offsetMode == 2) {
        LD sum = 0;
        for (auto& p : out) sum += p.second;
        shift += c.yTop + (LD(c.yBottom) - c.yTop) / 2 - sum / out.size();
    }
    for (auto& p : out) p.second += shift;
    return out;
}

// ---- The curve under test ----

void load(CSpectrumCurve& curve, const OracleSpectrum& sp, const CurveSettings& c) {
    // Each channel's hasData flag is set, so every channel takes part in the merge.
    curve.setChannelCount(int32_t(sp.channels.size()));
    for (size_t ch = 0; ch < sp.channels.size(); ++ch) {
        CAudioVizDataSpectrum& s = *curve.channelSpectra[ch];
        s.setValueCount(int32_t(sp.channels[ch].size()));
        std::copy(sp.channels[ch].begin(), sp.channels[ch].end(), s.values.items());
        s.sampleRate = sp.rate;
        s.fftSize = sp.blockSize;
        s.mode = sp.mode;
        curve.hasData[ch] = 1;
    }
    curve.slope = c.slope;
    curve.smoothingIndex = c.smoothing;
    curve.offsetMode = c.offsetMode;
    curve.alignTo0dB = c.align;
    curve.lowFrequency = c.flo;
    curve.highFrequency = c.fhi;
    curve.pointCount = c.points;
    curve.dBMinimum = c.dBMin;
    curve.dBMaximum = c.dBMax;
    curve.gainShift = c.gain;
    curve.xOrigin = c.xOrigin;
    curve.yTop = c.yTop;
    curve.yBottom = c.yBottom;
}

// A spectrum with a sloped floor, a few peaks, a notch and some grain; channel c is a variant.
OracleSpectrum makeSpectrum(int32_t levels, int32_t channels, double rate, int32_t blockSize, int32_t mode, uint32_t seed) {
    // A fixed seed gives the oracle and the curve the same levels on every run.
    OracleSpectrum sp{{}, rate, blockSize, mode};
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> grain(0.5, 1.5);
    for (int32_t c = 0; c < channels; ++c) {
        std::vector<double> v(static_cast<size_t>(levels));
        for (int32_t k = 0; k < levels; ++k) {
            // The floor falls with bin index and carries a random factor of 0.5 to 1.5. Peaks sit
            // at n/7 (shifted by channel, so the channels differ and the merge mode matters), at
            // n/3 and at n−2. The notch at n/2 becomes −300 dB.
            double a = 0.3 / (1.0 + 0.02 * k) * grain(rng);
            if (k == levels / 7 + c || k == levels / 3 || k == levels - 2) a += 0.9;
            if (k == levels / 2) a = 0.0;
            v[size_t(k)] = a;
        }
        sp.channels.push_back(std::move(v));
    }
    return sp;
}

void expectMatchesOracle(const OracleSpectrum& sp, const CurveSettings& c, const char* label) {
    CSpectrumCurve curve;
    load(curve, sp, c);
    curve.update();
    const auto want = oracleCurve(sp, c);
    // x must match to 1e-9 and y to 1e-6 rows.
    ASSERT_EQ(curve.points.size(), want.size()) << label << " smoothing " << c.smoothing;
    for (size_t i = 0; i < want.size(); ++i) {
        ASSERT_NEAR(curve.points[i].x, double(want[i].first), 1e-9) << label << " point " << i;
        ASSERT_NEAR(curve.points[i].y, double(want[i].second), 1e-6) << label << " smoothing " << c.smoothing << " point " << i;
    }
    // A second update with nothing changed gives the same points.
    const auto first = curve.points;
    // Exact equality shows that update carries no state into a second result.
    curve.update();
    for (size_t i = 0; i < first.size(); ++i) ASSERT_EQ(curve.points[i].y, first[i].y);
}

TEST(CSpectrumCurve, EverySmoothingRowMatchesTheLongDoubleReading)
{
    const OracleSpectrum stereo = makeSpectrum(1025, 2, 48000, 2048, 2, 5u);
    // Rows 0 to 15 cover each table entry, and row 16 checks the clamp to 15.
    for (int32_t row = 0; row <= 16; ++row) {
        CurveSettings c;
        c.smoothing = row;
        c.slope = 1.5;
        expectMatchesOracle(stereo, c, "stereo mean");
    }
}

TEST(CSpectrumCurve, SettingsTableMatchesTheLongDoubleReading)
{
    struct Row {
        const char* label;
        int32_t levels, channels;
        double rate;
        int32_t block, mode;
        CurveSettings c;
    };
    auto s = [](auto f) {
        CurveSettings c;
        f(c);
        return c;
    };
    // Mode 3 must merge like mode 1, and block 0 like 2048. At a 32000 Hz rate, fhi = 24000 lies
    // above the 16000 Hz half rate, so the curve stops early. Equal dB limits take inv = 1, and
    // inverted rows make kk positive.
    const Row rows[] = {
        {"maximum merge, slope -4.5", 1025, 2, 44100, 2048, 1, s([](CurveSettings& c) { c.slope = -4.5; })},
        {"mode 3 is a maximum", 1025, 3, 44100, 4096, 3, s([](CurveSettings& c) { c.smoothing = 8; })},
        {"align to 0 dB", 513, 1, 48000, 1024, 2, s([](CurveSettings& c) { c.align = true; c.smoothing = 4; })},
        {"block 8192", 4097, 1, 96000, 8192, 2, s([](CurveSettings& c) { c.points = 300; c.smoothing = 13; })},
        {"block 0 as 2048", 1025, 1, 48000, 0, 2, s([](CurveSettings& c) { c.smoothing = 2; })},
        {"peak offset", 1025, 2, 48000, 2048, 0, s([](CurveSettings& c) { c.offsetMode = 1; c.gain = -3; })},
        {"mean offset", 1025, 2, 48000, 2048, 0, s([](CurveSettings& c) { c.offsetMode = 2; c.gain = 2.5; c.smoothing = 10; })},
        {"two points", 1025, 1, 48000, 2048, 0, s([](CurveSettings& c) { c.points = 2; })},
        {"many points", 257, 1, 48000, 512, 0, s([](CurveSettings& c) { c.points = 2000; c.smoothing = 15; })},
        {"high beyond R/2", 1025, 2, 32000, 2048, 2, s([](CurveSettings& c) { c.fhi = 24000; })},
        {"high beyond R/2 smoothed", 1025, 2, 32000, 2048, 2, s([](CurveSettings& c) { c.fhi = 24000; c.smoothing = 9; })},
        {"narrow band", 2049, 1, 44100, 4096, 2, s([](CurveSettings& c) { c.flo = 900; c.fhi = 1100; c.points = 400; c.smoothing = 14; })},
        {"equal dB limits", 1025, 1, 48000, 2048, 2, s([](CurveSettings& c) { c.dBMin = c.dBMax = -20; })},
        {"inverted rows", 1025, 1, 48000, 2048, 2, s([](CurveSettings& c) { c.yTop = 300; c.yBottom = 20; c.smoothing = 6; })},
    };
    // Each row gets its own seed, so the spectra differ between rows.
    uint32_t seed = 11;
    for (const auto& r : rows) {
        const OracleSpectrum sp = makeSpectrum(r.levels, r.channels, r.rate, r.block, r.mode, seed++);
        expectMatchesOracle(sp, r.c, r.label);
    }
}

// ---- Edge cases ----

struct Probe {
    // An empty b means the probe has one channel.
    std::vector<double> a, b;  // channel levels (b empty: one channel)
    int32_t mode = 2;
    // Only the second channel's rate varies; the first is always 48000.
    double rateB = 48000;
};

TEST(CSpectrumCurve, MergeEdgeCases)
{
    // Loads the probe with the given hasData flags and returns the merged levels, which are in dB.
    auto mergedOf = [](const Probe& p, std::vector<int>& flags) {
        CSpectrumCurve curve;
        curve.setChannelCount(p.b.empty() ? 1 : 2);
        const std::vector<double>* sources[2] = {&p.a, &p.b};
        for (size_t ch = 0; ch < curve.channelSpectra.size(); ++ch) {
            auto& s = *curve.channelSpectra[ch];
            s.setValueCount(int32_t(sources[ch]->size()));
            std::copy(sources[ch]->begin(), sources[ch]->end(), s.values.items());
            s.sampleRate = ch == 0 ? 48000 : p.rateB;
            s.fftSize = 2048;
            s.mode = p.mode;
            curve.hasData[ch] = uint8_t(flags[ch]);
        }
        curve.pointCount = 10;
        curve.update();
        return std::vector<double>(curve.merged->values.items(), curve.merged->values.items() + curve.merged->valueCount);
    };
    // dbMean is the dB of the mean of 0.5 and 0.25, which is 0.375.
    const double db = 20 * std::log10(0.5), dbQuarter = 20 * std::log10(0.25), dbMean = 20 * std::log10(0.375);
    struct Case {
        const char* label;
        Probe p;
        std::vector<int> flags;
        std::vector<double> want;
    };
    // The first flagged channel sets the level count and rate. A channel that differs in count or
    // rate, or is unflagged, is left out, and the mean then counts only the channels kept. Fewer
    // than two levels, or no flagged channel, gives no merged levels.
    const Case cases[] = {
        {"single channel, silence at -300", {{0.5, 0.0, 0.25}, {}}, {1, 0}, {db, -300, dbQuarter}},
        {"maximum of two equal channels is not halved", {{0.5, 0.5}, {0.5, 0.5}, 1}, {1, 1}, {db, db}},
        {"maximum of two channels", {{0.5, 0.25}, {0.25, 0.5}, 3}, {1, 1}, {db, db}},
        {"mean of two channels", {{0.5, 0.25}, {0.25, 0.5}, 2}, {1, 1}, {dbMean, dbMean}},
        {"other level count left out", {{0.5, 0.25}, {0.25, 0.5, 1.0}, 2}, {1, 1}, {db, dbQuarter}},
        {"other rate left out", {{0.5, 0.25}, {0.25, 0.5}, 2, 44100}, {1, 1}, {db, dbQuarter}},
        {"unflagged channel left out", {{0.5, 0.25}, {0.25, 0.5}, 2}, {1, 0}, {db, dbQuarter}},
        {"second flagged leads", {{0.5, 0.25}, {0.25, 0.5}, 2}, {0, 1}, {dbQuarter, db}},
        {"one level is no spectrum", {{0.5}, {}}, {1, 0}, {}},
        {"nothing flagged", {{0.5, 0.25}, {}}, {0, 0}, {}},
    };
    for (const auto& c : cases) {
        std::vector<int> flags = c.flags;
        const auto got = mergedOf(c.p, flags);
        ASSERT_EQ(got.size(), c.want.size()) << c.label;
        for (size_t k = 0; k < got.size(); ++k) EXPECT_NEAR(got[k], c.want[k], 1e-9) << c.label << " level " << k;
    }
}

// One channel of 1025 levels at -20 dB, 48 kHz, block size 2048.
void loadFlat(CSpectrumCurve& curve) {
    // A level of 0.1 is −20 dB.
    curve.setChannelCount(1);
    auto& s = *curve.channelSpectra[0];
    s.setValueCount(1025);
    std::fill(s.values.items(), s.values.items() + 1025, 0.1);
    s.sampleRate = 48000;
    s.fftSize = 2048;
    s.mode = 2;
    curve.hasData[0] = 1;
}

TEST(CSpectrumCurve, GeometryAndLevelEdgeCases)
{
    // A flat spectrum at -20 dB, 1025 levels at 48 kHz; the rows map 1 px per dB (0 dB at y 0).
    auto run = [](auto adjust) {
        CSpectrumCurve curve;
        loadFlat(curve);
        curve.lowFrequency = 250;
        curve.highFrequency = 4000;
        curve.pointCount = 5;  // 250, 500, 1000, 2000, 4000 Hz
        curve.dBMinimum = -100;
        curve.dBMaximum = 0;
        // With −100..0 dB on rows 0..100, kk = −1 and y0 = 0, so each y is minus its dB level,
        // which dBAt reads back.
        curve.yTop = 0;
        curve.yBottom = 100;
        adjust(curve);
        curve.update();
        return curve.points;
    };
    auto dBAt = [](const std::vector<CSpectrumCurve::CPoint>& pts, size_t i) { return -pts[i].y; };
    struct Case {
        const char* label;
        void (*adjust)(CSpectrumCurve&);
        size_t count;
        double want[5];  // dB at the points (NaN: not checked)
    };
    const double nan = std::nan("");
    // The align row keeps block 8192, showing that align replaces the 6.02 dB correction rather
    // than adding to it. For "beyond R/2", 64000 Hz gives d = 4 and points at 250, 1000, 4000,
    // 16000 and 64000 Hz. The last lies at bin 2733, past the limit of 1025, so four points
    // remain.
    const Case cases[] = {
        {"flat", [](CSpectrumCurve&) {}, 5, {-20, -20, -20, -20, -20}},
        {"slope 3 turns at 1 kHz", [](CSpectrumCurve& c) { c.slope = 3; }, 5, {-26, -23, -20, -17, -14}},
        {"block 8192 adds 6.02", [](CSpectrumCurve& c) { c.channelSpectra[0]->fftSize = 8192; }, 5,
         {-20 + 20 * std::log10(2.0), nan, nan, nan, nan}},
        {"align adds 3.01", [](CSpectrumCurve& c) { c.alignTo0dB = true; c.channelSpectra[0]->fftSize = 8192; }, 5,
         {-16.99, -16.99, -16.99, -16.99, -16.99}},
        {"block 0 taken as 2048", [](CSpectrumCurve& c) { c.channelSpectra[0]->fftSize = 0; }, 5, {-20, nan, nan, nan, nan}},
        {"gain shift moves up", [](CSpectrumCurve& c) { c.gainShift = 4; }, 5, {-16, -16, -16, -16, -16}},
        {"peak to the top", [](CSpectrumCurve& c) { c.offsetMode = 1; c.slope = 3; }, 5, {-12, -9, -6, -3, 0}},
        {"mean to the middle", [](CSpectrumCurve& c) { c.offsetMode = 2; c.slope = 3; }, 5, {-56, -53, -50, -47, -44}},
        {"beyond R/2 ends early", [](CSpectrumCurve& c) { c.highFrequency = 64000; }, 4, {-20, -20, -20, -20, nan}},
        {"one point", [](CSpectrumCurve& c) { c.pointCount = 1; }, 0, {}},
        {"low 0", [](CSpectrumCurve& c) { c.lowFrequency = 0; }, 0, {}},
        {"low at high", [](CSpectrumCurve& c) { c.lowFrequency = 4000; }, 0, {}},
        {"low above R/2", [](CSpectrumCurve& c) { c.lowFrequency = 24001; c.highFrequency = 30000; }, 0, {}},
        {"rate 0", [](CSpectrumCurve& c) { c.channelSpectra[0]->sampleRate = 0; }, 0, {}},
        {"rate not finite", [](CSpectrumCurve& c) { c.channelSpectra[0]->sampleRate = INFINITY; }, 0, {}},
        {"high not finite", [](CSpectrumCurve& c) { c.highFrequency = NAN; }, 0, {}},
        {"smoothing 99 as 15", [](CSpectrumCurve& c) { c.smoothingIndex = 99; }, 5, {-20, -20, -20, -20, nan}},
    };
    for (const auto& c : cases) {
        const auto pts = run(c.adjust);
        ASSERT_EQ(pts.size(), c.count) << c.label;
        for (size_t i = 0; i < pts.size(); ++i)
            if (!std::isnan(c.want[i])) EXPECT_NEAR(dBAt(pts, i), c.want[i], 1e-6) << c.label << " point " << i;
    }
}

TEST(CSpectrumCurve, GridSizeAndSilentWindows)
{
    CSpectrumCurve curve;
    loadFlat(curve);
    curve.pointCount = 600;
    curve.smoothingIndex = 8;
    curve.update();
    // At H = 1, a 1000:1 range gives ceil(16·log2(1000)+1) = ceil(160.45) = 161.
    EXPECT_EQ(curve.getGridSize(), 161);
    // The whole range above half the rate: every smoothing window starts beyond the last bin, at -300 dB,
    // but no point is made there; an absurd range caps the grid.
    curve.lowFrequency = 10;
    // At H = 1/48, this range would ask for over 100000 grid points.
    curve.highFrequency = 1e300;
    curve.smoothingIndex = 15;
    curve.update();
    EXPECT_EQ(curve.getGridSize(), CSpectrumCurve::kMaxGridSize);
    // No point is drawn above 24000 Hz, half the rate, so fewer than the 600 asked for remain.
    EXPECT_LT(curve.points.size(), 600u);
}

TEST(CSpectrumCurve, InterpolationKeepsMonotonicRunsMonotonic)
{
    // A rising run, and the rising segment of a step: no overshoot between their points. (Beside a flat
    // stretch the tangents' fixed share of the neighbour difference makes a shallow dip of 0.3/2 * 4/27 of
    // the neighbouring step, as the formula is.)
    const double run[] = {0, 1, 3, 4, 6, 7, 9, 10, 12, 13};
    const double step[] = {0, 0, 0, 10, 10, 10};
    struct Range { const double* s; int32_t count; double from, to; };
    // The step is checked only on its rising segment, 2 to 3; its flat neighbours would show the
    // dip described above.
    const Range ranges[] = {{run, 10, 0, 9}, {step, 6, 2, 3}};
    for (const auto& r : ranges) {
        double previous = -1e300;
        for (double p = r.from; p <= r.to; p += 0.01) {
            const double v = CSpectrumCurve::interpolate(r.s, r.count, p);
            EXPECT_GE(v, previous - 1e-12) << "at " << p;
            // The value must never fall below the range's first sample or rise above its last, so
            // there is no overshoot.
            EXPECT_GE(v, r.s[int32_t(r.from)] - 1e-12);
            EXPECT_LE(v, r.s[int32_t(r.to)] + 1e-12);
            previous = v;
        }
    }
}

}  // namespace
}  // namespace qel::test
