// CRulerScale: the layout record of one ruler. The owner writes the range (minimum, maximum, is log, power),
// the geometry along the ruled axis (start holds the maximum, end the minimum) and the label options, then
// calls CRulerArea::buildLabels, which fills the ticks by level (0 finest, 1 middle, 2 coarse, 3 ends and
// the zero line) and the labels. Views drawn against a ruler map values with CRulerArea::valueToPosition.
//
// "ruler-stepping" is parsed by parseRulerStepping: blank-separated entries of two or three '/'-separated
// steps (fine/middle/coarse; a/b means a/a/b), each number optionally a percentage of the range.
//
// Threads: UI thread only.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "Core/CString.h"

namespace qel {

class CUIParam;
class CValueList;

struct CRulerTick {
    double position = 0.0;  // absolute axis coordinate
    uint8_t isFine = 0;     // ticks of the finest step never carry labels
};

struct CRulerLabel {
    double position = 0.0;
    CString text;
};

struct CRulerStepping {
    std::array<uint8_t, 3> isPercent{};  // fine, middle, coarse
    std::array<double, 3> steps{};        // a percentage's step is recomputed from the range at each layout
    std::array<double, 3> fractions{};    // the written percentage x 0.01
};

struct CRulerScale {
    static constexpr int32_t kLevelCount = 4;

    double start = 0.0;
    double end = 0.0;
    std::array<std::vector<CRulerTick>, kLevelCount> ticks;
    bool isHideOverlappingLabels = true;
    bool isLabelsLinear = false;
    bool isLog = false;
    bool isWaveform = false;
    CString labelFormat;
    double labelSize = 0.0;
    std::vector<CRulerLabel> labels;
    int32_t lineCount = 0;
    CUIParam* lineCountParam = nullptr;
    CUIParam* scaleParam = nullptr;
    std::vector<CRulerStepping> steppings;
    double labelSpacing = 0.0;
    double power = 1.0;
    CValueList* titles = nullptr;
    double minimum = 0.0;
    double maximum = 1.0;
    double visibleLow = 0.0;
    double visibleHigh = 0.0;
    double scaleFactor = 1.0;
    double base = 0.0;
    std::vector<double> labelValues;
    double span = 0.0;
};

// Fills `out` from a "ruler-stepping" text; false (and no entries) when an entry has one number or more than
// three. Numbers that do not parse count as 0; a negative step is taken by its magnitude.
bool parseRulerStepping(const CString& text, std::vector<CRulerStepping>& out);

}  // namespace qel
