#include "Audio/Processes/CAudioModule.h"

#include "Audio/Processes/CAudioProcessBase.h"

namespace qel {

double CAudioModule::readParam(const CAudioParamStorage* storage, double fallback) const {
    return readParamValue(storage, group, element, fallback);
}

}  // namespace qel
