#include "Audio/CAudioInterfaceClient.h"

#include "Audio/CAudioParamConverter.h"
#include "Audio/CAudioParamInfo.h"

namespace qel {

#define QEL_CLIENT_PASS(error) passErrorContext((error), QEL_SOURCE_PATH, __LINE__, getFullName())

CAudioInterfaceClient::~CAudioInterfaceClient() { delete groupNamesInfo; }

void CAudioInterfaceClient::registerEvents(CClassMeta* meta) {
    CParamInterfaceClient::registerEvents(meta);
    struct CRow {
        const char* name;
        CEventHandlerFunc handler;
    };
    const CRow rows[] = {
        {"start-viz", &onStartVizThunk},
        {"stop-viz", &onStopVizThunk},
        {"clear-client", &onClearClientThunk},
        {"update-internal-channel-count", &onUpdateInternalChannelCountThunk},
        {"update-group-count", &onUpdateGroupCountThunk},
        {"update-io-channel-counts", &onUpdateIoChannelCountsThunk},
        {"update-sample-rate", &onUpdateSampleRateThunk},
        {"registry-data", &onRegistryDataThunk},
        {"viz-data", &onVizDataThunk},
        {"export-slot-names", &onExportSlotNamesThunk},
        {"import-channel-labels", &onImportChannelLabelsThunk},
    };
    for (const CRow& row : rows) meta->addEventHandler(CString(row.name), row.handler);
}

CErrorTrace* CAudioInterfaceClient::init() {
    if (CErrorTrace* error = CParamInterfaceClient::init()) return QEL_CLIENT_PASS(error);
    intChannelCount = 2;
    groupCount = 2;
    inputChannelCount = 2;
    outputChannelCount = 2;
    sidechainChannelCount = 0;
    sampleRate = 44100.0;
    for (const char* name : {"request-internal-channel-count", "request-group-count", "request-io-channel-counts",
                             "request-sample-rate"})
        sendInts(name, {clientId});
    const CString groupNames = getAttrString("group-names-param");
    if (!groupNames.isEmpty()) {
        groupNamesListener.owner = this;
        listenParam(groupNames, &groupNamesListener);
    }
    return nullptr;
}

void CAudioInterfaceClient::unlistenAll() {
    for (auto& node : vizListens) sendInts("unlisten-viz", {node.key});
    CParamInterfaceClient::unlistenAll();
}

// --- Visualisation ---

int32_t CAudioInterfaceClient::listenViz(int32_t exportSlot, const CString& name) {
    const int32_t id = nextId(vizListenCounter);
    CVizListen& listen = vizListens.getOrAdd(id)->value;
    listen.exportSlot = exportSlot;
    listen.name = name;
    CParamInterfaceMessage message("listen-viz");
    message.addInt(exportSlot);
    message.addString(name);
    message.addInt(id);
    send(message);
    return id;
}

void CAudioInterfaceClient::unlistenViz(int32_t listenId) {
    auto* node = vizListens.find(listenId);
    if (node == nullptr) return;
    sendInts("unlisten-viz", {listenId});
    vizListens.remove(node);
}

void CAudioInterfaceClient::requestVizData(double frameRate) {
    CParamInterfaceMessage message("request-viz-data");
    message.addInt(clientId);
    message.addDouble(frameRate);
    send(message);
}

void CAudioInterfaceClient::requestExportSlotNames() { sendInts("request-export-slot-names", {clientId}); }

// --- Updates ---

CErrorTrace* CAudioInterfaceClient::readCount(int32_t& target, const char* eventName) {
    int32_t value = 0;
    if (CErrorTrace* error = readMessageInt(messageReader, value)) return QEL_CLIENT_PASS(error);
    target = value;
    return QEL_CLIENT_PASS(fireEvent(CString(eventName), false));
}

CErrorTrace* CAudioInterfaceClient::onUpdateInternalChannelCount() {
    return readCount(intChannelCount, "update-internal-channel-count");
}

CErrorTrace* CAudioInterfaceClient::onUpdateGroupCount() { return readCount(groupCount, "update-group-count"); }

CErrorTrace* CAudioInterfaceClient::onUpdateIoChannelCounts() {
    int32_t counts[3] = {};
    for (int32_t& count : counts)
        if (CErrorTrace* error = readMessageInt(messageReader, count)) return QEL_CLIENT_PASS(error);
    inputChannelCount = counts[0];
    outputChannelCount = counts[1];
    sidechainChannelCount = counts[2];
    return QEL_CLIENT_PASS(fireEvent(CString("update-io-channel-counts"), false));
}

CErrorTrace* CAudioInterfaceClient::onUpdateSampleRate() {
    int32_t counter = 0;
    double rate = 0.0;
    if (CErrorTrace* error = readMessageInt(messageReader, counter)) return QEL_CLIENT_PASS(error);
    if (CErrorTrace* error = readMessageDouble(messageReader, rate)) return QEL_CLIENT_PASS(error);
    // An older update overtaken by a newer one is stale.
    if (counter < sampleRateChangeCounter) return nullptr;
    sampleRateChangeCounter = counter;
    sampleRate = rate;
    return QEL_CLIENT_PASS(fireEvent(CString("update-sample-rate"), false));
}

CErrorTrace* CAudioInterfaceClient::onStartViz() {
    if (vizProcessor != nullptr) vizProcessor->onStartViz();
    return nullptr;
}

CErrorTrace* CAudioInterfaceClient::onStopViz() {
    if (vizProcessor != nullptr) vizProcessor->onStopViz();
    return nullptr;
}

CErrorTrace* CAudioInterfaceClient::onClearClient() {
    if (vizProcessor != nullptr) vizProcessor->onClearClient();
    return nullptr;
}

CErrorTrace* CAudioInterfaceClient::onVizData() {
    if (vizProcessor == nullptr) return nullptr;
    return QEL_CLIENT_PASS(vizProcessor->onVizData(messageReader));
}

CErrorTrace* CAudioInterfaceClient::onExportSlotNames() {
    if (vizProcessor == nullptr) return nullptr;
    return QEL_CLIENT_PASS(vizProcessor->onExportSlotNames(messageReader));
}

CErrorTrace* CAudioInterfaceClient::onImportChannelLabels() {
    sendInts("import-channel-labels", {});
    return nullptr;
}

// --- Group names ---

void CAudioInterfaceClient::getGroupName(CString& out, int32_t group) const {
    if (groupNamesInfo == nullptr) {
        out = CString(group + 1, 0, 10);
        return;
    }
    const CAudioParamStorage& store = groupNamesStorage;
    const int32_t size = store.elementSize > 0 ? store.elementSize : 1;
    double value = 0.0;
    if (store.getGroupCount() > 0 && store.getElementCount(0) > group && group >= 0)
        value = store.getGroupValues(0)[group * size];
    else if (store.getDefaultCount() / size > group && group >= 0)
        value = store.getDefaultValues()[group * size];
    else if (store.getDefaultCount() > 0)
        value = store.getDefaultValues()[0];
    const CAudioParamConverter* converter = groupNamesInfo->getConverter(0);
    out = converter != nullptr ? converter->valueToText(*groupNamesInfo, 0, &store.data, 0, value) : CString();
}

CErrorTrace* CAudioInterfaceClient::CGroupNamesParamListener::onParamInfo(CInputStream& in) {
    int32_t hasInfo = 0;
    if (CErrorTrace* error = readMessageInt(in, hasInfo))
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, owner->getFullName());
    if (hasInfo == 0) {
        delete owner->groupNamesInfo;
        owner->groupNamesInfo = nullptr;
        owner->groupNamesStorage.clear();
        return nullptr;
    }
    if (CErrorTrace* error = loadParamInfo(owner->groupNamesInfo, in))
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, owner->getFullName());
    const CAudioParamInfo& info = *owner->groupNamesInfo;
    owner->groupNamesStorage.reset(info.elementSize, info.dataType, info.isSingleGroup, info.isSingleElement);
    return nullptr;
}

void CAudioInterfaceClient::CGroupNamesParamListener::onParamChange(const CAudioParamChange& change) {
    const CAudioParamInfo* info = owner->groupNamesInfo;
    if (info == nullptr || change.elementSize != info->elementSize || change.dataType != info->dataType ||
        change.isSingleGroup != info->isSingleGroup || change.isSingleElement != info->isSingleElement)
        return;
    owner->groupNamesStorage.applyChange(change);
}

}  // namespace qel
