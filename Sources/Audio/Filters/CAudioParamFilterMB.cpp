#include "Audio/Filters/CAudioParamFilterMB.h"

#include <algorithm>

#include "Audio/CAudioParamInfo.h"
#include "Audio/Filters/CMultibandLayout.h"

namespace qel {

namespace {

// Into the destination's range (either order of minimum and maximum); unchanged without an info.
double clampToDestination(const CAudioParamFilterSlot& slot, double v) {
    if (slot.info == nullptr || slot.info->minValues.count() < 1 || slot.info->maxValues.count() < 1) return v;
    double lo = slot.info->getMin(0), hi = slot.info->getMax(0);
    if (lo > hi) {
        const double t = lo;
        lo = hi;
        hi = t;
    }
    return v < lo ? lo : v > hi ? hi : v;
}

}  // namespace

CErrorTrace* CAudioParamFilterMBDef::init() {
    if (CErrorTrace* error = CAudioParamFilterDef::init()) return error;
    isIso = getAttrBool("is-iso");
    return nullptr;
}

CAudioParamFilter* CAudioParamFilterMBDef::createFilter() {
    auto* filter = new CAudioParamFilterMB();
    filter->isIso = isIso;
    return filter;
}

void CAudioParamFilterMB::processChange(CAudioParamFilterSlot* src, CAudioParamFilterSlot* dst,
                                        const CAudioParamChange& change, CAudioParamChangeContext& context) {
    const int32_t k = change.group == kParamLayoutGroup ? 0 : change.group;
    CMultibandLayoutInput in;
    in.isIso = isIso;
    in.bandCount = src[0].readGroupValue(k);
    in.lowFreq = sourceCount > 1 ? src[1].readGroupValue(k) : 20.0;
    in.highFreq = sourceCount > 2 ? src[2].readGroupValue(k) : 20000.0;
    in.widthMode = sourceCount > 3 ? src[3].readGroupValue(k) : 0.0;
    if (destinationCount > 1 && dst[1].info != nullptr && dst[1].info->minValues.count() > 0 &&
        dst[1].info->maxValues.count() > 0)
        in.minWidth = std::min(dst[1].info->getMin(0), dst[1].info->getMax(0));
    CMultibandLayout layout;
    computeMultibandLayout(in, layout);

    CAudioParamChange incoming = change;
    incoming.first = 0;
    incoming.isReplacing = true;
    const int32_t n = destinationCount < 4 ? destinationCount : 4;
    for (int32_t d = 0; d < n; ++d) {
        CDoubleArray out;
        if (d == 0)
            for (int32_t i = 0; i < layout.bands.count(); ++i) out.add(layout.bands[i]);
        else
            out.add(d == 1 ? layout.width : d == 2 ? layout.gain : double(layout.bands.count()));
        for (int32_t i = 0; i < out.count(); ++i) out[i] = clampToDestination(dst[d], out[i]);
        CAudioParamChange c = destinationChange(dst[d], incoming, out.count(), out.items());
        // Destinations hold one plain number per element.
        if (c.elementSize != 1 || c.dataType != kParamDataFloat) continue;
        dst[d].param->setValues(c, dst[d].lock, context);
    }
}

}  // namespace qel
