#include "Other/CParamInterfaceConnector.h"

#include <utility>

namespace qel {

// --- Endpoint ---

CErrorTrace* CParamInterfaceEndpoint::runMessage(const uint8_t* bytes, int32_t size, int32_t position) {
    messageReader.point(bytes, size, position);
    CString name;
    if (CErrorTrace* error = messageReader.readString(name)) return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, gEmptyString);
    return endpointObject()->runEvent(name);
}

// --- Base connector ---

CParamInterfaceBaseConnector::~CParamInterfaceBaseConnector() { freeOwnedTreeNodes(queues); }

void CParamInterfaceBaseConnector::setBase(CParamInterfaceEndpoint* newBase) {
    std::lock_guard<std::recursive_mutex> guard(connectorMutex);
    base = newBase;
}

CParamInterfaceEndpoint* CParamInterfaceBaseConnector::getBase() {
    std::lock_guard<std::recursive_mutex> guard(connectorMutex);
    return base;
}

CErrorTrace* CParamInterfaceBaseConnector::processClientData(const CParamInterfaceReader& request) {
    std::lock_guard<std::recursive_mutex> guard(connectorMutex);
    if (base == nullptr)
        return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, getFullName(),
                               CString("@qelstr_CParamInterfaceBaseConnector_processClientData_NoBaseObject No base "
                                       "object defined."));
    std::lock_guard<std::recursive_mutex> dispatch(base->dispatchMutex);
    return passErrorContext(base->runMessage(request.getBytes(), request.getByteSize(), request.getPos()),
                            QEL_SOURCE_PATH, __LINE__, getFullName());
}

CParamInterfaceQueue& CParamInterfaceBaseConnector::queueOf(int32_t clientId) {
    auto* node = queues.getOrAdd(clientId);
    if (node->value == nullptr) node->value = new CParamInterfaceQueue();
    return *node->value;
}

void CParamInterfaceBaseConnector::dropQueue(int32_t clientId) {
    CParamInterfaceQueue* queue = nullptr;
    {
        platform::CUnfairLockGuard guard(queueLock);
        if (auto* node = queues.find(clientId)) {
            queue = node->value;
            queues.remove(node);
        }
    }
    delete queue;
}

void CParamInterfaceBaseConnector::queueBaseData(int32_t clientId, const CByteBuffer& message) {
    if (message.size() <= 0) return;
    platform::CUnfairLockGuard guard(queueLock);
    queueOf(clientId).push(message.data(), message.size());
}

bool CParamInterfaceBaseConnector::takeBaseData(int32_t clientId, CByteBuffer& out) {
    out.setSize(0);
    platform::CUnfairLockGuard guard(queueLock);
    auto* node = queues.find(clientId);
    return node != nullptr && node->value->take(out);
}

uint32_t CParamInterfaceBaseConnector::peekBaseDataSize(int32_t clientId) {
    platform::CUnfairLockGuard guard(queueLock);
    auto* node = queues.find(clientId);
    return node != nullptr ? node->value->peekSize() : 0u;
}

// --- In-process base connector ---

CParamInterfaceBaseConnectorUni::~CParamInterfaceBaseConnectorUni() {
    // Editors that outlive the instance must not reach a freed connector.
    platform::CUnfairLockGuard guard(queueLock);
    for (auto& node : clients) node.value->baseConnector = nullptr;
}

template <typename Push>
void CParamInterfaceBaseConnectorUni::deliver(int32_t clientId, Push push) {
    platform::CUnfairLockGuard guard(queueLock);
    if (clientId == kAllInterfaceClients) {
        for (auto& node : clients) push(queueOf(node.key));
    } else if (clients.find(clientId) != nullptr) {
        push(queueOf(clientId));
    }
}

void CParamInterfaceBaseConnectorUni::sendBaseData(int32_t clientId, CByteBuffer& message) {
    if (message.size() > 0)
        deliver(clientId, [&](CParamInterfaceQueue& queue) { queue.push(message.data(), message.size()); });
    message.setSize(0);
}

void CParamInterfaceBaseConnectorUni::sendBaseMessage(int32_t clientId, const CParamInterfaceMessage& message) {
    deliver(clientId, [&](CParamInterfaceQueue& queue) { queue.push(message.bytes()); });
}

int32_t CParamInterfaceBaseConnectorUni::registerClient(CParamInterfaceClientConnectorUni* client) {
    auto* queue = new CParamInterfaceQueue();  // made here, so the audio thread never makes one
    platform::CUnfairLockGuard guard(queueLock);
    const int32_t id = ++lastClientId;
    clients.getOrAdd(id)->value = client;
    auto* node = queues.getOrAdd(id);
    delete node->value;
    node->value = queue;
    return id;
}

void CParamInterfaceBaseConnectorUni::unregisterClient(int32_t clientId) {
    {
        platform::CUnfairLockGuard guard(queueLock);
        if (auto* node = clients.find(clientId)) clients.remove(node);
    }
    dropQueue(clientId);
}

int32_t CParamInterfaceBaseConnectorUni::clientCount() {
    platform::CUnfairLockGuard guard(queueLock);
    return clients.count();
}

// --- Client connector ---

CParamInterfaceClientConnector::~CParamInterfaceClientConnector() {
    if (pending != nullptr) {
        for (int32_t i = 0; i < pendingCount; ++i) delete (*pending)[i];
        delete pending;
    }
}

void CParamInterfaceClientConnector::registerEvents(CClassMeta* meta) {
    CObject::registerEvents(meta);
    meta->addEventHandler(CString("process-base-data"), &onProcessBaseDataThunk);
}

