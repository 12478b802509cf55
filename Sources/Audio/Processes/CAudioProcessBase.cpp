// The process node: construction, wiring, parameters and timed flags. The per-block steps are in
// CAudioProcessMixing.cpp.
#include "Audio/Processes/CAudioProcessBase.h"

#include "Audio/CAudioParamAllocDefs.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamDef.h"
#include "Audio/Filters/CAudioParamFilter.h"
#include "Audio/Processes/CAudioProcessContext.h"
#include "Audio/Processes/CAudioProcessDefBase.h"
#include "DSP/CAudioBufferPool.h"

namespace qel {

namespace {

constexpr int32_t kTimersPerPage = 32;

// Hands a map to a connection where the map is known to be within the limits; a refusal is logged.
void sendMap(CAudioProcessConnection* connection, const CAudioChannelEntry* map, int32_t count, double rate) {
    if (CErrorTrace* error = connection->setChannelMap(map, count, rate)) {
        logErrorTrace(error);
        freeErrorTrace(error);
    }
}

}  // namespace

double readParamValue(const CAudioParamStorage* storage, int32_t g, int32_t e, double fallback) {
    if (storage == nullptr || !storage->isValid()) return fallback;
    if (storage->isSingleGroup) g = 0;
    if (storage->isSingleElement) e = 0;
    if (e >= 0 && e < storage->getElementCount(g)) return storage->getGroupValues(g)[e * storage->elementSize];
    const double* def = storage->getDefaultElement(e >= 0 ? e : 0);
    return def != nullptr ? def[0] : fallback;
}

const CAudioParamStorage* emptyParamStorage() {
    static const CAudioParamStorage empty{};
    return &empty;
}

// --- Construction ---------------------------------------------------------------------------------------------

CAudioProcessBase::CAudioProcessBase() {
    inputDelays.add(inputDelayCount, nullptr);
    inputDelayCount = 0;
    forwardList.add(forwardCount, CForward{nullptr, nullptr, 0});
    forwardCount = 0;
    inputConnections.add(inputConnectionTotal, nullptr);
    inputConnectionTotal = 0;
    mainPort = getPort(0);
    mainPort->layoutVersion = 1;
}

CAudioProcessBase::~CAudioProcessBase() {
    CAudioParamCollector* collector = context != nullptr ? context->paramCollector : nullptr;
    for (CAudioParamWatch* w = watches; w != nullptr;) {
        CAudioParamWatch* next = w->ownerLink;
        w->param->removeWatch(w);
        w = next;
    }
    watches = nullptr;
    if (collector != nullptr)
        for (int32_t i = 0; i < remapNames.count(); ++i) collector->releaseRemap(remapNames[i]);
    for (int32_t i = 0; i < timerPageCount; ++i) poolFree(timerPages[i]);
    timerPageCount = 0;
    for (int32_t i = filterCount - 1; i >= 0; --i) delete filters[i];
    filterCount = 0;
    for (CAudioChannelEntry* e = mixList; e != nullptr; e = e->next)
        if (e->buffer != nullptr) CAudioBufferPool::releaseBuffer(e->buffer);
    for (int32_t i = portTotal - 1; i >= 0; --i) delete ports[i];
    portTotal = 0;
}

CErrorTrace* CAudioProcessBase::init() { return nullptr; }
void CAudioProcessBase::update() {}
void CAudioProcessBase::process() {}
void CAudioProcessBase::registerParams() {}

// --- Ports and connections ------------------------------------------------------------------------------------

CAudioProcessPort* CAudioProcessBase::findPort(int32_t key) const {
    for (int32_t i = 0; i < portTotal; ++i)
        if (ports[i]->key == key) return ports[i];
    return nullptr;
}

CAudioProcessPort* CAudioProcessBase::getPort(int32_t key) {
    if (CAudioProcessPort* port = findPort(key)) return port;
    auto* port = new CAudioProcessPort(key);
    ports.add(portTotal, port);
    return port;
}

void CAudioProcessBase::deletePortAt(int32_t index) {
    delete ports[index];
    for (int32_t k = index + 1; k < portTotal; ++k) ports[k - 1] = ports[k];
    --portTotal;
    rebuildInputList();
}

CAudioProcessConnection* CAudioProcessBase::addInputConnection(int32_t portKey, int32_t sourceStream) {
    CAudioProcessConnection* connection = getPort(portKey)->addConnection();
    connection->sourceStream = sourceStream;
    connection->changeCounter = &changeCounter;
    rebuildInputList();
    return connection;
}

void CAudioProcessBase::rebuildInputList() {
    int32_t total = 0;
    for (int32_t p = 0; p < portTotal; ++p) total += ports[p]->connectionCount;
    inputConnections.growToHold(total + 1);
    inputConnectionTotal = 0;
    for (int32_t p = 0; p < portTotal; ++p)
        for (int32_t c = 0; c < ports[p]->connectionCount; ++c)
            inputConnections[inputConnectionTotal++] = ports[p]->connections[c];
    inputConnections[inputConnectionTotal] = nullptr;
}

void CAudioProcessBase::rebuildForwardList() {
    forwardCount = 0;
    for (int32_t p = 0; p < portTotal; ++p) {
        CAudioProcessPort* port = ports[p];
        for (int32_t t = 0; t < port->inputTargetCount; ++t)
            forwardList.add(forwardCount, CForward{port->inputTargets[t].connection, port->channelSlots,
                                                   port->channelCount});
    }
    forwardList.add(forwardCount, CForward{nullptr, nullptr, 0});
    --forwardCount;
}

void CAudioProcessBase::dropTargetConnection(CAudioProcessBase* target, int32_t dstPort,
                                             CAudioProcessConnection* connection) {
    if (target->getPort(dstPort)->deleteConnection(connection)) {
        ++target->changeCounter;
        target->rebuildInputList();
    }
}

// --- Output targets and sources -------------------------------------------------------------------------------

CErrorTrace* CAudioProcessBase::addOutputTarget(CAudioProcessBase* target, int32_t dstPort, int32_t srcPort) {
    if (isLeaf && targetTotal >= kMaxOutputTargets)
        return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__,
                               fullName != nullptr ? *fullName : gEmptyString,
                               CString("@qelstr_CAudioProcessBase_addOutputTarget_TooMany Output target refused: a "
                                       "process feeds at most %1 targets."),
                               CString(kMaxOutputTargets));
    const int32_t index = targetTotal;
    targets.add(targetTotal, COutputTarget{target, dstPort, srcPort});
    if (isLeaf) {
        CAudioProcessConnection* connection = target->addInputConnection(dstPort, srcPort);
        directConnections[index] = connection;
        sendMap(connection, outputMap, outputMapCount, ownSampleRate);
        return nullptr;
    }
    if (outputSourceTotal == 0) {
        addInputTarget(0, target, dstPort);
        return nullptr;
    }
    for (int32_t i = 0; i < outputSourceTotal; ++i)
        if (CErrorTrace* error = outputSources[i]->addOutputTarget(target, dstPort, srcPort))
            return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, fullName != nullptr ? *fullName : gEmptyString);
    return nullptr;
}

