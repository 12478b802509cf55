#include "Audio/CAudioInterfaceBase.h"

#include "Audio/CAudioVizCollector.h"

namespace qel {

#define QEL_BASE_PASS(error) passErrorContext((error), QEL_SOURCE_PATH, __LINE__, getFullName())

CAudioInterfaceBase::~CAudioInterfaceBase() {
    delete exportSlotNameListener;
    vizListens.clear();
}

void CAudioInterfaceBase::registerEvents(CClassMeta* meta) {
    CParamInterfaceBase::registerEvents(meta);
    struct CRow {
        const char* name;
        CEventHandlerFunc handler;
    };
    const CRow rows[] = {
        {"listen-viz", &onListenVizThunk},
        {"unlisten-viz", &onUnlistenVizThunk},
        {"request-viz-data", &onRequestVizDataThunk},
        {"request-export-slot-names", &onRequestExportSlotNamesThunk},
        {"request-internal-channel-count", &onRequestInternalChannelCountThunk},
        {"request-group-count", &onRequestGroupCountThunk},
        {"request-io-channel-counts", &onRequestIoChannelCountsThunk},
        {"request-sample-rate", &onRequestSampleRateThunk},
        {"import-channel-labels", &onImportChannelLabelsThunk},
    };
    for (const CRow& row : rows) meta->addEventHandler(CString(row.name), row.handler);
}

CErrorTrace* CAudioInterfaceBase::init() {
    if (CErrorTrace* error = CParamInterfaceBase::init()) return QEL_BASE_PASS(error);
    CAudioVizCollector* found = nullptr;
    if (CErrorTrace* error = findObjectByAttr(found, CString("viz-collector"), true)) return QEL_BASE_PASS(error);
    vizCollector = found;
    delete exportSlotNameListener;
    exportSlotNameListener = new CExportSlotNameListener();
    exportSlotNameListener->owner = this;
    exportSlotNameListener->listenTo(vizCollector, nullptr);
    return nullptr;
}

void CAudioInterfaceBase::endVizListen(const CVizListen& listen) {
    if (vizCollector == nullptr) return;
    if (listen.exportSlot == -1) {
        if (listen.entry != nullptr) vizCollector->unlistenStream(listen.entry);
    } else {
        vizCollector->unlistenExportSlot(listen.exportSlot, listen.name);
    }
}

void CAudioInterfaceBase::unlistenAll() {
    if (exportSlotNameListener != nullptr) exportSlotNameListener->listenTo(nullptr, nullptr);
    {
        std::lock_guard<std::recursive_mutex> guard(undoMutex);
        for (auto& node : vizListens) endVizListen(node.value);
    }
    CParamInterfaceBase::unlistenAll();
}

void CAudioInterfaceBase::beginParamEdit(CAudioParam* param, int32_t group, int32_t element) {
    if (dataProvider != nullptr) dataProvider->beginParamEdit(param, group, element);
}

void CAudioInterfaceBase::endParamEdit(CAudioParam* param, int32_t group, int32_t element) {
    if (dataProvider != nullptr) dataProvider->endParamEdit(param, group, element);
}

void CAudioInterfaceBase::CExportSlotNameListener::handleUpdate(const CUpdateItem*) {
    owner->sendExportSlotNames(kAllInterfaceClients);
}

// --- Sending ---

void CAudioInterfaceBase::sendEmpty(const char* name, int32_t clientId) {
    CParamInterfaceMessage message(name);
    send(clientId, message);
}

void CAudioInterfaceBase::clearClient() { sendEmpty("clear-client", kAllInterfaceClients); }
void CAudioInterfaceBase::startViz(int32_t clientId) { sendEmpty("start-viz", clientId); }
void CAudioInterfaceBase::stopViz(int32_t clientId) { sendEmpty("stop-viz", clientId); }

void CAudioInterfaceBase::updateIntChannelCount(int32_t clientId) {
    CParamInterfaceMessage message("update-internal-channel-count");
    message.addInt(dataProvider != nullptr ? dataProvider->getIntChannelCount() : 1);
    send(clientId, message);
}

void CAudioInterfaceBase::updateGroupCount(int32_t clientId) {
    CParamInterfaceMessage message("update-group-count");
    message.addInt(dataProvider != nullptr ? dataProvider->getGroupCount() : 1);
    send(clientId, message);
}

void CAudioInterfaceBase::updateIOChannelCounts(int32_t clientId) {
    CParamInterfaceMessage message("update-io-channel-counts");
    message.addInt(dataProvider != nullptr ? dataProvider->getInputChannelCount() : 1);
    message.addInt(dataProvider != nullptr ? dataProvider->getOutputChannelCount() : 1);
    message.addInt(dataProvider != nullptr ? dataProvider->getSidechainChannelCount() : 0);
    send(clientId, message);
}

void CAudioInterfaceBase::updateSampleRate(int32_t clientId) {
    std::lock_guard<std::recursive_mutex> guard(dispatchMutex);
    CParamInterfaceMessage message("update-sample-rate");
    message.addInt(++sampleRateChangeCounter);
    message.addDouble(dataProvider != nullptr ? dataProvider->getSampleRate() : 44100.0);
    send(clientId, message);
}

void CAudioInterfaceBase::sendExportSlotNames(int32_t clientId) {
    CParamInterfaceMessage message("export-slot-names");
    if (vizCollector != nullptr)
        CParamInterfaceMessage::logWrite(vizCollector->writeExportSlotNames(message.stream()));
    else
        message.addInt(0);
    send(clientId, message);
}

// --- Requests ---

CErrorTrace* CAudioInterfaceBase::onListenViz() {
    int32_t exportSlot = -1;
    CString name;
    int32_t listenId = 0;
    if (CErrorTrace* error = readMessageInt(messageReader, exportSlot)) return QEL_BASE_PASS(error);
    if (CErrorTrace* error = readMessageString(messageReader, name)) return QEL_BASE_PASS(error);
    if (CErrorTrace* error = readMessageInt(messageReader, listenId)) return QEL_BASE_PASS(error);
    // A slot outside 0..47 (other than -1 for this instance) names nothing; it is refused.
    if (exportSlot != -1 && !CAudioVizSlotManager::isValidIndex(exportSlot)) return nullptr;
    if (vizCollector == nullptr) return nullptr;
    CAudioVizStreamEntry* entry = exportSlot == -1 ? vizCollector->getVizEntry(name) : nullptr;
    std::lock_guard<std::recursive_mutex> guard(undoMutex);
    if (vizListens.find(listenId) != nullptr) return nullptr;
    CVizListen& listen = vizListens.getOrAdd(listenId)->value;
    listen.exportSlot = exportSlot;
    listen.listenId = listenId;
    if (exportSlot == -1) {
        listen.entry = entry;
        vizCollector->listenStream(entry);
    } else {
        listen.name = name;
        vizCollector->listenExportSlot(exportSlot, name);
    }
    return nullptr;
}

CErrorTrace* CAudioInterfaceBase::onUnlistenViz() {
    int32_t listenId = 0;
    if (CErrorTrace* error = readMessageInt(messageReader, listenId)) return QEL_BASE_PASS(error);
    std::lock_guard<std::recursive_mutex> guard(undoMutex);
    auto* node = vizListens.find(listenId);
    if (node == nullptr) return nullptr;
    endVizListen(node->value);
    vizListens.remove(node);
    return nullptr;
}

CErrorTrace* CAudioInterfaceBase::onRequestVizData() {
    int32_t clientId = 0;
    double frameRate = 0.0;
    if (CErrorTrace* error = readMessageInt(messageReader, clientId)) return QEL_BASE_PASS(error);
    if (CErrorTrace* error = readMessageDouble(messageReader, frameRate)) return QEL_BASE_PASS(error);
    CParamInterfaceMessage message("viz-data");
    if (vizCollector != nullptr) CParamInterfaceMessage::logWrite(vizCollector->writeVizData(message.stream(), frameRate));
    send(clientId, message);
    return nullptr;
}

CErrorTrace* CAudioInterfaceBase::onRequestExportSlotNames() {
    int32_t clientId = 0;
    if (CErrorTrace* error = readMessageInt(messageReader, clientId)) return QEL_BASE_PASS(error);
    sendExportSlotNames(clientId);
    return nullptr;
}

CErrorTrace* CAudioInterfaceBase::onRequestInternalChannelCount() {
    int32_t clientId = 0;
    if (CErrorTrace* error = readMessageInt(messageReader, clientId)) return QEL_BASE_PASS(error);
    updateIntChannelCount(clientId);
    return nullptr;
}

CErrorTrace* CAudioInterfaceBase::onRequestGroupCount() {
    int32_t clientId = 0;
    if (CErrorTrace* error = readMessageInt(messageReader, clientId)) return QEL_BASE_PASS(error);
    updateGroupCount(clientId);
    return nullptr;
}

CErrorTrace* CAudioInterfaceBase::onRequestIoChannelCounts() {
    int32_t clientId = 0;
    if (CErrorTrace* error = readMessageInt(messageReader, clientId)) return QEL_BASE_PASS(error);
    updateIOChannelCounts(clientId);
    return nullptr;
}

CErrorTrace* CAudioInterfaceBase::onRequestSampleRate() {
    int32_t clientId = 0;
    if (CErrorTrace* error = readMessageInt(messageReader, clientId)) return QEL_BASE_PASS(error);
    updateSampleRate(clientId);
    return nullptr;
}

CErrorTrace* CAudioInterfaceBase::onImportChannelLabels() {
    if (dataProvider != nullptr) dataProvider->importChannelLabels();
    return nullptr;
}

}  // namespace qel
