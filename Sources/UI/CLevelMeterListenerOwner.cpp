#include "UI/CLevelMeterListenerOwner.h"

#include <cmath>

#include "Core/CErrorTraceMacros.h"
#include "Core/CObject.h"
#include "UI/CLevelMeterListener.h"
#include "UI/CValueList.h"

namespace qel {

int32_t CLevelMeterListenerOwner::comboModeOf(const CString& word) {
    static const char* const kWords[] = {"sum", "max", "min", "avg", "rms"};
    for (int32_t i = 0; i < 5; ++i)
        if (word == kWords[i]) return i;
    return -1;
}

bool CLevelMeterListenerOwner::combine(int32_t mode, const double* values, int32_t n, double& out) {
    if (n <= 0) return false;
    double r = mode == kComboMax ? -1e15 : mode == kComboMin ? 1e15 : 0.0;
    for (int32_t i = 0; i < n; ++i) {
        const double x = values[i];
        switch (mode) {
            case kComboMax: r = std::max(r, x); break;
            case kComboMin: r = std::min(r, x); break;
            case kComboRms: r += x * x; break;
            default: r += x; break;
        }
    }
    if (mode == kComboAvg) r /= n;
    if (mode == kComboRms) r = std::sqrt(r / n);
    out = r;
    return true;
}

CErrorTrace* CLevelMeterListenerOwner::initOwner(CObject* object) {
    layoutChanged = true;
    const int32_t mode = comboModeOf(object->getAttrString("combo-mode"));
    if (mode < 0)
        return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, object->getFullName(),
                               CString("@qelstr_CLevelMeterBase_init_InvalidComboMode Invalid combo mode."));
    comboMode = mode;
    const int32_t peakMode = comboModeOf(object->getAttrString("combo-mode-peak"));
    if (peakMode < 0)
        return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, object->getFullName(),
                               CString("@qelstr_CLevelMeterBase_init_InvalidComboModePeak Invalid peak combo mode."));
    peakComboMode = peakMode;
    CValueList* channels = nullptr;
    CValueList* inLabels = nullptr;
    if (object->getAttrBool("use-channel-routing")) {
        if (CErrorTrace* error = object->findObjectByAttr(channels, CString("audio-channels-list"), false))
            return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, object->getFullName());
        if (CErrorTrace* error = object->findObjectByAttr(inLabels, CString("audio-in-channel-labels"), false))
            return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, object->getFullName());
    }
    for (int32_t i = 0; i < object->childCount; ++i) {
        auto* listener = dynamic_cast<CLevelMeterListener*>(object->children[i]);
        if (listener == nullptr) continue;
        const int32_t index = int32_t(listeners.size());
        listeners.push_back(listener);
        listener->attachToOwner(index, channels, inLabels);
    }
    return nullptr;
}

}  // namespace qel