void CAudioProcessBase::removeOutputTarget(CAudioProcessBase* target, int32_t dstPort, int32_t srcPort) {
    int32_t index = 0;
    while (index < targetTotal && !(targets[index].targetProcess == target && targets[index].dstPort == dstPort &&
                                    targets[index].srcPort == srcPort))
        ++index;
    if (index == targetTotal) return;
    for (int32_t k = index + 1; k < targetTotal; ++k) targets[k - 1] = targets[k];
    --targetTotal;
    if (isLeaf) {
        dropTargetConnection(target, dstPort, directConnections[index]);
        for (int32_t k = index + 1; k < kMaxOutputTargets; ++k) directConnections[k - 1] = directConnections[k];
        directConnections[kMaxOutputTargets - 1] = nullptr;
    } else if (outputSourceTotal == 0) {
        removeInputTarget(0, target, dstPort);
    } else {
        for (int32_t i = 0; i < outputSourceTotal; ++i) outputSources[i]->removeOutputTarget(target, dstPort, srcPort);
    }
}

void CAudioProcessBase::addInputTarget(int32_t portKey, CAudioProcessBase* target, int32_t dstPort) {
    CAudioProcessPort* port = getPort(portKey);
    CAudioProcessConnection* connection = target->addInputConnection(dstPort, 0);
    port->inputTargets.add(port->inputTargetCount, CAudioProcessPort::CInputTarget{target, dstPort, connection});
    sendMap(connection, port->channels, port->channelCount, sampleRate);
    rebuildForwardList();
}

