// The diffusor modules of a product main root ("plugin.modMain"), by channel code: the first stage of lane
// 0 of each stack. Shared by the chain and wrapper tests and the chain benchmark (no test framework here).
#pragma once
#include <map>

#include "Audio/Processes/CAudioProcess.h"
#include "Audio/Processes/CAudioProcessStack.h"
#include "Audio/Processes/CModDiffusor.h"

namespace qel::testing {

inline std::map<int, CModDiffusorModule*> findDiffusors(CAudioProcess* container)
{
    std::map<int, CModDiffusorModule*> found;
    for (int32_t i = 0; i < container->runCount(); ++i) {
        auto* stack = dynamic_cast<CAudioProcessStack*>(container->runAt(i));
        if (!stack || !stack->lane(0) || stack->runCount() == 0)
            continue;
        auto* copy = dynamic_cast<CAudioProcess*>(stack->runAt(0));
        for (int32_t k = 0; copy && k < copy->runCount(); ++k) {
            auto* terminal = dynamic_cast<CModDiffusor*>(copy->runAt(k));
            for (int32_t s = 0; terminal && s < terminal->slotCount(); ++s)
                if (auto* m = dynamic_cast<CModDiffusorModule*>(terminal->slotAt(s)->module))
                    found[m->channelKey] = m;
        }
    }
    return found;
}

}  // namespace qel::testing
