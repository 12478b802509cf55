#include "Audio/Processes/CModChannelProcesses.h"

#include "Audio/CAudioEnv.h"
#include "Audio/Processes/CAudioProcessContext.h"
#include "DSP/CAudioBufferPool.h"
#include <cmath>

namespace qel {

namespace {

// Hands a buffer to every output connection of a leaf under a channel code, one reference each.
void handToConnections(CAudioProcessBase* p, CAudioProcessConnection* const* connections, int32_t count,
                       int32_t code, double* buffer)
{
    if (!buffer || code < 0 || code >= kMaxMapEntries)
        return;
    for (int32_t t = 0; t < count; ++t) {
        CAudioProcessConnection* c = connections[t];
        CAudioChannelEntry* e = c ? c->entryByCode[code] : nullptr;
        if (!e)
            continue;
        if (e->buffer)
            CAudioBufferPool::releaseBuffer(e->buffer);
        CAudioBufferPool::retainBuffer(buffer);
        e->buffer = buffer;
        c->blockLength = p->blockLength;
    }
}

void sendOutputMap(CAudioProcessBase* p)
{
    for (int32_t t = 0; t < p->targetCount(); ++t) {
        CAudioProcessConnection* c = p->directConnections[t];
        if (!c)
            continue;
        if (CErrorTrace* e = c->setChannelMap(p->outputMap, p->outputMapCount, p->ownSampleRate)) {
            logErrorTrace(e);
            freeErrorTrace(e);
        }
    }
}

}  // namespace

// ---- CModDualMono ----

void CModDualMono::registerParams() { allocParam(0, &lrSwap, &lrSwapMask); }

void CModDualMono::update()
{
    if (!layoutChanged && lrSwapMask == 0)
        return;
    ownSampleRate = sampleRate;
    outputMapCount = 0;
    CAudioProcessPort* port = mainPort;
    const int32_t n = port ? port->channelCount : 0;
    for (int32_t i = 0; i < n && i < kMaxPortChannels; ++i) {
        outputs[i] = CAudioChannelEntry{port->channels[i].code, 0, maxLatency, 0, nullptr, nullptr};
        order[i] = i;
        outputMap[outputMapCount++] = outputs[i];
    }
    outputCount = n < kMaxPortChannels ? n : kMaxPortChannels;
    if (n == 1) {
        outputs[1] = CAudioChannelEntry{1, 0, maxLatency, 0, nullptr, nullptr};
        outputMap[outputMapCount++] = outputs[1];
        order[1] = 0;
        outputCount = 2;
    }
    sendOutputMap(this);
    inputSlots = port ? port->channelSlots : nullptr;
    if (lrSwapMask != 0 || layoutChanged) {
        double v = readParamValue(lrSwap, group, element, 0.0);
        if (std::round(v) != 0.0 && outputCount >= 2) {
            int32_t t = order[0];
            order[0] = order[1];
            order[1] = t;
        }
    }
    lrSwapMask = 0;
}

void CModDualMono::process()
{
    if (!mixInputs())
        return;
    for (int32_t i = 0; i < outputCount; ++i) {
        CAudioChannelEntry* in = inputSlots ? inputSlots[order[i]] : nullptr;
        outputs[i].buffer = in ? in->buffer : nullptr;
        handToConnections(this, directConnections, targetCount(), outputs[i].code, outputs[i].buffer);
    }
    releaseBuffers();
}

// ---- CModNode ----

void CModNode::update()
{
    if (!layoutChanged)
        return;
    ownSampleRate = sampleRate;
    outputMapCount = 0;
    for (int32_t i = 0; mainPort && i < mainPort->channelCount && i < kMaxMapEntries; ++i) {
        const CAudioChannelEntry& c = mainPort->channels[i];
        outputMap[outputMapCount++] = CAudioChannelEntry{c.code, c.attribute, c.latency, 0, nullptr, nullptr};
    }
    sendOutputMap(this);
}

void CModNode::process()
{
    if (!mixInputs())
        return;
    for (int32_t i = 0; mainPort && i < mainPort->channelCount; ++i) {
        CAudioChannelEntry* in = mainPort->channelSlots[i];
        if (in)
            handToConnections(this, directConnections, targetCount(), in->code, in->buffer);
    }
    releaseBuffers();
}

// ---- CModOutput ----

void CModOutput::update()
{
    if (!layoutChanged)
        return;
    publishedLatency = maxLatency;
    // The wrapper compares the environment's latency before and after each block and tells the host.
    if (context != nullptr && context->env != nullptr)
        context->env->latencySamples.store(maxLatency > 0 ? static_cast<uint32_t>(maxLatency) : 0u,
                                           std::memory_order_relaxed);
}

}  // namespace qel
