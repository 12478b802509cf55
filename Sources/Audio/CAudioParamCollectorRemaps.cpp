// The counted remaps that processes enter for their lifetime.
#include <mutex>

#include "Audio/CAudioParamCollector.h"

namespace qel {

bool CAudioParamCollector::retainRemap(const CString& oldName, const CString& newName) {
    std::lock_guard<std::recursive_mutex> guard(mutex);
    if (!addRemap(oldName, newName)) return false;
    ++remapHolders.getOrAdd(oldName)->value;
    return true;
}

void CAudioParamCollector::releaseRemap(const CString& oldName) {
    std::lock_guard<std::recursive_mutex> guard(mutex);
    auto* holders = remapHolders.find(oldName);
    if (holders == nullptr) return;
    if (holders->value > 1) {
        --holders->value;
        return;
    }
    remapHolders.remove(holders);
    if (auto* remap = remaps.find(oldName)) remaps.remove(remap);
}

}  // namespace qel
