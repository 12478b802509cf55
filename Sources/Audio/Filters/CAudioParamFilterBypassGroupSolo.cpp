#include "Audio/Filters/CAudioParamFilterBypassGroupSolo.h"

namespace qel {

CAudioParamFilter* CAudioParamFilterBypassGroupSoloDef::createFilter() { return new CAudioParamFilterBypassGroupSolo(); }

void CAudioParamFilterBypassGroupSolo::processChange(CAudioParamFilterSlot* src, CAudioParamFilterSlot* dst,
                                                     const CAudioParamChange& change,
                                                     CAudioParamChangeContext& context) {
    double value = 1.0;
    const CAudioParamStorage& solo = *src[0].storage;
    if (solo.isValid()) {
        for (int32_t g = 0; g < solo.getGroupCount(); ++g) {
            if (solo.getElementCount(g) > 0 && solo.getGroupValues(g)[0] >= 0.5) {
                value = 0.0;
                break;
            }
        }
    }
    CAudioParamChange incoming = change;
    incoming.group = 0;
    incoming.first = 0;
    incoming.isReplacing = true;
    CAudioParamChange c = destinationChange(dst[0], incoming, 1, &value);
    dst[0].param->setValues(c, dst[0].lock, context);
}

}  // namespace qel
