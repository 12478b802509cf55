#include "Audio/Processes/CAudioProcessStack.h"

#include "Audio/Processes/CAudioProcess.h"
#include "Audio/Processes/CAudioProcessContext.h"
#include "Audio/Processes/CAudioProcessDefBase.h"
#include "Core/CErrorTrace.h"
#include "Core/CPoolAllocator.h"
#include "DSP/CAudioBufferPool.h"
#include <cmath>
#include <new>

namespace qel {

namespace {

template <class T>
T* poolNew()
{
    return new (poolAllocate(sizeof(T))) T();
}

template <class T>
void poolDelete(T* p)
{
    if (!p)
        return;
    p->~T();
    poolFree(p);
}

void logMapError(CErrorTrace* e)
{
    if (e) {
        logErrorTrace(e);
        freeErrorTrace(e);
    }
}

CAudioProcessBase* makeStack(CAudioProcessDefBase*) { return new CAudioProcessStack(); }

}  // namespace

void registerProcessStack() { gStackProcessMaker = &makeStack; }

CAudioProcessStack::CAudioProcessStack() { isLeaf = false; }

CAudioProcessStack::~CAudioProcessStack()
{
    for (int32_t i = m_laneCount - 1; i >= 0; --i)
        destroyLane(m_lanes[i]);
    m_laneCount = 0;
}

// Announces the parameters that the children of a container definition (and theirs) declare, under the
// names their processes will have. The stack makes those processes only when its first channel layout
// arrives, on the audio thread; announced here, on the building thread, their values reach the audio side
// with the first block.
static void announceChildParams(CAudioProcessDefBase* def, const CString& name, CAudioParamCollector* collector)
{
    auto* container = dynamic_cast<CAudioProcessDef*>(def);
    for (int32_t i = 0; container && i < container->childDefCount; ++i) {
        CAudioProcessDefBase* child = container->childDefs[i];
        CString childName(name);
        childName.appendChar('.');
        childName.append(child->getShortName());
        child->registerParams(childName, collector);
        announceChildParams(child, childName, collector);
    }
}

CErrorTrace* CAudioProcessStack::init()
{
    if (definition && fullName && context && context->paramCollector)
        announceChildParams(definition, *fullName, context->paramCollector);
    if (definition && !definition->stackParam.isEmpty() && fullName) {
        CString name = CAudioProcessDefBaseInit::resolveName(definition->stackParam, *fullName);
        watchParam(name, &m_stackStorage, &m_stackMask, false, false);
    }
    m_run.add(m_runCount, nullptr);
    m_runCount = 0;
    m_handOff.add(m_handOffCount, CHandOff{nullptr, nullptr});
    m_handOffCount = 0;
    return nullptr;
}

void CAudioProcessStack::reset()
{
    CAudioProcessBase::reset();
    for (int32_t i = 0; i < m_runCount; ++i)
        m_run[i]->reset();
}

void CAudioProcessStack::unlinkAll()
{
    for (int32_t l = 0; l < m_laneCount; ++l) {
        CLane* lane = m_lanes[l];
        for (int32_t s = 0; s < lane->stageCount; ++s)
            for (int32_t k = 0; k < lane->stages[s]->count; ++k)
                if (CAudioProcessBase* p = lane->stages[s]->items[k]->process)
                    p->unlinkAll();
    }
    CAudioProcessBase::unlinkAll();
}

void CAudioProcessStack::update()
{
    if (!layoutChanged && m_stackMask == 0)
        return;
    m_stackMask = 0;
    syncLanes();
    for (int32_t l = 0; l < m_laneCount; ++l) {
        syncLanePorts(m_lanes[l]);
        syncStages(m_lanes[l]);
    }
    rebuildRunList();
    rebuildHandOff();
}

void CAudioProcessStack::process()
{
    if (!mixInputs())
        return;
    for (int32_t i = 0; i < m_handOffCount; ++i) {
        const CHandOff& h = m_handOff[i];
        CAudioChannelEntry* entry = *h.slot;
        if (!entry || !entry->buffer || entry->code < 0 || entry->code >= kMaxMapEntries)
            continue;
        CAudioChannelEntry* target = h.connection->entryByCode[entry->code];
        if (!target)
            continue;
        if (target->buffer)
            CAudioBufferPool::releaseBuffer(target->buffer);
        CAudioBufferPool::retainBuffer(entry->buffer);
        target->buffer = entry->buffer;
        h.connection->blockLength = blockLength;
    }
    releaseBuffers();
    for (int32_t i = 0; i < m_runCount; ++i)
        m_run[i]->process();
}

// ---- Lanes ----

void CAudioProcessStack::syncLanes()
{
    uint32_t groups = 0;
    uint32_t refused = 0;
    for (int32_t i = 0; mainPort && i < mainPort->channelCount; ++i) {
        int32_t g = mainPort->channels[i].attribute;
        if (g >= 0 && g <= kMaxLaneGroup)
            groups |= 1u << g;
        else
            refused |= 1u << (g & 31);
    }
    uint32_t fresh = refused & ~m_refusedGroups;
    if (fresh) {
        CErrorTrace* e = addErrorContext(nullptr, "Audio/CAudioProcessStack", __LINE__,
                                         fullName ? *fullName : CString(),
                                         "@qelstr_CAudioProcessStack_syncLanes_BadGroup Channels of a group "
                                         "outside 0 to 30 cannot be stacked and are left out.");
        logMapError(e);
    }
    m_refusedGroups = refused;
    for (int32_t l = 0; l < m_laneCount;) {
        CLane* lane = m_lanes[l];
        if (groups & (1u << lane->group)) {
            groups &= ~(1u << lane->group);
            ++l;
            continue;
        }
        detachLastStage(lane);
        if (lane->stageCount > 0) {
            CStage* last = lane->stages[lane->stageCount - 1];
            for (int32_t k = 0; k < last->count; ++k)
                if (CAudioProcessBase* p = last->items[k]->process)
                    p->unlinkAll();
        }
        destroyLane(lane);
        for (int32_t j = l + 1; j < m_laneCount; ++j)
            m_lanes[j - 1] = m_lanes[j];
        --m_laneCount;
    }
    for (int32_t g = 0; g <= kMaxLaneGroup; ++g) {
        if (!(groups & (1u << g)))
            continue;
        CLane* lane = poolNew<CLane>();
        lane->group = g;
        m_lanes.add(m_laneCount, lane);
    }
}

void CAudioProcessStack::syncLanePorts(CLane* lane)
{
    for (int32_t j = 0; j < lane->portCount; ++j)
        lane->ports[j].seen = false;
    for (int32_t i = 0; i < portCount(); ++i)
        syncLanePort(lane, portAt(i));
    for (int32_t j = 0; j < lane->portCount;) {
        CLanePort& lp = lane->ports[j];
        if (lp.seen) {
            ++j;
            continue;
        }
        if (lane->stageCount > 0) {
            CStage* first = lane->stages[0];
            for (int32_t k = 0; k < first->count; ++k) {
                CStageProcess* sp = first->items[k];
                if (sp->connections[j] && sp->process)
                    if (CAudioProcessPort* port = sp->process->findPort(lp.key))
                        port->deleteConnection(sp->connections[j]);
                for (int32_t m = j + 1; m < lane->portCount; ++m)
                    sp->connections[m - 1] = sp->connections[m];
                sp->connections[lane->portCount - 1] = nullptr;
            }
        }
        for (int32_t c = 0; c < lp.codeCount; ++c)
            removeChannel(lane, lp.codes[c]);
        for (int32_t m = j + 1; m < lane->portCount; ++m)
            lane->ports[m - 1] = lane->ports[m];
        --lane->portCount;
    }
}

void CAudioProcessStack::syncLanePort(CLane* lane, CAudioProcessPort* port)
{
    int32_t j = 0;
    while (j < lane->portCount && lane->ports[j].key != port->key)
        ++j;
    if (j == lane->portCount) {
        if (lane->portCount == kMaxLanePorts)
            return;  // more input ports than a lane carries: the extra ones stay unconnected
        lane->ports[j] = CLanePort();
        lane->ports[j].key = port->key;
        ++lane->portCount;
    }
    CLanePort& lp = lane->ports[j];
    lp.port = port;
    lp.seen = true;
    uint32_t codes = 0;
    for (int32_t i = 0; i < port->channelCount; ++i)
        if (port->channels[i].attribute == lane->group && port->channels[i].code >= 0 &&
            port->channels[i].code < kMaxPortChannels)
            codes |= 1u << port->channels[i].code;
    for (int32_t c = 0; c < lp.codeCount;) {
        int32_t code = lp.codes[c];
        if (codes & (1u << code)) {
            codes &= ~(1u << code);
            ++c;
            continue;
        }
        removeChannel(lane, code);
        for (int32_t m = c + 1; m < lp.codeCount; ++m)
            lp.codes[m - 1] = lp.codes[m];
        --lp.codeCount;
    }
    for (int32_t code = 0; code < kMaxPortChannels; ++code) {
        if (!(codes & (1u << code)))
            continue;
        lp.codes[lp.codeCount++] = code;
        addChannel(lane, code);
    }
    if (lane->stageCount == 0)
        return;
    CStage* first = lane->stages[0];
    for (int32_t k = 0; k < first->count; ++k) {
        CStageProcess* sp = first->items[k];
        if (!sp->process)
            continue;
        if (lp.codeCount > 0 && !sp->connections[j]) {
            sp->connections[j] = sp->process->addInputConnection(lp.key, 0);
        } else if (lp.codeCount == 0 && sp->connections[j]) {
            if (CAudioProcessPort* p = sp->process->findPort(lp.key))
                p->deleteConnection(sp->connections[j]);
            sp->connections[j] = nullptr;
        }
    }
}

void CAudioProcessStack::addChannel(CLane* lane, int32_t code)
{
    ++lane->useCount;
    bool inUse = lane->codeUses[code]++ > 0;
    if (inUse || (!definition->isChannelStack && lane->useCount > 1))
        return;
    int32_t strand = lane->strandCount++;
    lane->strandOfCode[code] = strand;
    lane->codeOfStrand[strand] = code;
    for (int32_t k = 0; k < lane->stageCount; ++k) {
        CStageProcess* sp = newStageProcess(lane, k, strand);
        if (k == 0) {
            for (int32_t j = 0; j < lane->portCount; ++j)
                if (lane->ports[j].codeCount > 0 && sp->process)
                    sp->connections[j] = sp->process->addInputConnection(lane->ports[j].key, 0);
        }
        if (k == lane->stageCount - 1 && sp->process)
            logMapError(addOutputSource(sp->process));
    }
}

void CAudioProcessStack::removeChannel(CLane* lane, int32_t code)
{
    --lane->useCount;
    bool stillUsed = --lane->codeUses[code] > 0;
    if (stillUsed || (!definition->isChannelStack && lane->useCount > 0))
        return;
    if (lane->strandCount == 0)
        return;
    int32_t s = definition->isChannelStack ? lane->strandOfCode[code] : 0;
    for (int32_t t = s + 1; t < lane->strandCount; ++t) {
        lane->codeOfStrand[t - 1] = lane->codeOfStrand[t];
        lane->strandOfCode[lane->codeOfStrand[t - 1]] = t - 1;
    }
    --lane->strandCount;
    for (int32_t k = 0; k < lane->stageCount; ++k) {
        CStage* stage = lane->stages[k];
        if (s >= stage->count)
            continue;
        CStageProcess* sp = stage->items[s];
        if (sp->process) {
            if (k == lane->stageCount - 1)
                removeOutputSource(sp->process);
            sp->process->unlinkAll();
        }
        destroyStageProcess(sp);
        for (int32_t m = s + 1; m < stage->count; ++m)
            stage->items[m - 1] = stage->items[m];
        --stage->count;
    }
}

// ---- Stages ----

int32_t CAudioProcessStack::wantedStages(const CLane* lane) const
{
    if (!definition || definition->stackParam.isEmpty())
        return 1;
    if (!m_stackStorage || !m_stackStorage->isValid())
        return 1;
    double v = readParamValue(m_stackStorage, lane->group, 0, 1.0);
    if (!(v == v))
        return 1;
    double r = std::round(v);
    // A negative size cannot be built: no stages, as for 0. Sizes beyond 64 stages are held there.
    return r < 0.0 ? 0 : (r > 64.0 ? 64 : int32_t(r));
}

void CAudioProcessStack::detachLastStage(CLane* lane)
{
    if (lane->stageCount == 0)
        return;
    CStage* last = lane->stages[lane->stageCount - 1];
    for (int32_t k = 0; k < last->count; ++k)
        if (CAudioProcessBase* p = last->items[k]->process)
            removeOutputSource(p);
}

void CAudioProcessStack::attachLastStage(CLane* lane)
{
    if (lane->stageCount == 0)
        return;
    CStage* last = lane->stages[lane->stageCount - 1];
    for (int32_t k = 0; k < last->count; ++k)
        if (CAudioProcessBase* p = last->items[k]->process)
            logMapError(addOutputSource(p));
}

void CAudioProcessStack::connectStageZero(CLane* lane)
{
    CStage* first = lane->stages[0];
    for (int32_t j = 0; j < lane->portCount; ++j) {
        if (lane->ports[j].codeCount == 0)
            continue;
        for (int32_t k = 0; k < first->count; ++k) {
            CStageProcess* sp = first->items[k];
            if (sp->process && !sp->connections[j])
                sp->connections[j] = sp->process->addInputConnection(lane->ports[j].key, 0);
        }
    }
}

void CAudioProcessStack::syncStages(CLane* lane)
{
    const int32_t wanted = wantedStages(lane);
    if (wanted == lane->stageCount)
        return;
    const int32_t before = lane->stageCount;
    detachLastStage(lane);
    if (wanted < lane->stageCount) {
        if (wanted > 0) {
            CStage* prev = lane->stages[wanted - 1];
            CStage* gone = lane->stages[wanted];
            for (int32_t k = 0; k < gone->count && k < prev->count; ++k)
                if (prev->items[k]->process && gone->items[k]->process)
                    prev->items[k]->process->removeOutputTarget(gone->items[k]->process, 0, 0);
        }
        for (int32_t s = lane->stageCount - 1; s >= wanted; --s)
            destroyStage(lane->stages[s]);
        lane->stageCount = wanted;
    } else {
        for (int32_t s = lane->stageCount; s < wanted; ++s) {
            CStage* stage = poolNew<CStage>();
            lane->stages.add(lane->stageCount, stage);
            for (int32_t strand = 0; strand < lane->strandCount; ++strand)
                newStageProcess(lane, s, strand);
        }
    }
    if (lane->stageCount < 1)
        return;
    if (before == 0)
        connectStageZero(lane);
    attachLastStage(lane);
}

CAudioProcessStack::CStageProcess* CAudioProcessStack::newStageProcess(CLane* lane, int32_t s, int32_t strand)
{
    CStage* stage = lane->stages[s];
    CStageProcess* sp = poolNew<CStageProcess>();
    // Strands are appended in order, so the record lands at index `strand`.
    (void)strand;
    stage->items.add(stage->count, sp);
    sp->process = createStageProcess(lane, s);
    if (s > 0 && sp->process) {
        CStage* prev = lane->stages[s - 1];
        int32_t k = stage->count - 1;
        if (k < prev->count && prev->items[k]->process)
            logMapError(prev->items[k]->process->addOutputTarget(sp->process, 0, 0));
    }
    return sp;
}

CAudioProcessBase* CAudioProcessStack::createStageProcess(CLane* lane, int32_t elementIndex)
{
    CAudioProcessBase* p = nullptr;
    CErrorTrace* e = definition->createProcess(p, *fullName, context, lane->group, elementIndex, bufferPool, true,
                                               false);
    if (e) {
        logErrorTrace(e);
        freeErrorTrace(e);
        // A stage that could not be made stays empty and is neither wired nor run.
        if (p) {
            delete p;
            p = nullptr;
        }
    }
    return p;
}

void CAudioProcessStack::destroyStageProcess(CStageProcess* sp)
{
    delete sp->process;
    sp->process = nullptr;
    poolDelete(sp);
}

void CAudioProcessStack::destroyStage(CStage* stage)
{
    for (int32_t k = stage->count - 1; k >= 0; --k)
        destroyStageProcess(stage->items[k]);
    stage->count = 0;
    poolDelete(stage);
}

void CAudioProcessStack::destroyLane(CLane* lane)
{
    for (int32_t s = lane->stageCount - 1; s >= 0; --s)
        destroyStage(lane->stages[s]);
    lane->stageCount = 0;
    poolDelete(lane);
}

// ---- Lists ----

void CAudioProcessStack::rebuildRunList()
{
    m_runCount = 0;
    for (int32_t l = 0; l < m_laneCount; ++l) {
        CLane* lane = m_lanes[l];
        for (int32_t s = 0; s < lane->stageCount; ++s)
            for (int32_t k = 0; k < lane->stages[s]->count; ++k)
                if (CAudioProcessBase* p = lane->stages[s]->items[k]->process)
                    m_run.add(m_runCount, p);
    }
    m_run.add(m_runCount, nullptr);
    --m_runCount;
}

void CAudioProcessStack::rebuildHandOff()
{
    m_handOffCount = 0;
    for (int32_t l = 0; l < m_laneCount; ++l) {
        CLane* lane = m_lanes[l];
        if (lane->stageCount == 0 || lane->portCount == 0)
            continue;
        CStage* first = lane->stages[0];
        for (int32_t j = 0; j < lane->portCount; ++j) {
            CLanePort& lp = lane->ports[j];
            if (lp.codeCount == 0 || !lp.port)
                continue;
            CAudioChannelEntry map[kMaxPortChannels];
            CAudioChannelEntry** slots[kMaxPortChannels] = {};
            for (int32_t c = 0; c < lp.codeCount; ++c) {
                int32_t code = lp.codes[c];
                for (int32_t i = 0; i < lp.port->channelCount; ++i)
                    if (lp.port->channels[i].code == code && lp.port->channels[i].attribute == lane->group)
                        slots[c] = &lp.port->channelSlots[i];
                map[c] = CAudioChannelEntry{code, lane->group, maxLatency, 0, nullptr, nullptr};
            }
            if (!definition->isChannelStack) {
                CAudioProcessConnection* conn = first->count > 0 ? first->items[0]->connections[j] : nullptr;
                if (!conn)
                    continue;
                logMapError(conn->setChannelMap(map, lp.codeCount, sampleRate));
                for (int32_t c = 0; c < lp.codeCount; ++c)
                    if (slots[c])
                        m_handOff.add(m_handOffCount, CHandOff{conn, slots[c]});
            } else {
                for (int32_t c = 0; c < lp.codeCount; ++c) {
                    int32_t strand = lane->strandOfCode[lp.codes[c]];
                    CAudioProcessConnection* conn =
                        strand < first->count ? first->items[strand]->connections[j] : nullptr;
                    if (!conn || !slots[c])
                        continue;
                    logMapError(conn->setChannelMap(&map[c], 1, sampleRate));
                    m_handOff.add(m_handOffCount, CHandOff{conn, slots[c]});
                }
            }
        }
    }
    m_handOff.add(m_handOffCount, CHandOff{nullptr, nullptr});
    --m_handOffCount;
}

}  // namespace qel
