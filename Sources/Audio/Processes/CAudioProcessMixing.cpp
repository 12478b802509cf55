// The per-block steps of every process: routing rebuild, latency compensation, the update step, combination
// of channels with several sources, forwarding to input targets, and the hand-back of buffers.
#include <algorithm>
#include <cmath>

#include "Audio/Processes/CAudioProcessBase.h"
#include "Audio/Processes/CAudioProcessDefBase.h"
#include "DSP/CAudioBufferPool.h"

namespace qel {

namespace {

constexpr int32_t kDelayPieceLength = 1024;
constexpr double kDelayFadeSeconds = 0.015;
constexpr double kDelayLevel = 0.5;

// Stores a buffer (holding one reference) in an entry, giving back one the entry still holds from a block in
// which its receiver did not run.
}  // namespace

void CAudioProcessBase::reset() {
    for (int32_t i = 0; i < inputDelayCount; ++i) inputDelays[i]->delay.reset();
}

bool CAudioProcessBase::mixInputs() {
    if (inputConnectionTotal == 0) return false;
    blockLength = inputConnections[0]->blockLength;
    if (changeCounter > 0 && rebuildRouting()) {
        layoutChanged = true;
        structureChanged = true;
        runUpdate();
    } else if (updatePending && !waitsForChanges()) {
        runUpdate();
    }
    if (blockLength > 0) {
        for (int32_t i = 0; i < inputDelayCount; ++i) runInputDelay(inputDelays[i]);
        int32_t end = mixSourceCount;
        for (CAudioChannelEntry* channel = mixList; channel != nullptr; channel = channel->next) {
            const int32_t n = channel->stream;
            end -= n;
            combineChannel(channel, &mixSources[end], n);
        }
    }
    for (int32_t f = 0; f < forwardCount; ++f) {
        const CForward& forward = forwardList[f];
        for (int32_t k = 0; k < forward.channelCount; ++k) {
            CAudioChannelEntry* e = forward.channelSlots[k];
            if (e == nullptr || e->buffer == nullptr || e->code < 0 || e->code >= kMaxMapEntries) continue;
            CAudioChannelEntry* slot = forward.connection->entryByCode[e->code];
            if (slot == nullptr) continue;
            CAudioBufferPool::retainBuffer(e->buffer);
            storeChannelBuffer(slot, e->buffer);
        }
        forward.connection->blockLength = blockLength;
    }
    return true;
}

void CAudioProcessBase::releaseBuffers() {
    for (CAudioChannelEntry* channel = mixList; channel != nullptr; channel = channel->next) {
        if (channel->buffer == nullptr) continue;
        CAudioBufferPool::releaseBuffer(channel->buffer);
        channel->buffer = nullptr;
    }
    for (int32_t i = 0; i < inputConnectionTotal; ++i) inputConnections[i]->releaseBuffers();
}

bool CAudioProcessBase::waitsForChanges() {
    if (!followsChanges || context == nullptr) return false;
    const CAudioChangeBarrier& changes = context->changes;
    if (changeWait == 0) {
        if (changes.heard() >= changes.committed()) return false;
        changeWait = changes.committed();
        waitedSamples = 0;
    }
    waitedSamples += blockLength;
    if (changes.heard() < changeWait && waitedSamples < static_cast<int64_t>(sampleRate)) return true;
    changeWait = 0;
    return false;
}

void CAudioProcessBase::runUpdate() {
    if (structureChanged) {
        // Everything is read afresh after a structure change.
        for (CAudioParamWatch* w = watches; w != nullptr; w = w->ownerLink) *w->groupMask = 0xFFFFFFFFu;
        for (int32_t i = 0; i < unboundMaskCount; ++i) *unboundMasks[i] = 0xFFFFFFFFu;
    }
    const double elapsed = sampleRate > 0.0 ? blockLength / sampleRate : 0.0;
    CTimer* previous = nullptr;
    for (CTimer* timer = activeTimers; timer != nullptr;) {
        CTimer* next = timer->next;
        if (timer->seconds <= 0.0) {
            *timer->flag = true;
            (previous != nullptr ? previous->next : activeTimers) = next;
            if (lastTimer == timer) lastTimer = previous;
            timer->next = freeTimers;
            freeTimers = timer;
        } else {
            timer->seconds -= elapsed;
            previous = timer;
        }
        timer = next;
    }
    update();
    if (structureChanged) {
        structureChanged = false;
        for (int32_t i = 0; i < unboundMaskCount; ++i) *unboundMasks[i] = 0;
    }
    for (CAudioParamWatch* w = watches; w != nullptr; w = w->ownerLink) *w->groupMask = 0;
    layoutChanged = false;
    updatePending = activeTimers != nullptr;
}

// --- Routing ---------------------------------------------------------------------------------------------------

void CAudioProcessBase::sendPortLayout(CAudioProcessPort* port) {
    for (int32_t t = 0; t < port->inputTargetCount; ++t) {
        if (CErrorTrace* error =
                port->inputTargets[t].connection->setChannelMap(port->channels, port->channelCount, sampleRate)) {
            logErrorTrace(error);
            freeErrorTrace(error);
        }
    }
}

bool CAudioProcessBase::rebuildRouting() {
    changeCounter = 0;
    const double oldRate = sampleRate;
    const int32_t oldLatency = maxLatency;
    maxLatency = 0;
    mixList = nullptr;
    mixSourceCount = 0;
    bool changed = false;
    bool rateTaken = false;
    for (int32_t p = 0; p < portTotal;) {
        CAudioProcessPort* port = ports[p];
        if (port->key != 0 && port->connectionCount == 0 && port->inputTargetCount == 0) {
            deletePortAt(p);
            changed = true;
            continue;
        }
        int32_t counts[kMaxPortChannels] = {};
        CAudioChannelEntry* first[kMaxPortChannels] = {};
        for (int32_t c = 0; c < port->connectionCount; ++c) {
            CAudioProcessConnection* connection = port->connections[c];
            if (!rateTaken) {
                sampleRate = connection->sampleRate;
                rateTaken = true;
            }
            for (int32_t i = 0; i < connection->entryCount; ++i) {
                CAudioChannelEntry* e = &connection->entries[i];
                if (e->stream != connection->sourceStream) continue;
                maxLatency = std::max(maxLatency, e->latency);
                if (counts[e->code]++ == 0) first[e->code] = e;
            }
        }
        int32_t placed = 0;
        for (int32_t j = 0; j < kMaxPortChannels; ++j) {
            if (counts[j] == 0) continue;
            CAudioChannelEntry& entry = port->channels[placed];
            if (entry.code != j || entry.attribute != first[j]->attribute) {
                ++port->layoutVersion;
                changed = true;
            }
            entry.code = j;
            entry.attribute = first[j]->attribute;
            entry.stream = counts[j];
            if (counts[j] == 1) {
                port->channelSlots[placed] = first[j];
            } else {
                entry.next = mixList;
                mixList = &entry;
                mixSources.growToHold(mixSourceCount + counts[j]);
                for (int32_t c = 0; c < port->connectionCount; ++c) {
                    CAudioProcessConnection* connection = port->connections[c];
                    for (int32_t i = 0; i < connection->entryCount; ++i) {
                        CAudioChannelEntry* e = &connection->entries[i];
                        if (e->stream == connection->sourceStream && e->code == j) mixSources[mixSourceCount++] = e;
                    }
                }
                port->channelSlots[placed] = &entry;
            }
            ++placed;
        }
        if (placed != port->channelCount) {
            for (int32_t k = placed; k < port->channelCount; ++k) {
                port->channels[k].code = -1;
                port->channelSlots[k] = nullptr;
            }
            ++port->layoutVersion;
            changed = true;
            port->channelCount = placed;
        }
        ++p;
    }
    const bool latencyChanged = maxLatency != oldLatency;
    const bool rateChanged = sampleRate != oldRate;
    bool sent = false;
    for (int32_t p = 0; p < portTotal; ++p) {
        CAudioProcessPort* port = ports[p];
        for (int32_t k = 0; k < port->channelCount; ++k) port->channels[k].latency = maxLatency;
        if (latencyChanged || rateChanged || port->layoutVersion > 0) {
            port->layoutVersion = 0;
            sendPortLayout(port);
            sent = true;
        }
    }
    if (sent) rebuildForwardList();
    rebuildInputDelays(rateChanged);
    return changed || latencyChanged || rateChanged;
}

void CAudioProcessBase::rebuildInputDelays(bool replaceAll) {
    const int32_t fade = static_cast<int32_t>(std::round(kDelayFadeSeconds * sampleRate));
    const bool fillFromInput = definition != nullptr && definition->isCompInput;
    int32_t i = 0;
    for (int32_t p = 0; p < portTotal; ++p) {
        CAudioProcessPort* port = ports[p];
        for (int32_t c = 0; c < port->connectionCount; ++c) {
            CAudioProcessConnection* connection = port->connections[c];
            int32_t n = 0;
            for (int32_t k = 0; k < connection->entryCount; ++k) {
                CAudioChannelEntry* e = &connection->entries[k];
                const int32_t d = maxLatency - e->latency;
                if (d == 0 || e->stream != connection->sourceStream) continue;
                if (n == connection->delayCount) connection->delays.add(connection->delayCount, nullptr);
                CAudioInputDelay*& record = connection->delays[n];
                if (record == nullptr || replaceAll) {
                    delete record;
                    record = new CAudioInputDelay();
                    record->delay.setup(bufferPool, kDelayPieceLength, fade, fillFromInput, fade);
                } else if (record->channel != e->code || record->attribute != e->attribute) {
                    record->delay.reset();
                }
                record->channel = e->code;
                record->attribute = e->attribute;
                record->entry = e;
                record->delay.setDelay(d, kDelayLevel);
                inputDelays.growToHold(i + 2);
                inputDelays[i++] = record;
                ++n;
            }
            for (int32_t k = connection->delayCount - 1; k >= n; --k) delete connection->delays[k];
            connection->delayCount = n;
        }
    }
    inputDelays.growToHold(i + 1);
    inputDelays[i] = nullptr;
    inputDelayCount = i;
}

void CAudioProcessBase::runInputDelay(CAudioInputDelay* record) {
    double* buffer = record->entry->buffer;
    if (buffer == nullptr) return;
    if (CAudioBufferPool::referenceCount(buffer) == 1) {
        record->delay.process(buffer, buffer, blockLength);
        return;
    }
    double* delayed = bufferPool->acquireBuffer(static_cast<int64_t>(blockLength) * 8);
    record->delay.process(buffer, delayed, blockLength);
    CAudioBufferPool::releaseBuffer(buffer);
    record->entry->buffer = delayed;
}

// --- Combination -----------------------------------------------------------------------------------------------

void CAudioProcessBase::combineChannel(CAudioChannelEntry* channel, CAudioChannelEntry** sources, int32_t n) {
    const int32_t mode = definition != nullptr ? definition->inputComboMode : CAudioProcessDefBase::kComboSum;
    const bool isMax = mode == CAudioProcessDefBase::kComboMax;
    const int32_t len = blockLength;
    // Up to four operands per pass: an accumulator (after the first pass) and up to three pending sources.
    const double* pending[4];
    int32_t pendingCount = 0;
    double* accumulator = nullptr;
    int32_t operands = 0;
    auto combine = [&]() {
        double* out = bufferPool->acquireBuffer(static_cast<int64_t>(len) * 8);
        std::copy(pending[0], pending[0] + len, out);
        for (int32_t k = 1; k < pendingCount; ++k) {
            const double* src = pending[k];
            if (isMax)
                for (int32_t s = 0; s < len; ++s) out[s] = std::max(out[s], src[s]);
            else
                for (int32_t s = 0; s < len; ++s) out[s] += src[s];
        }
        if (accumulator != nullptr) CAudioBufferPool::releaseBuffer(accumulator);
        accumulator = out;
        pending[0] = out;
        pendingCount = 1;
    };
    for (int32_t i = 0; i < n; ++i) {
        const double* source = sources[i]->buffer;
        if (source == nullptr) continue;
        ++operands;
        if (pendingCount == 4) combine();
        pending[pendingCount++] = source;
    }
    double* result = nullptr;
    if (pendingCount > 1 || (pendingCount == 1 && accumulator == nullptr)) {
        combine();
    }
    result = accumulator;
    if (result != nullptr && mode == CAudioProcessDefBase::kComboAverage && operands > 0) {
        const double scale = 1.0 / static_cast<double>(operands);
        for (int32_t s = 0; s < len; ++s) result[s] *= scale;
    }
    storeChannelBuffer(channel, result);
}

}  // namespace qel
