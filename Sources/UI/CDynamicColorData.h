// CDynamicColorData: the record behind one dynamic colour: the parameters its shade tables were last built
// for, one CColor per gradient step and an optional hover colour. The palette owns every record (keyed by
// colour name) and keeps them all in its per-user cache in the byte form below, so an editor that opens
// with unchanged colours reuses the stored tables instead of rebuilding them.
//
// Stored form (little-endian, no padding): f64 brightness, contrast, hoverBrightness, opacity; i32 tone,
// tone2, tone3, step count n; n colours (CColor, 776 bytes each); u8 hover flag; the hover colour when the
// flag is not 0. 49 + 776n bytes without a hover colour, 825 + 776n with one.
//
// A plain record of the palette's thread (the UI thread). A rebuild costs one shade table (256 Lab
// conversions) per step and one for the hover colour.
#pragma once
#include <cstdint>

#include "Core/CArray.h"
#include "Other/CColor.h"

namespace qel {

class CInputStream;
class COutputStream;
struct CErrorTrace;

class CDynamicColorData {
public:
    CDynamicColorData(int32_t stepCount, bool hoverable);
    ~CDynamicColorData();
    CDynamicColorData(const CDynamicColorData&) = delete;
    CDynamicColorData& operator=(const CDynamicColorData&) = delete;

    // Grows with empty slots or frees the colours of the removed slots, last first.
    void setColorCount(int32_t n);
    // Rebuilds the tables from new parameters; false (nothing touched) when all seven are unchanged.
    bool update(int32_t newTone, int32_t newTone2, int32_t newTone3, double newBrightness, double newContrast,
                double newOpacity, double newHoverBrightness);

    // Reads into this record; a failure keeps what was read so far. A negative step count is a damaged
    // record and fails without touching the steps.
    [[nodiscard]] CErrorTrace* read(CInputStream& stream);
    // Every step colour must hold a table.
    [[nodiscard]] CErrorTrace* write(COutputStream& stream) const;

    // The step colour (null outside the steps).
    CColor* getStep(int32_t index) const { return index >= 0 && index < stepCount ? steps[index] : nullptr; }
    // Stored size of this record.
    int64_t getStoredSize() const { return 49 + int64_t{CColor::kStoredSize} * stepCount + (hoverColor ? 776 : 0); }

    double brightness = -1.0;
    double contrast = -1.0;
    double hoverBrightness = 0.0;
    double opacity = -1.0;
    int32_t tone = -1;
    int32_t tone2 = -1;
    int32_t tone3 = -1;
    CPtrArray<CColor> steps;
    int32_t stepCount = 0;
    CColor* hoverColor = nullptr;
};

// The three channels of a tone 0xRRGGBB; -1 (no tone) gives white.
void splitTone(int32_t tone, int32_t rgb[3]);

}  // namespace qel
