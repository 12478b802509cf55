// Measured and imported spectra for the spectrum analyser: the analysis windows, the windowed-FFT analysis
// of a whole audio file (maximum or mean over frames and channels), and the CSV import. Both produce a
// linear magnitude spectrum with its settings, ready to be stored as a CSpectrumData record.
//
// Analysis: a frame of N samples is taken every H = round((1 - overlap) * N) samples, the first one after
// the first H samples (the older part zero); after the end, zeros are fed until one more frame is taken.
// Each frame is windowed by a table that sums to sqrt(2), so a bin-centred sine of amplitude A reads A/sqrt(2)
// (its RMS value). Level k is bin k of the N-point transform (N/2 + 1 levels).
//
// Threads: runs synchronously on its caller's thread; nothing is shared.
#pragma once
#include <cstdint>
#include <vector>

#include "Core/CString.h"
#include "Other/CSpectrumData.h"

namespace qel {

class CByteBuffer;
class CWaveFile;
struct CErrorTrace;

// A linear magnitude spectrum with the settings it came from and its source's texts.
struct CSpectrumLevels {
    CSpectrumData::CAnalysis analysis;
    std::vector<double> levels;
    CString title, name;

    // Serialises the spectrum as a CSpectrumData record (levels linear).
    [[nodiscard]] CErrorTrace* toDataItem(CByteBuffer& out) const;
};

// What an analysis reports to and asks of the progress window that its caller shows.
class CSpectrumProgress {
public:
    virtual ~CSpectrumProgress() = default;
    virtual bool isCancelled() = 0;
    [[nodiscard]] virtual CErrorTrace* setCurrentProgress(double fraction) = 0;
};

// Fills table[0 .. n-1] with window `id` (0 Hann, 1 Blackman, 2 Nuttall squared, 3 square-rooted sine,
// others Blackman with the Hann scale). Built with rotation recurrences, one sine and cosine per harmonic.
void makeWindowFunction(int32_t id, double* table, int32_t n);

class CSpectrumAnalysis {
public:
    static constexpr int32_t kReadFrames = 16384;
    static constexpr int32_t kMinBlockSize = 16, kMaxBlockSize = 65536;
    static constexpr int32_t kMaxChannels = 256;
    static constexpr int32_t kMinCSVLevels = 16;

    // Analyses the whole of an opened file. accumulationChoice: 0 or 4 mean, 3 maximum, others as the
    // accumulation mode itself (1 maximum, others mean). blockSize must be a power of two in 16 .. 65536 and
    // overlap in [0, 1). `progress` and `cancel` may be null. Sets `produced` when `out` holds the result;
    // a cancelled analysis returns null with `produced` false.
    [[nodiscard]] static CErrorTrace* analyzeAudioFile(CWaveFile& file, CSpectrumProgress* progress,
                                                       int32_t accumulationChoice, int32_t blockSize,
                                                       int32_t windowId, double overlap, const bool* cancel,
                                                       CSpectrumLevels& out, bool& produced);

    // Reads a CSV spectrum: data rows "level" or "frequency, level" (dB), meta rows "rate, block size,
    // accumulation, time span, window[, name]" (from the third cell when the row has 7 or more cells).
    [[nodiscard]] static CErrorTrace* readCSVFile(const CString& fileName, CSpectrumLevels& out);

    // The sample rate a frequency column implies: its largest frequency stands for the last of n levels,
    // level k lying at k * rate / (2n).
    static double rateFromFrequencyColumn(double largestFrequency, int32_t n);

    // Reads the "aspc" compressed block of a spectrum file into `payload`, which is only filled when it
    // reads as a CSpectrumData record: a damaged payload would otherwise travel in presets.
    [[nodiscard]] static CErrorTrace* readSpectrumFile(const CString& fileName, CByteBuffer& payload);
    // Writes one "aspc" compressed block holding `data`, through a temporary file beside the target that
    // replaces it only once complete, so a failed write keeps the old file.
    [[nodiscard]] static CErrorTrace* writeSpectrumFile(const CString& fileName, CSpectrumData& data);
};

}  // namespace qel
