// The windowed-FFT analysis of audio files against an independent DFT of the same frames (a long-double
// direct sum up to 1024 points, FFTW beyond), the window tables against direct cosines, and the refusals,
// progress and cancelling of an analysis.
#include <fftw3.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "Core/StreamTestSupport.h"
#include "Kernels/MathKernels.h"
#include "Other/CWaveFile.h"
#include "UI/CSpectrumAnalysis.h"

namespace qel::test {
namespace {

using Planes = std::vector<std::vector<double>>;

std::string spectrumTempPath(const std::string& name) {
    return ::testing::TempDir() + std::to_string(getpid()) + "_spectrum_" + name;
}

// Writes 64-bit float samples, so the file holds the generated values exactly.
void writeFloatWave(const std::string& path, const Planes& planes, double rate) {
    CWaveFile f;
    f.channelCount = int32_t(planes.size());
    f.sampleRate = rate;
    f.physicalBits = 64;
    f.realBits = 64;
    f.isFloat = true;
    f.blockAlign = f.channelCount * 8;
    ASSERT_EQ(takeMessage(f.createFile(CString(path.c_str()))), "<success>");
    std::vector<const double*> pointers;
    for (auto& p : planes) pointers.push_back(p.data());
    if (!planes[0].empty()) ASSERT_EQ(takeMessage(f.writeSamples(pointers.data(), int32_t(planes[0].size()))), "<success>");
    ASSERT_EQ(takeMessage(f.finishFile()), "<success>");
}

enum class Signal { onBin, betweenBins, noise, dc };

Planes makeSignal(Signal kind, int32_t channels, int32_t frames, int32_t n) {
    Planes planes(static_cast<size_t>(channels), std::vector<double>(static_cast<size_t>(frames)));
    std::mt19937 rng(77u + uint32_t(channels) * 13u + uint32_t(frames));
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    const double pi = 3.14159265358979323846;
    for (int32_t c = 0; c < channels; ++c) {
        for (int32_t i = 0; i < frames; ++i) {
            double& v = planes[size_t(c)][size_t(i)];
            switch (kind) {
            case Signal::onBin: v = (0.5 + 0.1 * c) * std::sin(2.0 * pi * (7 + 3 * c) * i / n); break;
            case Signal::betweenBins: v = 0.7 * std::cos(2.0 * pi * (11.37 + c) * i / n + 0.3 * c); break;
            case Signal::noise: v = 0.5 * uniform(rng); break;
            case Signal::dc: v = 0.25 + 0.125 * c; break;
            }
        }
    }
    return planes;
}

// Magnitudes of bins 0 .. n/2 of one windowed frame.
std::vector<long double> frameMagnitudes(const std::vector<double>& frame) {
    const size_t n = frame.size();
    std::vector<long double> out(n / 2 + 1);
    if (n <= 1024) {
        const long double twoPi = 6.283185307179586476925286766559L;
        std::vector<long double> cosines(n), sines(n);
        for (size_t m = 0; m < n; ++m) {
            cosines[m] = std::cos(twoPi * (long double)m / (long double)n);
            sines[m] = std::sin(twoPi * (long double)m / (long double)n);
        }
        for (size_t k = 0; k <= n / 2; ++k) {
            long double re = 0, im = 0;
            for (size_t i = 0; i < n; ++i) {
                const size_t m = (i * k) % n;
                re += (long double)frame[i] * cosines[m];
                im -= (long double)frame[i] * sines[m];
            }
            out[k] = std::sqrt(re * re + im * im);
        }
        return out;
    }
    std::vector<double> in(frame);
    std::vector<fftw_complex> spectrum(n / 2 + 1);
    fftw_plan plan = fftw_plan_dft_r2c_1d(int(n), in.data(), spectrum.data(), FFTW_ESTIMATE);
    fftw_execute(plan);
    fftw_destroy_plan(plan);
    for (size_t k = 0; k <= n / 2; ++k)
        out[k] = std::sqrt((long double)spectrum[k][0] * spectrum[k][0] + (long double)spectrum[k][1] * spectrum[k][1]);
    return out;
}

// The spectrum the analysis should give: frame j ends at (j + 1) * hop, zeros outside the signal, one frame
// after the last that ends within the signal.
std::vector<long double> oracleSpectrum(const Planes& planes, int32_t n, int32_t windowId, int32_t hop, bool maximum) {
    std::vector<double> window(static_cast<size_t>(n));
    makeWindowFunction(windowId, window.data(), n);
    const int64_t frames = int64_t(planes[0].size());
    const int64_t frameCount = frames / hop + 1;
    std::vector<long double> acc(size_t(n / 2 + 1), 0.0L);
    for (int64_t j = 0; j < frameCount; ++j) {
        const int64_t start = (j + 1) * hop - n;
        for (const auto& plane : planes) {
            std::vector<double> frame(static_cast<size_t>(n));
            for (int32_t i = 0; i < n; ++i) {
                const int64_t at = start + i;
                frame[size_t(i)] = (at >= 0 && at < frames ? plane[size_t(at)] : 0.0) * window[size_t(i)];
            }
            const auto m = frameMagnitudes(frame);
            for (size_t k = 0; k < acc.size(); ++k) acc[k] = maximum ? std::max(acc[k], m[k]) : acc[k] + m[k];
        }
    }
    if (!maximum)
        for (auto& v : acc) v /= (long double)(frameCount * int64_t(planes.size()));
    return acc;
}

struct AnalysisCase {
    const char* label;
    Signal signal;
    int32_t channels, frames, n, windowId;
    double overlap;
    int32_t choice;  // 0/4 mean, 3 maximum, 1 maximum, 2 mean
};

const AnalysisCase kAnalysisCases[] = {
    {"mono-onbin-hann-max", Signal::onBin, 1, 5000, 256, 0, 0.0, 3},
    {"stereo-between-blackman-mean", Signal::betweenBins, 2, 7000, 512, 1, 0.5, 0},
    {"quad-noise-nuttall-mean", Signal::noise, 4, 3000, 1024, 2, 0.75, 4},
    {"stereo-dc-sqrtsine-max", Signal::dc, 2, 2100, 256, 3, 0.5, 1},
    {"mono-short-other-mean", Signal::noise, 1, 100, 1024, 7, 0.0, 2},
    {"stereo-noise-hann-mean-4096", Signal::noise, 2, 40000, 4096, 0, 0.5, 0},
    {"mono-between-nuttall-max-8192", Signal::betweenBins, 1, 20000, 8192, 2, 0.75, 3},
    {"quad-onbin-blackman-max-2048", Signal::onBin, 4, 9000, 2048, 1, 0.0, 1},
    {"mono-empty-hann-mean", Signal::noise, 1, 0, 256, 0, 0.5, 0},
};

// How closely each window's scale makes its sum sqrt(2): exact for Hann and Blackman; the squared
// Nuttall's constant carries its six-digit coefficients; the square-rooted sine's constant is the integral's
// limit, reached as N grows (1.5 % off at 16 points, 3.3e-4 at 256, 5.6e-6 at 65536). A bin-centred sine reads its RMS
// value within the same bound (for the square-rooted sine, also its image's leakage).
const double kRootTwoSumTolerance[4] = {1e-13, 1e-13, 1e-6, 1e-3};

class CSpectrumAnalysisTest : public ::testing::Test {
protected:
    void SetUp() override { mathKernelInit(); }
};

TEST_F(CSpectrumAnalysisTest, EveryLevelMatchesAnIndependentDftOfTheSameFrames)
{
    for (const auto& c : kAnalysisCases) {
        SCOPED_TRACE(c.label);
        const auto planes = makeSignal(c.signal, c.channels, c.frames, c.n);
        const std::string path = spectrumTempPath(std::string(c.label) + ".wav");
        writeFloatWave(path, planes, 48000.0);
        CWaveFile file;
        ASSERT_EQ(takeMessage(file.open(CString(path.c_str()))), "<success>");
        CSpectrumLevels out;
        bool produced = false;
        ASSERT_EQ(takeMessage(CSpectrumAnalysis::analyzeAudioFile(file, nullptr, c.choice, c.n, c.windowId,
                                                                  c.overlap, nullptr, out, produced)),
                  "<success>");
        ASSERT_TRUE(produced);
        const bool maximum = c.choice == 3 || c.choice == 1;
        const int32_t hop = int32_t(std::lround((1.0 - c.overlap) * c.n));
        const auto want = oracleSpectrum(planes, c.n, c.windowId, hop, maximum);
        ASSERT_EQ(out.levels.size(), want.size());
        long double largest = 0;
        for (auto v : want) largest = std::max(largest, v);
        const long double bound = 1e-12L * std::max(largest, 1e-300L);
        for (size_t k = 0; k < want.size(); ++k)
            ASSERT_LE(std::fabs((long double)out.levels[k] - want[k]), bound) << "level " << k;
        EXPECT_EQ(out.analysis.accumulationMode, maximum ? 1 : 2);
        EXPECT_EQ(out.analysis.blockSize, c.n);
        EXPECT_EQ(out.analysis.windowFunction, c.windowId);
        EXPECT_EQ(out.analysis.sampleRate, 48000.0);
        EXPECT_DOUBLE_EQ(out.analysis.timeSpan, c.frames / 48000.0);
        const char* title = c.channels == 1 ? "Mono" : c.channels == 2 ? "Stereo" : "Multi";
        const char* name = c.channels == 1 ? "L" : c.channels == 2 ? "L+R" : "L+R+3+4";
        EXPECT_EQ(toStd(out.title), title);
        EXPECT_EQ(toStd(out.name), name);
        std::remove(path.c_str());
    }
}

TEST_F(CSpectrumAnalysisTest, BinCentredSineReadsItsRmsValue)
{
    // A long sine of amplitude 0.8 on bin 16: after the zero-padded start every full frame reads 0.8/sqrt(2).
    const int32_t n = 1024;
    Planes planes(1, std::vector<double>(20000));
    for (size_t i = 0; i < planes[0].size(); ++i) planes[0][i] = 0.8 * std::sin(2.0 * 3.14159265358979323846 * 16.0 * double(i) / n);
    for (int32_t windowId = 0; windowId <= 3; ++windowId) {
        const std::string path = spectrumTempPath("rms.wav");
        writeFloatWave(path, planes, 44100.0);
        CWaveFile file;
        ASSERT_EQ(takeMessage(file.open(CString(path.c_str()))), "<success>");
        CSpectrumLevels out;
        bool produced = false;
        ASSERT_EQ(CSpectrumAnalysis::analyzeAudioFile(file, nullptr, 3, n, windowId, 0.5, nullptr, out, produced), nullptr);
        ASSERT_TRUE(produced);
        EXPECT_NEAR(out.levels[16], 0.8 / std::sqrt(2.0), 0.8 * kRootTwoSumTolerance[windowId]) << "window " << windowId;
        std::remove(path.c_str());
    }
}

TEST_F(CSpectrumAnalysisTest, WindowTablesFollowTheirFormulasAndSumToRootTwo)
{
    const long double twoPi = 6.283185307179586476925286766559L, pi = twoPi / 2;
    double worst = 0;
    for (int32_t n : {16, 256, 4096, 65536}) {
        for (int32_t id = 0; id <= 4; ++id) {
            std::vector<double> table(static_cast<size_t>(n));
            makeWindowFunction(id, table.data(), n);
            long double sum = 0, largest = 0, error = 0;
            for (int32_t i = 0; i < n; ++i) {
                const long double c1 = std::cos(twoPi * i / n), c2 = std::cos(2 * twoPi * i / n),
                                  c3 = std::cos(3 * twoPi * i / n);
                long double w;
                switch (id) {
                case 0: w = (1.4142135623730951L / n) * (1 - c1); break;
                case 1: w = (3.3671751485073687L / n) * (0.42L - 0.5L * c1 + 0.08L * c2); break;
                case 2: {
                    const long double v = 0.355768L - 0.487396L * c1 + 0.144232L * c2 - 0.012604L * c3;
                    w = (5.527964235380254L / n) * v * v;
                    break;
                }
                case 3: w = (1.854082169738002L / n) * std::sqrt(std::fabs(std::sin(pi * (i + 1) / n))); break;
                default: w = (2.82842712474619L / n) * (0.42L - 0.5L * c1 + 0.08L * c2); break;
                }
                sum += table[size_t(i)];
                largest = std::max(largest, w);
                error = std::max(error, std::fabs(table[size_t(i)] - w));
            }
            const double relative = double(error / largest);
            // The square-rooted sine magnifies an absolute error e near its zeros to sqrt(e).
            EXPECT_LT(relative, id == 3 ? 1e-7 : 1e-13) << "window " << id << " n " << n;
            if (id != 3) worst = std::max(worst, relative);
            if (id < 3 || (id == 3 && n >= 256)) EXPECT_NEAR(double(sum), std::sqrt(2.0), kRootTwoSumTolerance[id]) << "window " << id << " n " << n;
        }
        std::vector<double> hann(static_cast<size_t>(n)), root(static_cast<size_t>(n));
        makeWindowFunction(0, hann.data(), n);
        makeWindowFunction(3, root.data(), n);
        EXPECT_EQ(hann[0], 0.0);
        EXPECT_GT(root[0], 0.0);
        EXPECT_EQ(root[size_t(n - 1)], 0.0);
    }
    std::printf("largest relative table error of the cosine windows: %.3g\n", worst);
}

class CRecordingProgress : public CSpectrumProgress {
public:
    bool isCancelled() override { return cancelAfter >= 0 && int32_t(reports.size()) >= cancelAfter; }
    CErrorTrace* setCurrentProgress(double fraction) override {
        reports.push_back(fraction);
        return nullptr;
    }
    std::vector<double> reports;
    int32_t cancelAfter = -1;
};

// Analyses a file at 256 points, overlap 0.5, mean; returns whether a spectrum was produced.
bool analyseForProgress(const std::string& path, CRecordingProgress* progress, const bool* cancel, CSpectrumLevels& out) {
    CWaveFile file;
    EXPECT_EQ(file.open(CString(path.c_str())), nullptr);
    bool produced = false;
    EXPECT_EQ(CSpectrumAnalysis::analyzeAudioFile(file, progress, 0, 256, 0, 0.5, cancel, out, produced), nullptr);
    return produced;
}

TEST_F(CSpectrumAnalysisTest, ProgressRisesAtMostOncePerBlockAndCancelStoresNothing)
{
    const auto planes = makeSignal(Signal::noise, 2, 100000, 256);
    const std::string path = spectrumTempPath("progress.wav");
    writeFloatWave(path, planes, 48000.0);
    {
        CRecordingProgress progress;
        CSpectrumLevels out;
        EXPECT_TRUE(analyseForProgress(path, &progress, nullptr, out));
        // Blocks of 16384 frames: marks at 0, 1 %, 2 % ... each passed once a block.
        ASSERT_EQ(progress.reports.size(), 7u);
        for (size_t i = 0; i < progress.reports.size(); ++i)
            EXPECT_DOUBLE_EQ(progress.reports[i], std::min(1.0, 16384.0 * double(i + 1) / 100000.0));
    }
    {
        CRecordingProgress progress;
        progress.cancelAfter = 2;
        CSpectrumLevels out;
        EXPECT_FALSE(analyseForProgress(path, &progress, nullptr, out));
        EXPECT_TRUE(out.levels.empty());
    }
    {
        const bool cancel = true;
        CSpectrumLevels out;
        EXPECT_FALSE(analyseForProgress(path, nullptr, &cancel, out));
    }
    std::remove(path.c_str());
    // An empty file reports no progress (its frame count would divide by zero) but still gives a spectrum.
    const std::string emptyPath = spectrumTempPath("progress-empty.wav");
    writeFloatWave(emptyPath, Planes(1), 48000.0);
    CRecordingProgress progress;
    CSpectrumLevels out;
    EXPECT_TRUE(analyseForProgress(emptyPath, &progress, nullptr, out));
    EXPECT_TRUE(progress.reports.empty());
    EXPECT_EQ(out.levels.size(), 129u);
    std::remove(emptyPath.c_str());
}

TEST_F(CSpectrumAnalysisTest, RefusesBlockSizesAndOverlapsItCannotAnalyse)
{
    const std::string path = spectrumTempPath("refuse.wav");
    writeFloatWave(path, makeSignal(Signal::noise, 1, 1000, 256), 48000.0);
    struct Bad { int32_t n; double overlap; const char* message; };
    const Bad cases[] = {
        {1000, 0.5, "Unsupported analysis block size 1000."},
        {8, 0.5, "Unsupported analysis block size 8."},
        {131072, 0.5, "Unsupported analysis block size 131072."},
        {0, 0.5, "Unsupported analysis block size 0."},
        {-256, 0.5, "Unsupported analysis block size -256."},
        {256, 1.0, "Unsupported analysis overlap 1."},
        {256, -0.25, "Unsupported analysis overlap -0.25."},
        {256, std::nan(""), "Unsupported analysis overlap nan."},
    };
    for (const auto& c : cases) {
        CWaveFile file;
        ASSERT_EQ(file.open(CString(path.c_str())), nullptr);
        CSpectrumLevels out;
        bool produced = true;
        EXPECT_EQ(takeMessage(CSpectrumAnalysis::analyzeAudioFile(file, nullptr, 0, c.n, 0, c.overlap, nullptr, out, produced)),
                  c.message);
        EXPECT_FALSE(produced);
    }
    std::remove(path.c_str());
}

}  // namespace
}  // namespace qel::test
