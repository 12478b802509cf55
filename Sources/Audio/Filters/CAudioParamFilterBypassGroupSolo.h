// The bypass-group-solo filter ("audio:param-filter-bypass-group-solo"): turns the per-group solo switches
// of the routing parameters (its first source) into one bypass switch (its first destination): 1 while no
// group is soloed, 0 as soon as any group's solo is at least 0.5.
//
// Threads and costs: those of every parameter filter (CAudioParamFilter.h); one pass over the groups.
#pragma once
#include "Audio/Filters/CAudioParamFilter.h"

namespace qel {

class CAudioParamFilterBypassGroupSolo : public CAudioParamFilter {
public:
    ~CAudioParamFilterBypassGroupSolo() override { detach(); }
    int32_t requiredSrcCount() const override { return 1; }
    int32_t requiredDstCount() const override { return 1; }
    void processChange(CAudioParamFilterSlot* src, CAudioParamFilterSlot* dst, const CAudioParamChange& change,
                       CAudioParamChangeContext& context) override;
};

class CAudioParamFilterBypassGroupSoloDef : public CAudioParamFilterDef {
public:
    ~CAudioParamFilterBypassGroupSoloDef() override = default;
    CAudioParamFilter* createFilter() override;
};

}  // namespace qel
