// CParamInterfaceClient: set-up, listening and requests.
#include "Audio/CParamInterfaceClient.h"

#include "Audio/CAudioParamChange.h"
#include "Audio/CAudioPreset.h"

namespace qel {

#define QEL_CLIENT_PASS(error) passErrorContext((error), QEL_SOURCE_PATH, __LINE__, getFullName())

void CParamInterfaceClient::registerEvents(CClassMeta* meta) {
    CObject::registerEvents(meta);
    meta->addEventHandler(CString("update-undo-history"), &onUpdateUndoHistoryThunk);
    meta->addEventHandler(CString("update-param-info"), &onUpdateParamInfoThunk);
    meta->addEventHandler(CString("update-param"), &onUpdateParamThunk);
    meta->addEventHandler(CString("update-registry"), &onUpdateRegistryThunk);
    meta->addEventHandler(CString("registry-data"), &onRegistryDataThunk);
}

CErrorTrace* CParamInterfaceClient::init() {
    if (CErrorTrace* error = CObject::init()) return QEL_CLIENT_PASS(error);
    CParamInterfaceClientConnector* found = nullptr;
    if (CErrorTrace* error = findObjectByAttr(found, CString("client-connector"), true)) return QEL_CLIENT_PASS(error);
    connector = found;
    clientId = connector->attachClient(this);
    requestUndoHistory();
    return nullptr;
}

void CParamInterfaceClient::unlistenAll() {
    for (auto& node : paramListens) sendInts("unlisten-param", {node.key});
    for (auto& node : registryListens) sendInts("unlisten-registry", {node.key});
    if (connector != nullptr) connector->detachClient();
    CObject::unlistenAll();
}

bool CParamInterfaceClient::send(CParamInterfaceMessage& message) {
    if (connector == nullptr) return false;
    CByteBuffer bytes;
    message.takeBytes(bytes);
    return connector->sendClientData(bytes);
}

void CParamInterfaceClient::sendInts(const char* name, std::initializer_list<int32_t> values) {
    CParamInterfaceMessage message(name);
    for (int32_t value : values) message.addInt(value);
    send(message);
}

// --- Listening ---

int32_t CParamInterfaceClient::listenParam(const CString& name, CParamInterfaceParamListener* listener) {
    const int32_t id = nextId(paramListenCounter);
    auto& listen = paramListens.getOrAdd(id)->value;
    listen.name = name;
    listen.listener = listener;
    CParamInterfaceMessage message("listen-param");
    message.addString(name);
    message.addInt(id);
    send(message);
    return id;
}

void CParamInterfaceClient::unlistenParam(int32_t listenId) {
    auto* node = paramListens.find(listenId);
    if (node == nullptr) return;
    sendInts("unlisten-param", {listenId});
    paramListens.remove(node);
}

void CParamInterfaceClient::listenRegistry(const CString& name, CParamInterfaceRegistryListener* listener,
                                           int32_t& listenId) {
    const int32_t id = nextId(registryListenCounter);
    auto& listen = registryListens.getOrAdd(id)->value;
    listen.name = name;
    listen.listener = listener;
    listenId = id;
    CParamInterfaceMessage message("listen-registry");
    message.addString(name);
    message.addInt(id);
    send(message);
    listener->onRegistryListen();
}

void CParamInterfaceClient::unlistenRegistry(int32_t listenId) {
    auto* node = registryListens.find(listenId);
    if (node == nullptr) return;
    sendInts("unlisten-registry", {listenId});
    registryListens.remove(node);
}

// --- Requests ---

void CParamInterfaceClient::requestUndoHistory() { sendInts("request-undo-history", {clientId}); }

int32_t CParamInterfaceClient::createUndoData(const CString& caption, bool merge, int32_t mergeKey) {
    const int32_t id = nextId(undoCounter);
    CParamInterfaceMessage message("create-undo-data");
    message.addInt(id);
    message.addString(caption);
    message.addFlag(merge);
    message.addInt(mergeKey);
    send(message);
    return id;
}

void CParamInterfaceClient::removeUndoData(int32_t undoId) { sendInts("remove-undo-data", {undoId}); }

void CParamInterfaceClient::submitUndoData(int32_t undoId, const CString& caption) {
    CParamInterfaceMessage message("submit-undo-data");
    message.addInt(undoId);
    message.addString(caption);
    send(message);
}

void CParamInterfaceClient::setUndoHistoryPos(int32_t position) { sendInts("set-undo-history-pos", {position}); }

void CParamInterfaceClient::changeParam(int32_t listenId, const CAudioParamChange& change, int32_t undoId) {
    CParamInterfaceMessage message("change-param");
    message.addInt(listenId);
    message.addInt(undoId);
    CParamInterfaceMessage::logWrite(change.save(message.stream()));
    send(message);
}

void CParamInterfaceClient::resetParam(int32_t listenId, int32_t group, int32_t element, int32_t undoId,
                                       bool fromFirst) {
    sendInts("reset-param", {listenId, group, element, undoId, fromFirst ? 1 : 0});
}

void CParamInterfaceClient::setCurrentProgram(int32_t registryId, int32_t index) {
    sendInts("set-current-program", {registryId, index});
}

void CParamInterfaceClient::renamePreset(int32_t registryId, int32_t index, const CString& name) {
    CParamInterfaceMessage message("rename-preset");
    message.addInt(registryId);
    message.addInt(index);
    message.addString(name);
    send(message);
}

void CParamInterfaceClient::activateFactoryPreset(int32_t registryId, int32_t index) {
    sendInts("activate-factory-preset", {registryId, index});
}

bool CParamInterfaceClient::activatePreset(int32_t registryId, const CAudioPreset& preset, int32_t group) {
    CParamInterfaceMessage message("activate-preset");
    message.addInt(registryId);
    message.addInt(group);
    CParamInterfaceMessage::logWrite(preset.save(message.stream()));
    return send(message);
}

void CParamInterfaceClient::requestPreset(int32_t registryId, int32_t tag, bool fromFactory, int32_t index,
                                          int32_t group) {
    sendInts("request-preset", {registryId, tag, fromFactory ? 1 : 0, index, group});
}

void CParamInterfaceClient::requestBank(int32_t registryId, int32_t tag, bool fromFactory) {
    sendInts("request-bank", {registryId, tag, fromFactory ? 1 : 0});
}

void CParamInterfaceClient::setDefaultPreset(int32_t registryId, const CAudioPreset& preset) {
    CParamInterfaceMessage message("set-default-preset");
    message.addInt(registryId);
    CParamInterfaceMessage::logWrite(preset.save(message.stream()));
    send(message);
}

void CParamInterfaceClient::activateDefaultPreset(int32_t registryId) {
    sendInts("activate-default-preset", {registryId});
}

void CParamInterfaceClient::exchangeShadowPreset(int32_t registryId) { sendInts("exchange-shadow-preset", {registryId}); }

void CParamInterfaceClient::updateShadowPreset(int32_t registryId) { sendInts("update-shadow-preset", {registryId}); }

}  // namespace qel
