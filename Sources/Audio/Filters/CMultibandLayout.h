// The band layout of the spatial processor: from a band count (or, in the octave-anchored layout, an octave
// step index), a frequency range and a bandwidth choice it computes the centre frequency of every band, the
// width of the band filters in octaves and a gain that compensates their overlap. The width and gain come
// from fitted curves over the ratio r between adjacent bands, one pair of curves per bandwidth choice.
//
// Threads: a pure function; any thread. Costs: O(bands) with one growable array of doubles (eight inline).
#pragma once
#include <cstdint>

#include "Core/CArray.h"

namespace qel {

// Bandwidth choices, in the order of their state names "Wide;Average;Narrow;Minimal".
enum EMultibandWidthMode : int32_t {
    kMBWidthWide = 0,
    kMBWidthAverage = 1,
    kMBWidthNarrow = 2,
    kMBWidthMinimal = 3,
};

// No layout holds more bands than this; a band count or range asking for more is cut here (the product's
// band count stops at 64).
inline constexpr int32_t kMaxMultibandBands = 1024;

// The largest ratio between adjacent bands that the Wide curves are evaluated at; wider spacings extend
// them (see computeMultibandWidthGain).
inline constexpr double kMBWideFitLimit = 6.0;

struct CMultibandLayoutInput {
    bool isIso = false;       // octave-anchored layout around 1000 Hz
    double bandCount = 16.0;  // normal layout: rounded half away from zero; iso layout: octave step index 0..7
    double lowFreq = 20.0;
    double highFreq = 20000.0;
    double widthMode = 0.0;   // rounded; anything other than 1..3 is Wide
    // The narrowest width the band filters take (0: any). A narrower fitted width (very densely packed bands)
    // is raised to it and the gain lowered by the square root of the ratio of the two widths: the bands then
    // overlap more, and their summed power keeps the level the fit gives them.
    double minWidth = 0.0;
};

struct CMultibandLayout {
    CDoubleArray bands;  // centre frequencies, ascending
    double ratio = 1.0;  // between adjacent bands
    double width = 1.0;  // band filter width, octaves
    double gain = 1.0;   // compensation gain, linear factor
};

// Fills `out` (its band list is cleared first).
void computeMultibandLayout(const CMultibandLayoutInput& in, CMultibandLayout& out);

// The width and gain curves alone; used by computeMultibandLayout when there are two bands or more. Wide
// above kMBWideFitLimit: the gain at the limit, the width at the limit scaled by ln(ratio) / ln(limit).
void computeMultibandWidthGain(double ratio, int32_t mode, double& width, double& gain);

// Octaves between adjacent bands of the iso layout for a step index (indices outside 0..7 are clamped).
double multibandIsoOctaves(int32_t stepIndex);

}  // namespace qel