CErrorTrace* CParamInterfaceClientConnector::init() {
    if (CErrorTrace* error = CObject::init()) return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    listenObject(getFullName(), CString("process-base-data-proxy"), CString("process-base-data"));
    return nullptr;
}

int32_t CParamInterfaceClientConnector::attachClient(CParamInterfaceEndpoint* newClient) {
    std::lock_guard<std::recursive_mutex> guard(connectorMutex);
    client = newClient;
    return clientId;
}

void CParamInterfaceClientConnector::detachClient() {
    std::lock_guard<std::recursive_mutex> guard(connectorMutex);
    client = nullptr;
}

void CParamInterfaceClientConnector::postBaseData(CByteBuffer& message) {
    auto* held = new CByteBuffer(std::move(message));
    {
        platform::CUnfairLockGuard guard(pendingLock);
        if (pending == nullptr) pending = new CPtrArray<CByteBuffer>();
        pending->add(pendingCount, held);
    }
    CErrorTrace* error = fireEvent(CString("process-base-data-proxy"), false);
    if (error != nullptr) {
        logErrorTrace(error);
        freeErrorTrace(error);
    }
}

CErrorTrace* CParamInterfaceClientConnector::onProcessBaseData() {
    CPtrArray<CByteBuffer>* batch = nullptr;
    int32_t count = 0;
    {
        platform::CUnfairLockGuard guard(pendingLock);
        batch = pending;
        count = pendingCount;
        pending = nullptr;
        pendingCount = 0;
    }
    if (batch == nullptr) return nullptr;
    CErrorTrace* first = nullptr;
    {
        std::lock_guard<std::recursive_mutex> guard(connectorMutex);
        if (client == nullptr) {
            first = addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, getFullName(),
                                    CString("@qelstr_CParamInterfaceClientConnector_onProcessBaseData_NoClientObject "
                                            "No client object defined."));
        } else {
            std::lock_guard<std::recursive_mutex> dispatch(client->dispatchMutex);
            // Each message stands alone: a failing one is reported and the rest still run.
            for (int32_t i = 0; i < count; ++i) {
                CByteBuffer* message = (*batch)[i];
                CErrorTrace* error = passErrorContext(client->runMessage(message->data(), message->size(), 0),
                                                      QEL_SOURCE_PATH, __LINE__, getFullName());
                if (error == nullptr) continue;
                if (first == nullptr) {
                    first = error;
                } else {
                    logErrorTrace(error);
                    freeErrorTrace(error);
                }
            }
        }
    }
    for (int32_t i = 0; i < count; ++i) delete (*batch)[i];
    delete batch;
    return first;
}

// --- In-process client connector ---

void CParamInterfaceClientConnectorUni::registerEvents(CClassMeta* meta) {
    CParamInterfaceClientConnector::registerEvents(meta);
    meta->addAttrHandler(CString("fps"), &attrFpsThunk);
    meta->addEventHandler(CString("timer"), &onTimerThunk);
}

CErrorTrace* CParamInterfaceClientConnectorUni::init() {
    if (CErrorTrace* error = CParamInterfaceClientConnector::init())
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    CObject* start = root != nullptr ? root : this;
    if (CAttrValue* pointer = start->findAttr("BaseConnectorRootPtr")) {
        // The editor view stores the address of a variable that holds the instance's audio-side object.
        if (auto* holder = static_cast<CObject**>(pointer->getPointer()); holder != nullptr && *holder != nullptr)
            start = *holder;
    }
    CParamInterfaceBaseConnectorUni* found = nullptr;
    if (CErrorTrace* error = start->findObjectChecked(found, getAttrString("base-connector")))
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    baseConnector = found;
    clientId = found->registerClient(this);
    return nullptr;
}

void CParamInterfaceClientConnectorUni::detach() {
    if (baseConnector != nullptr) {
        baseConnector->unregisterClient(clientId);
        baseConnector = nullptr;
    }
    CParamInterfaceClientConnector::detach();
}

bool CParamInterfaceClientConnectorUni::sendClientData(CByteBuffer& message) {
    if (baseConnector == nullptr) return false;
    CParamInterfaceReader reader;
    reader.point(message.data(), message.size(), 0);
    CErrorTrace* error = baseConnector->processClientData(reader);
    const bool ok = error == nullptr;
    freeErrorTrace(error);
    return ok;
}

CErrorTrace* CParamInterfaceClientConnectorUni::pollBaseData() {
    if (baseConnector == nullptr) return nullptr;
    CByteBuffer message;
    while (baseConnector->takeBaseData(clientId, message)) postBaseData(message);
    return nullptr;
}

CErrorTrace* CParamInterfaceClientConnectorUni::attrFps(CAttrValue* value) {
    const double fps = value->getDouble();
    if (timer != nullptr)
        return passErrorContext(timer->setAttrDouble(CString("fps"), fps, true), QEL_SOURCE_PATH, __LINE__,
                                getFullName());
    CAttrMap attrs;
    attrs.getOrAdd("fps")->value.setDouble(fps);
    CObject* made = nullptr;
    CErrorTrace* error = createChild(made, getAttrString("timer-tag"), CString("timer"), false, &attrs);
    if (made == nullptr) return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    timer = made;
    if (error != nullptr) return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    listenObject(made->getFullName(), CString("tick"), CString("timer"));
    return nullptr;
}

CErrorTrace* CParamInterfaceClientConnectorUni::onTimer() {
    return passErrorContext(pollBaseData(), QEL_SOURCE_PATH, __LINE__, getFullName());
}

}  // namespace qel
