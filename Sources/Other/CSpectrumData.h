// CSpectrumData: the storable form of one magnitude spectrum (data set tag "aspc"). The levels are kept as
// 12-bit decibel codes between a minimum and a maximum level (code 0 and code 4095), two codes in three
// bytes, together with the analysis settings that produced them and two texts (the source's group name and
// its channel names). setSpectrum always codes on -300 ... +20 dB; older records without the range read
// with -180 ... +20 dB. A record of an unknown version reads as the default spectrum (1025 levels at the
// minimum), which is no failure.
//
// Stream form (little-endian): u32 version 1, f64 sample rate, int32 block size, int32 accumulation mode,
// f64 time span, string "`" + title, string name, int32 level count N, floor(3N/2) + N mod 2 packed bytes,
// int32 window function, f64 minimum, f64 maximum. One thread uses a record.
#pragma once
#include <cstdint>

#include "Core/CByteBuffer.h"
#include "Core/CString.h"
#include "Other/CDataSet.h"

namespace qel {

class CSpectrumData : public CDataSet {
public:
    // The settings of the analysis a spectrum came from.
    struct CAnalysis {
        double sampleRate = 0.0;
        int32_t blockSize = 0;          // transform length in samples
        int32_t accumulationMode = 0;   // 1 maximum over blocks, 2 mean
        int32_t windowFunction = 0;     // window id
        double timeSpan = 0.0;          // seconds of signal covered
    };
    static constexpr int32_t kMaxCode = 4095;
    // Level counts beyond this are refused when reading (no analysis produces them).
    static constexpr int32_t kMaxLevelCount = 1 << 22;

    CSpectrumData() = default;
    ~CSpectrumData() override = default;

    uint32_t getTypeID() const override;
    [[nodiscard]] CErrorTrace* read(CInputStream& stream) override;
    [[nodiscard]] CErrorTrace* write(COutputStream& stream) override;

    // Fills the record from n levels, linear amplitudes (levelsAreLinear) or dB, coded on -300 ... +20 dB.
    void setSpectrum(const CAnalysis& analysis, const double* levels, int32_t n, const CString& title,
                     const CString& name, bool levelsAreLinear);
    // The settings, the texts, and the levels as linear amplitudes into `levels` (room for getLevelCount()).
    void getSpectrum(CAnalysis& analysis, double* levels, CString& title, CString& name) const;

    int32_t getLevelCount() const { return levelCount; }
    int32_t getCode(int32_t i) const;
    double getMinLevel() const { return minLevel; }
    double getMaxLevel() const { return maxLevel; }
    const CByteBuffer& getPacked() const { return packed; }
    static int32_t packedSize(int32_t n) { return int32_t(int64_t(n) * 3 / 2 + n % 2); }

private:
    void setRange(double minimum, double maximum);
    int32_t codeOf(double dB) const;
    void setCode(int32_t i, int32_t code);
    void setDefault();

    CAnalysis analysis;
    CString title, name;
    double minLevel = -300.0, maxLevel = 20.0;
    CByteBuffer packed;
    int32_t levelCount = 0;
    double codeScale = kMaxCode / 320.0, codeStep = 320.0 / kMaxCode;
};

}  // namespace qel