void CAudioProcessBase::removeInputTarget(int32_t portKey, CAudioProcessBase* target, int32_t dstPort) {
    CAudioProcessPort* port = findPort(portKey);
    if (port == nullptr) return;
    int32_t index = 0;
    while (index < port->inputTargetCount && !(port->inputTargets[index].targetProcess == target &&
                                               port->inputTargets[index].dstPort == dstPort))
        ++index;
    if (index == port->inputTargetCount) return;
    dropTargetConnection(target, dstPort, port->inputTargets[index].connection);
    for (int32_t k = index + 1; k < port->inputTargetCount; ++k) port->inputTargets[k - 1] = port->inputTargets[k];
    --port->inputTargetCount;
    if (port->key != 0 && port->connectionCount == 0 && port->inputTargetCount == 0) ++changeCounter;
    rebuildForwardList();
}

CErrorTrace* CAudioProcessBase::addOutputSource(CAudioProcessBase* source) {
    outputSources.add(outputSourceTotal, source);
    const bool first = outputSourceTotal == 1;
    for (int32_t i = 0; i < targetTotal; ++i) {
        const COutputTarget t = targets[i];
        if (first) removeInputTarget(0, t.targetProcess, t.dstPort);
        if (CErrorTrace* error = source->addOutputTarget(t.targetProcess, t.dstPort, t.srcPort))
            return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, fullName != nullptr ? *fullName : gEmptyString);
    }
    return nullptr;
}

void CAudioProcessBase::removeOutputSource(CAudioProcessBase* source) {
    int32_t index = 0;
    while (index < outputSourceTotal && outputSources[index] != source) ++index;
    if (index == outputSourceTotal) return;
    for (int32_t i = 0; i < targetTotal; ++i)
        source->removeOutputTarget(targets[i].targetProcess, targets[i].dstPort, targets[i].srcPort);
    for (int32_t k = index + 1; k < outputSourceTotal; ++k) outputSources[k - 1] = outputSources[k];
    --outputSourceTotal;
    if (outputSourceTotal == 0)
        for (int32_t i = 0; i < targetTotal; ++i) addInputTarget(0, targets[i].targetProcess, targets[i].dstPort);
}

void CAudioProcessBase::unlinkAll() {
    while (targetTotal > 0) removeOutputTarget(targets[0].targetProcess, targets[0].dstPort, targets[0].srcPort);
    outputSourceTotal = 0;
    for (int32_t p = 0; p < portTotal; ++p) {
        CAudioProcessPort* port = ports[p];
        for (int32_t t = 0; t < port->inputTargetCount; ++t)
            dropTargetConnection(port->inputTargets[t].targetProcess, port->inputTargets[t].dstPort,
                                 port->inputTargets[t].connection);
        port->inputTargetCount = 0;
    }
    // The list named the connections just deleted.
    rebuildForwardList();
}

CAudioChannelEntry** CAudioProcessBase::findPortChannel(CAudioChannelEntry*** slot, int32_t portKey,
                                                        int32_t channel, int32_t attribute) {
    CAudioChannelEntry** cell = nullptr;
    if (CAudioProcessPort* port = findPort(portKey)) {
        for (int32_t i = 0; i < port->channelCount && cell == nullptr; ++i)
            if (port->channels[i].code == channel && port->channels[i].attribute == attribute)
                cell = &port->channelSlots[i];
    }
    if (slot != nullptr) *slot = cell;
    return cell;
}

// --- Parameters -----------------------------------------------------------------------------------------------

CAudioParamWatch* CAudioProcessBase::watchParam(const CString& name, const CAudioParamStorage** storage,
                                                uint32_t* mask, bool allGroups, bool allElements) {
    CAudioParamCollector* collector = context != nullptr ? context->paramCollector : nullptr;
    if (collector == nullptr) {
        *storage = emptyParamStorage();
        *mask = 0;
        return nullptr;
    }
    CAudioParam* param = collector->getRemappedParam(name);
    CAudioParamWatch* watch =
        param->addWatch(storage, &updatePending, mask, allGroups ? -1 : group, allElements ? -1 : element);
    watch->ownerLink = watches;
    watches = watch;
    return watch;
}

