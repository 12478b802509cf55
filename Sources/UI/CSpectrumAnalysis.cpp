// The windowed-FFT analysis of an audio file and the spectrum record it becomes.
#include "UI/CSpectrumAnalysis.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "Core/CByteBuffer.h"
#include "Core/CErrorTraceMacros.h"
#include "DSP/CDSPFFTPlan.h"
#include "Other/CWaveFile.h"

namespace qel {

namespace {

// Gives the plan back however the analysis ends.
struct CPlanHold {
    CDSPFFTPlan* plan = nullptr;
    ~CPlanHold() { CDSPFFTPlan::release(plan); }
};

bool isSupportedBlockSize(int32_t n) {
    return n >= CSpectrumAnalysis::kMinBlockSize && n <= CSpectrumAnalysis::kMaxBlockSize && (n & (n - 1)) == 0;
}

int32_t orderOf(int32_t n) {
    int32_t order = 0;
    while ((int32_t(1) << order) < n) ++order;
    return order;
}

}  // namespace

CErrorTrace* CSpectrumLevels::toDataItem(CByteBuffer& out) const {
    CSpectrumData data;
    data.setSpectrum(analysis, levels.data(), int32_t(levels.size()), title, name, true);
    return QEL_PASS(data.writeToBuffer(out));
}

CErrorTrace* CSpectrumAnalysis::analyzeAudioFile(CWaveFile& file, CSpectrumProgress* progress,
                                                 int32_t accumulationChoice, int32_t blockSize, int32_t windowId,
                                                 double overlap, const bool* cancel, CSpectrumLevels& out,
                                                 bool& produced) {
    produced = false;
    // A size that is no power of two would overrun the transform's block, and an overlap of 1 or more
    // would take frames without ever consuming a sample.
    if (!isSupportedBlockSize(blockSize))
        return QEL_FAIL("@qelstr_CSpectrum_analyzeAudioFile_BlockSizeError Unsupported analysis block size %1.",
                        CString(blockSize));
    if (!(overlap >= 0.0 && overlap < 1.0)) {
        char text[40];
        std::snprintf(text, sizeof text, "%g", overlap);
        return QEL_FAIL("@qelstr_CSpectrum_analyzeAudioFile_OverlapError Unsupported analysis overlap %1.",
                        CString(text));
    }
    const int32_t channels = file.channelCount;
    if (channels < 1 || channels > kMaxChannels)
        return QEL_FAIL("@qelstr_CSpectrum_analyzeAudioFile_ChannelsError Unsupported channel count %1.",
                        CString(channels));
    const int32_t mode = accumulationChoice == 0 || accumulationChoice == 4 ? 2
                         : accumulationChoice == 3                         ? 1
                                                                           : accumulationChoice;
    const int32_t n = blockSize;
    int32_t hop = int32_t(std::floor((1.0 - overlap) * n + 0.5));
    if (hop < 1) hop = 1;

    CPlanHold hold;
    hold.plan = CDSPFFTPlan::acquire(orderOf(n));
    if (!hold.plan)
        return QEL_FAIL("@qelstr_CSpectrum_analyzeAudioFile_PlanError Unable to prepare a transform of %1 points.",
                        CString(n));
    const size_t size = size_t(n), channelSlots = size_t(channels);
    std::vector<double> window(size), work(size), spectrum(size / 2 + 1, 0.0);
    makeWindowFunction(windowId, window.data(), n);
    std::vector<std::vector<double>> reads(channelSlots, std::vector<double>(size_t{kReadFrames}));
    std::vector<std::vector<double>> rings(channelSlots, std::vector<double>(size, 0.0));
    std::vector<double*> readPointers(channelSlots);
    for (int32_t c = 0; c < channels; ++c) readPointers[size_t(c)] = reads[size_t(c)].data();

    int64_t frames = 0, contributions = 0, framesRead = 0, progressStep = 0, nextMark = 0;
    int32_t ringPos = 0, sinceFrame = 0;
    bool atEnd = false, done = false;
    while (!done) {
        if (cancel && *cancel) return nullptr;
        int32_t got = 0;
        QEL_TRY(file.readSamples(readPointers.data(), kReadFrames, got));
        if (got == -1) {
            for (auto& r : reads) std::fill(r.begin(), r.end(), 0.0);
            got = kReadFrames;
            atEnd = true;
        }
        framesRead += got;
        for (int32_t f = 0; f < got && !done; ++f) {
            for (int32_t c = 0; c < channels; ++c) rings[size_t(c)][size_t(ringPos)] = reads[size_t(c)][size_t(f)];
            ringPos = ringPos + 1 == n ? 0 : ringPos + 1;
            if (++sinceFrame < hop) continue;
            sinceFrame = 0;
            for (int32_t c = 0; c < channels; ++c) {
                const double* ring = rings[size_t(c)].data();
                // Oldest first: the ring's write position holds the oldest sample.
                for (int32_t i = 0; i < n; ++i) {
                    int32_t j = ringPos + i;
                    if (j >= n) j -= n;
                    work[size_t(i)] = ring[j] * window[size_t(i)];
                }
                hold.plan->forward(work.data());
                for (int32_t k = 0; k <= n / 2; ++k) {
                    double m;
                    if (k == 0) m = std::fabs(work[0]);
                    else if (k == n / 2) m = std::fabs(work[1]);
                    else m = std::sqrt(work[size_t(2 * k)] * work[size_t(2 * k)] + work[size_t(2 * k + 1)] * work[size_t(2 * k + 1)]);
                    double& level = spectrum[size_t(k)];
                    if (mode == 1) level = m > level ? m : level;
                    else level += m;
                }
                if (mode != 1) ++contributions;
            }
            ++frames;
            if (atEnd) done = true;
        }
        // An empty file has no progress to report; each report pumps window events, so at most one a block.
        if (progress && file.frameCount > 0 && framesRead >= nextMark && !done) {
            if (progress->isCancelled()) return nullptr;
            const double fraction = double(framesRead) / double(file.frameCount);
            QEL_TRY(progress->setCurrentProgress(fraction > 1.0 ? 1.0 : fraction));
            ++progressStep;
            nextMark = progressStep * file.frameCount / 100;
        }
    }
    if (mode != 1 && contributions > 0)
        for (double& v : spectrum) v /= double(contributions);

    out.levels = std::move(spectrum);
    out.analysis.sampleRate = file.sampleRate;
    out.analysis.blockSize = n;
    out.analysis.accumulationMode = mode;
    out.analysis.windowFunction = windowId;
    out.analysis.timeSpan = file.sampleRate > 0 ? double(file.frameCount) / file.sampleRate : 0.0;
    if (channels == 1) {
        out.title = "Mono";
        out.name = "L";
    } else {
        out.title = channels == 2 ? "Stereo" : "Multi";
        out.name = "L+R";
        for (int32_t c = 3; c <= channels; ++c) {
            out.name.append("+");
            out.name.append(CString(c));
        }
    }
    produced = true;
    return nullptr;
}

}  // namespace qel
