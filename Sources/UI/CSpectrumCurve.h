// CSpectrumCurve: turns the magnitude spectra of one or more channels into the polyline a spectrum view
// draws. It merges the flagged channel spectra (the first one's level count and exact rate; maximum or
// mean), converts to dB, optionally smooths over a fraction of an octave on a logarithmic grid, resamples at
// one point per pixel column between a low and a high frequency (interpolating while a column is narrower
// than a source value, taking the peak of its span from then on), tilts by a slope around 1 kHz with a
// level correction for the block size, maps dB to pixel rows and finally shifts the curve (peak to the top,
// mean to the middle, plus a gain shift).
//
// Level k of a spectrum with N levels at rate R stands for k * R / (2N). The view owns its curves, sets
// the settings and calls update whenever data, settings or geometry change; the curve draws nothing.
// Arrays keep their capacity, so a steady display allocates nothing. One thread uses a curve.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "Audio/CAudioVizData.h"

namespace qel {

class CSpectrumCurve {
public:
    struct CPoint {
        double x, y;
    };
    static constexpr int32_t kSmoothingRows = 15;
    static constexpr int32_t kMaxGridSize = 1 << 16;

    CSpectrumCurve() = default;
    CSpectrumCurve(const CSpectrumCurve&) = delete;
    CSpectrumCurve& operator=(const CSpectrumCurve&) = delete;

    // Recomputes the display points (0 to pointCount of them) from the channel spectra and the settings.
    void update();
    // Grows the channel spectra with empty records or destroys the surplus from the end; the has-data flags
    // follow.
    void setChannelCount(int32_t n);
    // Sizes the display point array, keeping the points below n.
    void setPointCount(int32_t n);

    // The smoothing table row (width in octaves, upper-side stretch) of index 1 .. 15.
    static void smoothingRow(int32_t index, double& width, double& stretch);
    // Slope-limited cubic Hermite interpolation of s[0 .. count-1] at position p >= 0.
    static double interpolate(const double* s, int32_t count, double p);
    // Points of the smoothing grid of the last update (0 without smoothing).
    int32_t getGridSize() const { return smoothingIndex > 0 ? int32_t(grid.size()) : 0; }

    std::vector<std::unique_ptr<CAudioVizDataSpectrum>> channelSpectra;
    std::vector<uint8_t> hasData;   // 1 when the slot takes part in the merge
    std::vector<CPoint> points;     // the result

    double slope = 0.0;             // dB per octave around 1000 Hz
    int32_t smoothingIndex = 0;     // 0 none, 1 .. 15 a smoothing row (more is taken as 15)
    int32_t offsetMode = 0;         // 0 none, 1 peak to the top edge, 2 mean to the middle
    bool alignTo0dB = false;        // +3.01 dB instead of the block-size correction
    double lowFrequency = 20.0, highFrequency = 20000.0;
    int32_t pointCount = 0;         // points wanted, one per pixel column
    double dBMinimum = -100.0, dBMaximum = 0.0;
    double gainShift = 0.0;         // dB, added after the offset mode
    double xOrigin = 0.0;           // x of point 0; point i lies at xOrigin + i
    double yTop = 0.0, yBottom = 0.0;  // rows of dBMaximum and dBMinimum

    // Merge results: rate and level count of the merged spectrum, its levels in dB, and the linear ones.
    double mergeSampleRate = 0.0;
    int32_t mergeLevelCount = 0;
    std::unique_ptr<CAudioVizDataSpectrum> merged;
    std::vector<double> linearLevels;

private:
    void mergeChannels();
    void buildTilt(double ratio, int32_t blockSize);
    void buildGrid(double width, double stretch, double& gridRatio);
    double wideEstimate(double start, double end) const;
    double narrowEstimate(double start, double end) const;
    void applyOffset(double k);

    std::vector<double> grid;
    std::vector<double> tilt;
    struct CTiltKeys {
        double slope = 0.0, low = 0.0, high = 0.0;
        int32_t blockSize = -1, pointCount = -1;
        bool align = false;
        bool operator==(const CTiltKeys&) const = default;
    } tiltKeys;
};

}  // namespace qel
