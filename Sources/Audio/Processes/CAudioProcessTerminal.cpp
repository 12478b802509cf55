// The terminal: parameter slots, placement of module instances, updates and crossfades. The per-block work
// (running, crossfade mix, hand-over of outputs) is in CAudioProcessTerminalRun.cpp.
#include "Audio/Processes/CAudioProcessTerminal.h"

#include <algorithm>
#include <cmath>

#include "Audio/CAudioParamAllocDefs.h"
#include "Audio/Processes/CAudioProcessDefBase.h"
#include "DSP/CAudioBufferPool.h"

namespace qel {

namespace {

constexpr double kMinCrossfadeTime = 0.0001;

}  // namespace

CAudioProcessTerminalBase::CModuleSlot::~CModuleSlot() {
    delete module;
    delete previous;
}

CAudioProcessTerminalBase::~CAudioProcessTerminalBase() {
    for (int32_t i = moduleSlotCount - 1; i >= 0; --i) {
        CModuleSlot* slot = moduleSlots[i];
        for (CAudioModule* m : {slot->module, slot->previous})
            if (m != nullptr)
                for (int32_t c = 0; c < m->channelCount; ++c)
                    if (m->channels[c].buffer != nullptr) CAudioBufferPool::releaseBuffer(m->channels[c].buffer);
        delete slot;
    }
    moduleSlotCount = 0;
    for (int32_t i = spareModuleCount - 1; i >= 0; --i) delete spareModules[i];
    spareModuleCount = 0;
}

CErrorTrace* CAudioProcessTerminalBase::init() {
    maxParamIndex = -1;
    paramSlotCount = 0;
    if (definition != nullptr) {
        // The slots are bound through their addresses: size the array once before binding.
        paramSlots.setCapacity(std::max(definition->allocations.count(), 1));
        for (auto& node : definition->allocations) {
            CAudioParamAllocDef* allocation = node.value;
            CParamSlot& slot = paramSlots.addNew(paramSlotCount);
            slot = CParamSlot{node.key, 0, allocation->isSmoothUpdate, allocation->useAllGroups, emptyParamStorage()};
            maxParamIndex = std::max(maxParamIndex, node.key);
            bindParam(allocation, &slot.storage, &slot.changedMask);
        }
        crossfadeTime = std::max(definition->getAttrDouble("xfade-length"), kMinCrossfadeTime);
    }
    runModuleCount = 0;
    runModules.add(runModuleCount, nullptr);
    runModuleCount = 0;
    needsRunListRebuild = false;
    return nullptr;
}

const CAudioParamStorage* CAudioProcessTerminalBase::regModuleParam(int32_t index) {
    for (int32_t i = 0; i < paramSlotCount; ++i)
        if (paramSlots[i].index == index) return paramSlots[i].storage;
    writeLogLinef("regModuleParam error %i", index);
    return emptyParamStorage();
}

void CAudioProcessTerminalBase::findPortChannels(CAudioChannelEntry*** result, CAudioChannelEntry** const* channels,
                                                 int32_t count, int32_t portKey) {
    CAudioProcessPort* port = findPort(portKey);
    for (int32_t i = 0; i < count; ++i) {
        result[i] = nullptr;
        const CAudioChannelEntry* entry = port != nullptr && channels[i] != nullptr ? *channels[i] : nullptr;
        if (entry == nullptr) continue;
        int32_t match = -1;
        for (int32_t j = 0; j < port->channelCount && match < 0; ++j)
            if (port->channels[j].code == entry->code && port->channels[j].attribute == entry->attribute) match = j;
        if (match < 0 && count == 1)
            for (int32_t j = 0; j < port->channelCount; ++j)
                if (port->channels[j].attribute == entry->attribute) match = j;
        if (match >= 0) result[i] = &port->channelSlots[match];
    }
}

// --- Instances ------------------------------------------------------------------------------------------------

CAudioModule* CAudioProcessTerminalBase::acquireModule(CModuleSlot* slot) {
    (void)slot;
    if (spareModuleCount > 0) return spareModules[--spareModuleCount];
    return newModule();
}

CAudioModule* CAudioProcessTerminalBase::newModule() {
    CAudioModule* module = createModule();
    module->owner = this;
    module->bufferPoolSet = bufferPoolSet;
    module->bufferPool = bufferPool;
    module->element = element;
    module->changedFlagCount = maxParamIndex + 1;
    module->changedFlags.setCapacity(std::max(module->changedFlagCount, 1));
    for (int32_t k = 0; k < module->changedFlagCount; ++k) module->changedFlags[k] = nullptr;
    module->registerParams();
    for (int32_t k = 0; k < module->changedFlagCount; ++k)
        if (module->changedFlags[k] == nullptr) module->changedFlags[k] = &module->unclaimedFlag;
    return module;
}

bool CAudioProcessTerminalBase::canCrossfade() const {
    if (definition == nullptr) return false;
    if (definition->isSmoothUpdate) return true;
    for (int32_t p = 0; p < paramSlotCount; ++p)
        if (paramSlots[p].isSmoothUpdate) return true;
    return false;
}

void CAudioProcessTerminalBase::reserveForCrossfades() {
    if (!canCrossfade()) return;
    // Every slot may fade at once, each from one instance to one more: a spare for each, and room in the lists
    // and timers for all of them, so that no crossfade takes anything from the allocator.
    int32_t fadingOut = 0;
    for (int32_t s = 0; s < moduleSlotCount; ++s)
        if (moduleSlots[s]->previous != nullptr) ++fadingOut;
    while (spareModuleCount + fadingOut < moduleSlotCount) {
        CAudioModule* spare = newModule();
        spareModules.add(spareModuleCount, spare);
    }
    // Every instance the terminal owns may come to wait among the spares.
    spareModules.growToHold(moduleSlotCount + fadingOut + spareModuleCount);
    fadingSlots.growToHold(moduleSlotCount);
    runModules.growToHold(2 * moduleSlotCount + 1);
}

void CAudioProcessTerminalBase::moveToSpares(CAudioModule* module) {
    if (module == nullptr) return;
    module->isDirty = false;
    module->isFullUpdate = false;
    spareModules.add(spareModuleCount, module);
}

void CAudioProcessTerminalBase::fullUpdate(CAudioModule* module) {
    for (int32_t k = 0; k < module->changedFlagCount; ++k) *module->changedFlags[k] = true;
    module->isFullUpdate = true;
    module->isDirty = true;
    module->update();
    module->isFullUpdate = false;
    module->isDirty = false;
    for (int32_t k = 0; k < module->changedFlagCount; ++k) *module->changedFlags[k] = false;
}

void CAudioProcessTerminalBase::removeSlotAt(int32_t index) {
    CModuleSlot* slot = moduleSlots[index];
    moveToSpares(slot->module);
    slot->module = nullptr;
    delete slot->previous;
    slot->previous = nullptr;
    int32_t kept = 0;
    for (int32_t i = 0; i < fadingSlotCount; ++i)
        if (fadingSlots[i] != slot) fadingSlots[kept++] = fadingSlots[i];
    fadingSlotCount = kept;
    delete slot;
    for (int32_t k = index + 1; k < moduleSlotCount; ++k) moduleSlots[k - 1] = moduleSlots[k];
    --moduleSlotCount;
    needsRunListRebuild = true;
}

void CAudioProcessTerminalBase::placeModules() {
    CAudioProcessPort* port = mainPort;
    CAudioModule* fresh[kMaxPortChannels + 1];
    int32_t freshCount = 0;
    if (definition != nullptr && definition->isTerminalWhole) {
        if (moduleSlotCount == 0) {
            auto* slot = new CModuleSlot();
            moduleSlots.add(moduleSlotCount, slot);
            slot->module = acquireModule(slot);
            slot->module->group = group;
            slot->module->channelKey = -1;
            needsRunListRebuild = true;
            fresh[freshCount++] = slot->module;
        }
        CAudioModule* module = moduleSlots[0]->module;
        module->inputCount = port->channelCount;
        for (int32_t i = 0; i < port->channelCount; ++i) module->inputs[i] = &port->channelSlots[i];
    } else {
        auto positionOf = [port](int32_t code) {
            for (int32_t i = 0; i < port->channelCount; ++i)
                if (port->channels[i].code == code) return i;
            return -1;
        };
        for (int32_t s = moduleSlotCount - 1; s >= 0; --s) {
            const int32_t position = positionOf(moduleSlots[s]->module->channelKey);
            if (position < 0)
                removeSlotAt(s);
            else
                moduleSlots[s]->module->group = port->channels[position].attribute;
        }
        for (int32_t i = 0; i < port->channelCount; ++i) {
            const int32_t code = port->channels[i].code;
            bool present = false;
            for (int32_t s = 0; s < moduleSlotCount && !present; ++s) present = moduleSlots[s]->module->channelKey == code;
            if (present) continue;
            auto* slot = new CModuleSlot();
            moduleSlots.add(moduleSlotCount, slot);
            slot->module = acquireModule(slot);
            slot->module->group = port->channels[i].attribute;
            slot->module->channelKey = code;
            needsRunListRebuild = true;
            fresh[freshCount++] = slot->module;
        }
        for (int32_t s = 0; s < moduleSlotCount; ++s) {
            CAudioModule* module = moduleSlots[s]->module;
            module->inputCount = 1;
            module->inputs[0] = &port->channelSlots[positionOf(module->channelKey)];
        }
    }
    for (int32_t s = 0; s < moduleSlotCount; ++s) {
        CAudioModule* module = moduleSlots[s]->module;
        module->sampleRate = sampleRate;
        module->latency = maxLatency;
        module->channelCount = module->inputCount;
        for (int32_t c = 0; c < module->channelCount; ++c) {
            const CAudioChannelEntry& layout = port->channels[module->inputs[c] - port->channelSlots];
            module->channels[c].code = layout.code;
            module->channels[c].attribute = layout.attribute;
            module->channels[c].latency = maxLatency;
        }
    }
    for (int32_t i = 0; i < freshCount; ++i) fresh[i]->setup();
}

// --- Updates and crossfades -----------------------------------------------------------------------------------

void CAudioProcessTerminalBase::finishCrossfade(CModuleSlot* slot) {
    slot->isFading = false;
    slot->fadeOscCount = 0;
    moveToSpares(slot->previous);
    slot->previous = nullptr;
    needsRunListRebuild = true;
}

void CAudioProcessTerminalBase::copyPlacement(CAudioModule* to, const CAudioModule* from) {
    to->group = from->group;
    to->channelKey = from->channelKey;
    to->sampleRate = from->sampleRate;
    to->latency = from->latency;
    to->inputCount = from->inputCount;
    to->channelCount = from->inputCount;
    for (int32_t c = 0; c < from->inputCount; ++c) {
        to->inputs[c] = from->inputs[c];
        const CAudioChannelEntry* input = *from->inputs[c];
        to->channels[c].code = input != nullptr ? input->code : from->channels[c].code;
        to->channels[c].attribute = input != nullptr ? input->attribute : from->channels[c].attribute;
        to->channels[c].latency = from->latency;
        to->channels[c].buffer = nullptr;
    }
}

bool CAudioProcessTerminalBase::startCrossfade(CModuleSlot* slot) {
    if (slot->previous != nullptr) {
        moveToSpares(slot->previous);
        slot->previous = nullptr;
    }
    CAudioModule* old = slot->module;
    CAudioModule* next = acquireModule(slot);
    slot->previous = old;
    slot->module = next;
    needsOutputTable = true;
    needsRunListRebuild = true;
    copyPlacement(next, old);
    next->setup();
    fullUpdate(next);
    bool sameLayout = next->channelCount == old->channelCount;
    for (int32_t c = 0; c < next->channelCount && sameLayout; ++c)
        sameLayout = next->channels[c].code == old->channels[c].code &&
                     next->channels[c].attribute == old->channels[c].attribute;
    for (int32_t c = 0; c < next->channelCount && c < old->channelCount; ++c)
        if (next->channels[c].latency != old->channels[c].latency) needsLayoutPublish = true;
    // A different layout cannot be crossfaded, and a fade of no samples is a switch.
    if (!sameLayout || fadeLength <= 0) {
        moveToSpares(old);
        slot->previous = nullptr;
        slot->isFading = false;
        slot->fadeOscCount = 0;
        return false;
    }
    slot->isFading = true;
    slot->isFadeDone = false;
    slot->isChangePending = false;
    const double w = M_PI / fadeLength;
    slot->fadeOscCount = next->channelCount;
    for (int32_t c = 0; c < next->channelCount; ++c)
        slot->fadeOsc[c] = CFadeOsc{0.5, 0.5 * std::cos(w), 2.0 * std::cos(w)};
    int32_t largest = 0;
    for (int32_t c = 0; c < next->channelCount; ++c) largest = std::max(largest, next->channels[c].latency);
    slot->delayLeft = std::max(0, largest - maxLatency);
    slot->fadeLeft = fadeLength;
    // The mix raises isFadeDone, and the update step, after the crossfade's last sample (mixCrossfade).
    return true;
}

void CAudioProcessTerminalBase::update() {
    if (layoutChanged) {
        for (int32_t i = 0; i < fadingSlotCount; ++i) finishCrossfade(fadingSlots[i]);
        fadingSlotCount = 0;
        placeModules();
        reserveForCrossfades();
        needsLayoutPublish = true;
        clearTimedFlags();
        updatePending = false;
        fadeLength = static_cast<int32_t>(std::round(sampleRate * crossfadeTime));
        for (int32_t s = 0; s < moduleSlotCount; ++s) fullUpdate(moduleSlots[s]->module);
    } else {
        bool anyChanged = false;
        bool smooth = definition != nullptr && definition->isSmoothUpdate;
        for (int32_t p = 0; p < paramSlotCount; ++p) {
            const CParamSlot& param = paramSlots[p];
            if (param.changedMask == 0) continue;
            anyChanged = true;
            smooth = smooth || param.isSmoothUpdate;
            const CAudioParamStorage* storage = param.storage;
            const bool perGroup = storage != nullptr && storage->isValid() && !storage->isSingleGroup &&
                                  storage->getGroupCount() > 0;
            for (int32_t s = 0; s < moduleSlotCount; ++s) {
                CAudioModule* module = moduleSlots[s]->module;
                const int32_t bit = perGroup ? module->group : 0;
                if (!param.useAllGroups && (bit < 0 || bit > 31 || ((param.changedMask >> bit) & 1u) == 0)) continue;
                if (param.index >= 0 && param.index < module->changedFlagCount) *module->changedFlags[param.index] = true;
                module->isDirty = true;
            }
        }
        if (anyChanged) {
            for (int32_t s = 0; s < moduleSlotCount; ++s) {
                CModuleSlot* slot = moduleSlots[s];
                CAudioModule* module = slot->module;
                if (!module->isDirty) continue;
                if (!smooth) {
                    module->update();
                    module->isFullUpdate = false;
                    module->isDirty = false;
                } else if (slot->isFading) {
                    slot->isChangePending = true;
                    module->isDirty = false;
                } else if (startCrossfade(slot)) {
                    fadingSlots.add(fadingSlotCount, slot);
                }
            }
            for (int32_t s = 0; s < moduleSlotCount; ++s) {
                CAudioModule* module = moduleSlots[s]->module;
                for (int32_t k = 0; k < module->changedFlagCount; ++k) *module->changedFlags[k] = false;
            }
        }
    }
    int32_t kept = 0;
    for (int32_t i = 0; i < fadingSlotCount; ++i) {
        CModuleSlot* slot = fadingSlots[i];
        bool keep = !slot->isFadeDone;
        if (slot->isFadeDone) {
            if (slot->isChangePending)
                keep = startCrossfade(slot);
            else
                finishCrossfade(slot);
        }
        if (keep) fadingSlots[kept++] = slot;
    }
    fadingSlotCount = kept;
    applyRebuilds();
}

void CAudioProcessTerminalBase::applyRebuilds() {
    if (needsLayoutPublish) {
        needsLayoutPublish = false;
        needsOutputTable = false;
        publishLayout();
    }
    if (needsOutputTable) {
        needsOutputTable = false;
        rebuildOutputTable();
    }
    if (needsRunListRebuild) {
        needsRunListRebuild = false;
        rebuildRunList();
    }
}

void CAudioProcessTerminalBase::reset() {
    CAudioProcessBase::reset();
    // The graph starts again from silence: running crossfades end here, and a change that waited for one
    // takes its place at once (the new instance alone, nothing to fade from).
    for (int32_t i = 0; i < fadingSlotCount; ++i) {
        CModuleSlot* slot = fadingSlots[i];
        if (slot->isChangePending && startCrossfade(slot)) {
            finishCrossfade(slot);
        } else if (slot->isFading) {
            finishCrossfade(slot);
        }
        slot->isChangePending = false;
    }
    fadingSlotCount = 0;
    clearTimedFlags();
    for (int32_t s = 0; s < moduleSlotCount; ++s) moduleSlots[s]->module->reset();
    applyRebuilds();
    // A change held back for a slower part of the graph (CAudioChangeBarrier.h) has not run yet: the update
    // step stays due, so that the change is made once that part has it, as it would have been without the
    // reset. Its parameters' change masks still say what changed.
}

}  // namespace qel