void CAudioProcessBase::bindParam(CAudioParamAllocDef* allocation, const CAudioParamStorage** storage,
                                  uint32_t* mask) {
    CString name = fullName != nullptr ? *fullName : CString();
    name.appendChar('.');
    name.append(allocation->paramName);
    CAudioParamDef* declared = nullptr;
    if (definition != nullptr) {
        CString path(".");
        path.append(allocation->paramName);
        declared = dynamic_cast<CAudioParamDef*>(definition->findObject(path));
    }
    CAudioParamCollector* collector = context != nullptr ? context->paramCollector : nullptr;
    const bool stored = declared != nullptr &&
                        (declared->info.isPersistent || declared->info.isStorable || declared->info.isGlobal);
    if (collector != nullptr && (stored || collector->isRemapped(name))) {
        watchParam(name, storage, mask, allocation->useAllGroups, allocation->useAllElements);
        return;
    }
    *mask = 0;
    unboundMasks.add(unboundMaskCount, mask);
    *storage = declared != nullptr ? &declared->info.defaults : emptyParamStorage();
}

void CAudioProcessBase::allocParam(int32_t index, const CAudioParamStorage** storage, uint32_t* mask) {
    if (definition == nullptr) return;
    auto* node = definition->allocations.find(index);
    if (node != nullptr && node->value != nullptr) bindParam(node->value, storage, mask);
}

CErrorTrace* CAudioProcessBase::addParamFilter(CAudioParamFilterDef* filterDef, const CString& groupPath,
                                               CAudioProcessDefBase* processDef) {
    CAudioParamFilter* filter = filterDef->createFilter();
    CString base = fullName != nullptr ? *fullName : CString();
    base.append(groupPath);
    CStringArray sources, destinations;
    for (int32_t i = 0; i < filterDef->srcNames.count(); ++i)
        sources.add(CAudioProcessDefBaseInit::resolveName(filterDef->srcNames[i], base));
    for (int32_t i = 0; i < filterDef->dstNames.count(); ++i)
        destinations.add(CAudioProcessDefBaseInit::resolveName(filterDef->dstNames[i], base));
    (void)processDef;
    CAudioParamCollector* collector = context != nullptr ? context->paramCollector : nullptr;
    if (CErrorTrace* error = filter->init(filterDef, collector, sources, destinations)) {
        delete filter;
        return addErrorContext(error, CString(QEL_SOURCE_PATH), __LINE__,
                               fullName != nullptr ? *fullName : gEmptyString);
    }
    filter->attach();
    filters.add(filterCount, filter);
    return nullptr;
}

void CAudioProcessBase::addRemapName(const CString& name) { remapNames.add(name); }

// --- Timed flags ----------------------------------------------------------------------------------------------

void CAudioProcessBase::addTimerPage() {
    auto* page = static_cast<CTimer*>(poolAllocate(sizeof(CTimer) * kTimersPerPage));
    for (int32_t i = 0; i < kTimersPerPage; ++i)
        page[i] = CTimer{0.0, nullptr, i + 1 < kTimersPerPage ? &page[i + 1] : freeTimers};
    timerPages.add(timerPageCount, page);
    freeTimers = page;
}

void CAudioProcessBase::reserveTimedFlags(int32_t count) {
    while (timerPageCount * kTimersPerPage < count) addTimerPage();
}

void CAudioProcessBase::addTimedFlag(double seconds, bool* flag) {
    if (freeTimers == nullptr) addTimerPage();
    CTimer* timer = freeTimers;
    freeTimers = timer->next;
    *timer = CTimer{seconds, flag, nullptr};
    if (lastTimer != nullptr)
        lastTimer->next = timer;
    else
        activeTimers = timer;
    lastTimer = timer;
    updatePending = true;
}

void CAudioProcessBase::clearTimedFlags() {
    while (activeTimers != nullptr) {
        CTimer* timer = activeTimers;
        activeTimers = timer->next;
        timer->next = freeTimers;
        freeTimers = timer;
    }
    lastTimer = nullptr;
}

}  // namespace qel
