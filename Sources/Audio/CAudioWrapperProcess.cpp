// Block processing: host blocks cut into chunks of at most 512 samples at the queued events' offsets, host
// buffers converted to doubles and back, the priming sample, activation.
#include <emmintrin.h>

#include <cstring>

#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioVizCollector.h"
#include "Audio/CAudioWrapper.h"
#include "Audio/Processes/CAudioProcessBase.h"
#include "Audio/Processes/CModChannelProcesses.h"
#include "DSP/CAudioBufferPool.h"

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#define QEL_HAS_MXCSR 1
#endif

namespace qel {

namespace {

// Flush-to-zero (bit 15) and denormals-are-zero (bit 6) of the SSE control word.
constexpr uint32_t kDenormalBits = (1u << 15) | (1u << 6);

// Doubles to floats four at a time: the packed conversion rounds each sample as the scalar one does.
void narrowToFloat(const double* in, float* out, int32_t n) {
    int32_t s = 0;
    for (; s + 4 <= n; s += 4) {
        const __m128 low = _mm_cvtpd_ps(_mm_loadu_pd(in + s));
        const __m128 high = _mm_cvtpd_ps(_mm_loadu_pd(in + s + 2));
        _mm_storeu_ps(out + s, _mm_movelh_ps(low, high));
    }
    for (; s < n; ++s) out[s] = static_cast<float>(in[s]);
}

}  // namespace

uint32_t CAudioWrapper::enterDenormalMode() {
#ifdef QEL_HAS_MXCSR
    const uint32_t word = _mm_getcsr();
    if ((word & kDenormalBits) != kDenormalBits) _mm_setcsr(word | kDenormalBits);
    return word;
#else
    return 0;
#endif
}

void CAudioWrapper::leaveDenormalMode(uint32_t previous) {
#ifdef QEL_HAS_MXCSR
    if ((previous & kDenormalBits) != kDenormalBits) _mm_setcsr(previous);
#else
    (void)previous;
#endif
}

bool CAudioWrapper::queueEvent(const CAudioWrapperEvent& event) {
    if (eventCount >= events.capacity()) return false;
    events[eventCount++] = event;
    return true;
}

// Insertion sort by offset: events of one offset keep their queue order (a host's later point for the same
// parameter must win), and nothing is allocated. Offsets before the block start count as offset 0.
void CAudioWrapper::sortEvents() {
    CAudioWrapperEvent* e = events.items();
    for (int32_t i = 0; i < eventCount; ++i)
        if (e[i].offset < 0) e[i].offset = 0;
    for (int32_t i = 1; i < eventCount; ++i) {
        const CAudioWrapperEvent item = e[i];
        int32_t j = i - 1;
        while (j >= 0 && e[j].offset > item.offset) {
            e[j + 1] = e[j];
            --j;
        }
        e[j + 1] = item;
    }
    eventCursor = 0;
    blockPosition = 0;
}

void CAudioWrapper::deliverDueEvents(int32_t& chunk) {
    while (eventCursor < eventCount) {
        const CAudioWrapperEvent& e = events[eventCursor];
        if (e.offset != blockPosition) {
            if (e.offset - blockPosition < chunk) chunk = e.offset - blockPosition;
            return;
        }
        if (e.kind == 0)
            onHostEvent(e);
        else if (e.kind == 1)
            onParamEvent(e);
        ++eventCursor;
    }
}

void CAudioWrapper::takeParamChanges(bool first, int32_t chunk) {
    if (!first) return;
    // The block's stamps for the visualisation side. The lock is only tried: while an editor's request holds
    // it, the block keeps the previous frame rate and the exporter the previous chunk end.
    if (env->lock.tryLock()) {
        env->chunkEndTime = env->timePosition + chunk / env->sampleRate;
        env->vizFrameRateBlock = env->vizFrameRate;
        env->lock.unlock();
    }
    vizCollector->runBlockStep();
    // The other threads' changes and the automation points at offset 0 (never waits: busy locks leave the
    // changes for the next block).
    collector->beginBlock();
}

// Each host channel into a pool buffer of its own, placed in the main root's input connection; the graph
// gives every buffer back when it has used it.
void CAudioWrapper::convertInputs(const void* const* pointers, int32_t count, int32_t offset, bool is64,
                                  int32_t firstChannel, int32_t channels) {
    for (int32_t j = 0; j < channels && firstChannel + j < kMaxInputs; ++j) {
        CAudioChannelEntry* entry = inputConnection->entryByCode[firstChannel + j];
        if (entry == nullptr) continue;
        double* out = bufferPool->acquireBuffer(int64_t(count) * 8);
        const void* source = pointers != nullptr ? pointers[j] : nullptr;
        if (source == nullptr) {
            if (useDenorm)
                fillGuardNoise(noise, out, count);
            else
                std::memset(out, 0, sizeof(double) * static_cast<size_t>(count));
        } else if (is64) {
            const double* in = static_cast<const double*>(source) + offset;
            if (useDenorm)
                addGuardNoise(noise, in, out, count);
            else
                std::memcpy(out, in, sizeof(double) * static_cast<size_t>(count));
        } else {
            const float* in = static_cast<const float*>(source) + offset;
            if (useDenorm)
                addGuardNoiseFloat(noise, in, out, count);
            else
                for (int32_t i = 0; i < count; ++i) out[i] = in[i];
        }
        if (entry->buffer != nullptr) CAudioBufferPool::releaseBuffer(entry->buffer);
        entry->buffer = out;
    }
    inputConnection->blockLength = count;
}

void CAudioWrapper::runMainRoot(int32_t) { mainRoot->process(); }

void CAudioWrapper::copyOutputs(void* const* pointers, int32_t count, int32_t offset) {
    int32_t written[kMaxOutputs] = {};
    const int32_t outputs = outputChannels < kMaxOutputs ? outputChannels : kMaxOutputs;
    if (outputRoot->mixInputs()) {
        const CAudioProcessPort* port = outputRoot->mainPort;
        for (int32_t i = 0; i < port->channelCount; ++i) {
            const int32_t c = port->channels[i].code;
            const CAudioChannelEntry* slot = port->channelSlots[i];
            if (c < 0 || c >= outputs || slot == nullptr || slot->buffer == nullptr) continue;
            int32_t k = count - written[c];
            if (outputRoot->blockLength < k) k = outputRoot->blockLength;
            void* target = pointers != nullptr ? pointers[c] : nullptr;
            if (target != nullptr && k > 0) {
                if (outputIs64) {
                    std::memcpy(static_cast<double*>(target) + offset + written[c], slot->buffer,
                                sizeof(double) * static_cast<size_t>(k));
                } else {
                    narrowToFloat(slot->buffer, static_cast<float*>(target) + offset + written[c], k);
                }
            }
            if (k > 0) written[c] += k;
        }
    }
    outputRoot->releaseBuffers();
    for (int32_t c = 0; c < outputs; ++c) {
        void* target = pointers != nullptr ? pointers[c] : nullptr;
        if (target == nullptr || written[c] >= count) continue;
        const size_t rest = static_cast<size_t>(count - written[c]);
        if (outputIs64)
            std::memset(static_cast<double*>(target) + offset + written[c], 0, sizeof(double) * rest);
        else
            std::memset(static_cast<float*>(target) + offset + written[c], 0, sizeof(float) * rest);
    }
}

void CAudioWrapper::processBlock(const void* const* inputs, void* const* outputs, int32_t n) {
    const uint32_t word = enterDenormalMode();
    const uint32_t latencyBefore = env->latencySamples;
    sortEvents();
    if (n > 0) {
        int32_t remaining = n;
        int32_t offset = 0;
        bool first = true;
        for (;;) {
            int32_t chunk = remaining < kMaxChunk ? remaining : kMaxChunk;
            deliverDueEvents(chunk);
            if (first) {
                takeParamChanges(true, chunk);
                first = false;
            }
            // Host automation waits in the exported parameters: apply what is due here and end the chunk at
            // the next point.
            const int32_t next = collector->applyAutomation(blockPosition);
            if (next != kNoAutomation && next > blockPosition && next - blockPosition < chunk)
                chunk = next - blockPosition;
            // A crossfade that ends within the chunk ends it too: a change waiting for the crossfade then
            // starts at the same sample whatever the host's block size.
            const int32_t cut = processContext.takeChunkCut();
            if (cut < chunk) chunk = cut;
            const int32_t mainChannels = totalInputChannels - sidechainChannels;
            convertInputs(inputs, chunk, offset, inputIs64, 0, mainChannels);
            if (sidechainChannels > 0)
                convertInputs(sidechainBuffers, chunk, offset, sidechainIs64, mainChannels, sidechainChannels);
            runMainRoot(chunk);
            copyOutputs(outputs, chunk, offset);
            blockPosition += chunk;
            env->timePosition += chunk / env->sampleRate;
            if (chunk >= remaining) break;
            remaining -= chunk;
            offset += chunk;
        }
    }
    collector->endBlock();
    // The latency handshake writes parameters: the message side runs it (applyHostState).
    if (env->latencySamples != latencyBefore) latencyNoted.store(true, std::memory_order_release);
    eventCount = 0;
    leaveDenormalMode(word);
    // A host far ahead of real time while the graph waits for its worker: one pause for the whole call.
    processContext.hold.endCall(n, env->sampleRate);
}

void CAudioWrapper::runPrimingSample() {
    const uint32_t latencyBefore = env->latencySamples;
    if (configChanged) applyChannelConfig();
    sortEvents();
    int32_t chunk = 1;
    deliverDueEvents(chunk);
    takeParamChanges(true, 1);
    collector->endBlock();
    // One sample of silence (no guard noise), nothing copied to the host.
    for (int32_t c = 0; c < totalInputChannels && c < kMaxInputs; ++c) {
        CAudioChannelEntry* entry = inputConnection->entryByCode[c];
        if (entry == nullptr) continue;
        double* sample = bufferPool->acquireBuffer(8);
        sample[0] = 0.0;
        if (entry->buffer != nullptr) CAudioBufferPool::releaseBuffer(entry->buffer);
        entry->buffer = sample;
    }
    inputConnection->blockLength = 1;
    runMainRoot(1);
    (void)outputRoot->mixInputs();
    outputRoot->releaseBuffers();
    env->timePosition += 1.0 / env->sampleRate;
    if (env->latencySamples != latencyBefore) latencyNoted.store(true, std::memory_order_release);
    eventCount = 0;
}

void CAudioWrapper::warmBuffers() {
    // One silent chunk of each buffer size class the pool serves for chunks (steps of 64 samples up to the
    // largest chunk): every buffer the graph takes in a block then comes from a free list, whatever the
    // parameter values and crossfades of that block (processes take their busiest path meanwhile). Only the
    // buffers matter, so processes may skip their signal work (the graph is reset afterwards).
    env->isWarmingBuffers = true;
    for (int32_t length = 64; length <= kMaxChunk; length += 64) {
        for (int32_t c = 0; c < totalInputChannels && c < kMaxInputs; ++c) {
            CAudioChannelEntry* entry = inputConnection->entryByCode[c];
            if (entry == nullptr) continue;
            double* samples = bufferPool->acquireBuffer(int64_t(length) * 8);
            std::memset(samples, 0, sizeof(double) * size_t(length));
            if (entry->buffer != nullptr) CAudioBufferPool::releaseBuffer(entry->buffer);
            entry->buffer = samples;
        }
        inputConnection->blockLength = length;
        runMainRoot(length);
        (void)outputRoot->mixInputs();
        outputRoot->releaseBuffers();
    }
    env->isWarmingBuffers = false;
}

void CAudioWrapper::activate() {
    const uint32_t word = enterDenormalMode();
    env->lock.lock();
    const bool wasActive = env->isActive.load(std::memory_order_relaxed);
    env->isActive.store(true, std::memory_order_release);
    env->lock.unlock();
    if (!wasActive) {
        interfaceBase->startViz(kAllInterfaceClients);
        if (!isVizAlwaysActive) interfaceBase->clearClient();
        runPrimingSample();
        warmBuffers();
        // The graph has heard nothing since it was made or last stopped but silence: the settings it just
        // took (a preset or state loaded while stopped) end their crossfades here and sound from the first
        // sample of audio.
        mainRoot->reset();
        outputRoot->reset();
        processContext.takeChunkCut();  // the crossfades it asked for ended with the reset
    }
    leaveDenormalMode(word);
    applyHostState();
}

void CAudioWrapper::deactivate() {
    const uint32_t word = enterDenormalMode();
    env->lock.lock();
    const bool wasActive = env->isActive.load(std::memory_order_relaxed);
    env->isActive.store(false, std::memory_order_release);
    env->lock.unlock();
    if (wasActive) {
        runPrimingSample();
        mainRoot->reset();
        outputRoot->reset();
        processContext.takeChunkCut();
        if (!isVizAlwaysActive) interfaceBase->stopViz(kAllInterfaceClients);
        vizCollector->discardQueuedData();
        if (isVizAlwaysActive) interfaceBase->clearClient();
    }
    leaveDenormalMode(word);
    applyHostState();
}

}  // namespace qel
