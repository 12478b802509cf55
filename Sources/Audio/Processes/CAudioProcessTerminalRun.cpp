// The terminal's block: run the instances, mix running crossfades, hand the outputs on.
#include <algorithm>
#include <cmath>

#include "Audio/CAudioEnv.h"
#include "Audio/Processes/CAudioProcessContext.h"
#include "Audio/Processes/CAudioProcessTerminal.h"
#include "DSP/CAudioBufferPool.h"

namespace qel {

void CAudioProcessTerminalBase::process() {
    if (!mixInputs()) return;
    // While the wrapper warms the buffer pool, every slot crossfades: the pool then holds what the busiest
    // block takes. The reset that follows the warming ends these crossfades.
    if (context != nullptr && context->env != nullptr && context->env->isWarmingBuffers && canCrossfade()) {
        for (int32_t s = 0; s < moduleSlotCount; ++s) {
            CModuleSlot* slot = moduleSlots[s];
            if (!slot->isFading && startCrossfade(slot)) fadingSlots.add(fadingSlotCount, slot);
        }
        applyRebuilds();
    }
    for (int32_t i = 0; i < runModuleCount; ++i) {
        CAudioModule* module = runModules[i];
        module->blockLength = blockLength;
        module->process();
    }
    for (int32_t i = 0; i < fadingSlotCount; ++i) {
        mixCrossfade(fadingSlots[i], blockLength);
        markFadeEnd(fadingSlots[i]);
    }
    publishOutputs();
    releaseBuffers();
}

void CAudioProcessTerminalBase::mixCrossfade(CModuleSlot* slot, int32_t n) {
    CAudioModule* old = slot->previous;
    CAudioModule* next = slot->module;
    if (old == nullptr || n <= 0) return;
    // The crossfade's time runs with the samples, also where a channel has no buffer to mix.
    const int32_t waited = std::min(n, slot->delayLeft);
    const int32_t delayLeft = slot->delayLeft - waited;
    const int32_t fadeLeft = slot->fadeLeft - std::min(n - waited, slot->fadeLeft);
    for (int32_t c = 0; c < next->channelCount; ++c) {
        double* a = c < old->channelCount ? old->channels[c].buffer : nullptr;
        double* b = next->channels[c].buffer;
        if (a == nullptr || b == nullptr) continue;
        double* out = bufferPool->acquireBuffer(static_cast<int64_t>(n) * 8);
        CFadeOsc osc = slot->fadeOsc[c];
        int32_t s = 0;
        int32_t waiting = slot->delayLeft;
        int32_t fading = slot->fadeLeft;
        for (; s < n && waiting > 0; ++s, --waiting) out[s] = a[s];
        for (; s < n && fading > 0; ++s, --fading) {
            out[s] = (0.5 + osc.y) * a[s] + (0.5 - osc.y) * b[s];
            const double y = osc.coefficient * osc.y - osc.previous;
            osc.previous = osc.y;
            osc.y = y;
        }
        for (; s < n; ++s) out[s] = b[s];
        slot->fadeOsc[c] = osc;
        CAudioBufferPool::releaseBuffer(a);
        old->channels[c].buffer = nullptr;
        CAudioBufferPool::releaseBuffer(b);
        next->channels[c].buffer = out;
    }
    // Outputs of the old instance that had no partner in the new one.
    for (int32_t c = 0; c < old->channelCount; ++c) {
        if (old->channels[c].buffer == nullptr) continue;
        CAudioBufferPool::releaseBuffer(old->channels[c].buffer);
        old->channels[c].buffer = nullptr;
    }
    slot->delayLeft = delayLeft;
    slot->fadeLeft = fadeLeft;
}

void CAudioProcessTerminalBase::markFadeEnd(CModuleSlot* slot) {
    if (!slot->isFading || slot->isFadeDone) return;
    const int32_t left = slot->delayLeft + slot->fadeLeft;
    if (left <= 0) {
        // Its last sample has played: the next update step ends it, or starts the change that waited for it.
        slot->isFadeDone = true;
        updatePending = true;
        return;
    }
    if (context == nullptr) return;
    // The wrapper counts samples at the host's rate; an oversampled terminal's end rounds up to the next one.
    const double hostRate = context->env != nullptr ? context->env->sampleRate : sampleRate;
    int32_t hostSamples = left;
    if (hostRate > 0.0 && sampleRate > 0.0 && hostRate != sampleRate)
        hostSamples = static_cast<int32_t>(std::ceil(left * hostRate / sampleRate - 1e-9));
    context->cutChunkAt(hostSamples);
}

void CAudioProcessTerminalBase::publishOutputs() {
    const int32_t consumers = targetTotal;
    for (int32_t i = 0; i < outputChannelCount; ++i) {
        CAudioChannelEntry* channel = outputChannels[i];
        double* buffer = channel->buffer;
        if (buffer == nullptr) continue;
        channel->buffer = nullptr;
        if (consumers == 0) {
            CAudioBufferPool::releaseBuffer(buffer);
            continue;
        }
        for (int32_t t = 0; t < consumers; ++t) {
            if (t > 0) CAudioBufferPool::retainBuffer(buffer);
            CAudioProcessConnection* connection = directConnections[t];
            CAudioChannelEntry* slot = channel->code >= 0 && channel->code < kMaxMapEntries && connection != nullptr
                                           ? connection->entryByCode[channel->code]
                                           : nullptr;
            if (slot != nullptr)
                storeChannelBuffer(slot, buffer);
            else
                CAudioBufferPool::releaseBuffer(buffer);
        }
    }
    for (int32_t t = 0; t < consumers; ++t)
        if (directConnections[t] != nullptr) directConnections[t]->blockLength = blockLength;
    // Every reference an instance made this block is given back, also one no output channel carried.
    for (int32_t i = 0; i < runModuleCount; ++i) {
        CAudioModule* module = runModules[i];
        for (int32_t c = 0; c < module->channelCount; ++c) {
            if (module->channels[c].buffer == nullptr) continue;
            CAudioBufferPool::releaseBuffer(module->channels[c].buffer);
            module->channels[c].buffer = nullptr;
        }
    }
}

void CAudioProcessTerminalBase::rebuildOutputTable() {
    outputChannelCount = 0;
    for (int32_t s = 0; s < moduleSlotCount; ++s) {
        CAudioModule* module = moduleSlots[s]->module;
        for (int32_t c = 0; c < module->channelCount && outputChannelCount < kMaxMapEntries; ++c)
            outputChannels[outputChannelCount++] = &module->channels[c];
    }
}

void CAudioProcessTerminalBase::publishLayout() {
    ownSampleRate = sampleRate;
    rebuildOutputTable();
    outputMapCount = outputChannelCount;
    for (int32_t i = 0; i < outputMapCount; ++i) {
        const CAudioChannelEntry* channel = outputChannels[i];
        outputMap[i] = CAudioChannelEntry{channel->code, channel->attribute, channel->latency, 0, nullptr, nullptr};
    }
    for (int32_t t = 0; t < targetTotal; ++t) {
        if (directConnections[t] == nullptr) continue;
        if (CErrorTrace* error = directConnections[t]->setChannelMap(outputMap, outputMapCount, ownSampleRate)) {
            logErrorTrace(error);
            freeErrorTrace(error);
        }
    }
}

void CAudioProcessTerminalBase::rebuildRunList() {
    runModuleCount = 0;
    runModules.growToHold(2 * moduleSlotCount + 1);
    for (int32_t s = 0; s < moduleSlotCount; ++s) {
        runModules[runModuleCount++] = moduleSlots[s]->module;
        if (moduleSlots[s]->isFading && moduleSlots[s]->previous != nullptr)
            runModules[runModuleCount++] = moduleSlots[s]->previous;
    }
    runModules[runModuleCount] = nullptr;
}

}  // namespace qel
