#include "Audio/Processes/CAudioModule.h"

#include "Audio/CAudioEnv.h"
#include "Audio/Processes/CAudioProcessBase.h"
#include "Audio/Processes/CAudioProcessContext.h"
#include "Audio/Processes/CAudioProcessTerminal.h"

namespace qel {

double CAudioModule::readParam(const CAudioParamStorage* storage, double fallback) const {
    return readParamValue(storage, group, element, fallback);
}

bool CAudioModule::warmsBuffers() const {
    const CAudioProcessContext* context = owner != nullptr ? owner->context : nullptr;
    return context != nullptr && context->env != nullptr && context->env->isWarmingBuffers;
}

}  // namespace qel
