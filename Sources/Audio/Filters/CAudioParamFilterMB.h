// The multiband layout filter ("audio:param-filter-mb"): from up to four sources (band count or octave step,
// lower frequency, upper frequency, bandwidth choice) it lays out the bands (CMultibandLayout.h) and writes
// up to four destinations: the band centre frequencies, the band filter width, the compensation gain and
// the number of bands. Every written value is held within its destination's range, so a layout whose curves
// leave the declared range (a very wide ratio) still gives values the parameter accepts.
//
// Threads and costs: those of every parameter filter (CAudioParamFilter.h); a run recomputes the whole
// layout, O(bands).
#pragma once
#include "Audio/Filters/CAudioParamFilter.h"

namespace qel {

class CAudioParamFilterMB : public CAudioParamFilter {
public:
    ~CAudioParamFilterMB() override { detach(); }
    int32_t requiredSrcCount() const override { return 1; }
    int32_t requiredDstCount() const override { return 1; }
    void processChange(CAudioParamFilterSlot* src, CAudioParamFilterSlot* dst, const CAudioParamChange& change,
                       CAudioParamChangeContext& context) override;

    // Set by the definition: "is-iso".
    bool isIso = false;
};

class CAudioParamFilterMBDef : public CAudioParamFilterDef {
public:
    ~CAudioParamFilterMBDef() override = default;
    // The base's names, then "is-iso" (false when absent), read once: the definition never changes after.
    [[nodiscard]] CErrorTrace* init() override;
    CAudioParamFilter* createFilter() override;

    bool isIso = false;
};

}  // namespace qel
