// The transport of the audio-UI channel. One base connector sits beside the interface base in each plug-in
// instance's tree ("interface-base-connector"); one client connector sits beside the interface client in
// each editor's tree ("interface-client-connector"). Client data (requests) runs at once on the sending
// thread inside the base's handlers; base data (updates and answers) is queued per client and fetched by
// the client connector's timer on the editor's UI thread.
//
// CParamInterfaceEndpoint is what both ends of a channel are to their connector: an object whose events
// are the message names it accepts, with a dispatch mutex held while one message runs and the reader
// from which its handlers take the fields.
//
// Base connector (CParamInterfaceBaseConnector, in-process form CParamInterfaceBaseConnectorUni, tag
// "other:param-interface-base-connector-uni"):
//   - setBase: the base's init binds itself, its unlistenAll unbinds.
//   - processClientData: a client's request, on the client's (UI) thread; connector mutex, then the base's
//     dispatch mutex, then the handler.
//   - sendBaseData / sendBaseMessage: the base's only way to send, from ANY thread including the host's
//     audio thread: the message is copied into the client's bounded queue (CParamInterfaceQueue) under the
//     queue lock, an unfair spin lock held only for the copy; no other lock is taken inside it and, once
//     the queue is warm, nothing is allocated. -1 sends to every registered client.
//   - registerClient / unregisterClient / takeBaseData / peekBaseDataSize: the client connector's side.
//
// Client connector (CParamInterfaceClientConnector, in-process form CParamInterfaceClientConnectorUni, tag
// "other:param-interface-client-connector-uni"), UI thread only: init registers with the base connector
// named by "base-connector" (resolved from the audio-side object that the root's "BaseConnectorRootPtr"
// points to, or from the UI root); "fps" creates a child timer of class "timer-tag" whose "tick" drains the
// queue: every taken message goes to the pending list and through the event "process-base-data-proxy"
// (delivered at once on the bridge's thread) to "process-base-data", which runs the pending messages on
// the attached client one by one. A message whose handler fails is logged and the others still run.
//
// Lock order: connector mutex, endpoint dispatch mutex, (whatever the handler takes), queue lock.
#pragma once
#include <cstdint>
#include <mutex>

#include "Core/CArray.h"
#include "Core/CByteBuffer.h"
#include "Core/CObject.h"
#include "Core/CTreeMap.h"
#include "Other/CParamInterfaceMessage.h"
#include "Other/CParamInterfaceQueue.h"
#include "Platform/CUnfairLock.h"

namespace qel {

class CParamInterfaceClientConnectorUni;

class CParamInterfaceEndpoint {
public:
    virtual ~CParamInterfaceEndpoint() = default;
    // The object whose events are the accepted message names.
    virtual CObject* endpointObject() = 0;
    // Points the reader at the message, reads its name and runs the event of that name. The caller holds
    // dispatchMutex.
    [[nodiscard]] CErrorTrace* runMessage(const uint8_t* bytes, int32_t size, int32_t position);

    std::recursive_mutex dispatchMutex;
    CParamInterfaceReader messageReader;
};

class CParamInterfaceBaseConnector : public CObject {
public:
    ~CParamInterfaceBaseConnector() override;

    virtual void sendBaseData(int32_t clientId, CByteBuffer& message) = 0;
    virtual void sendBaseMessage(int32_t clientId, const CParamInterfaceMessage& message) = 0;
    // Runs one request on the base; "No base object defined." while no base is bound.
    [[nodiscard]] virtual CErrorTrace* processClientData(const CParamInterfaceReader& request);

    void setBase(CParamInterfaceEndpoint* newBase);
    CParamInterfaceEndpoint* getBase();

    // Queue operations, each under the queue lock.
    void queueBaseData(int32_t clientId, const CByteBuffer& message);
    bool takeBaseData(int32_t clientId, CByteBuffer& out);
    uint32_t peekBaseDataSize(int32_t clientId);

protected:
    // The queue of an id, made on first use; the caller holds queueLock.
    CParamInterfaceQueue& queueOf(int32_t clientId);
    void dropQueue(int32_t clientId);

    platform::CUnfairLock queueLock;
    CIntMap<CParamInterfaceQueue*> queues;
    std::recursive_mutex connectorMutex;
    CParamInterfaceEndpoint* base = nullptr;
};

class CParamInterfaceBaseConnectorUni : public CParamInterfaceBaseConnector {
public:
    ~CParamInterfaceBaseConnectorUni() override;

    void sendBaseData(int32_t clientId, CByteBuffer& message) override;
    void sendBaseMessage(int32_t clientId, const CParamInterfaceMessage& message) override;

    int32_t registerClient(CParamInterfaceClientConnectorUni* client);
    void unregisterClient(int32_t clientId);
    int32_t clientCount();

private:
    template <typename Push>
    void deliver(int32_t clientId, Push push);

    int32_t lastClientId = -1;
    CIntMap<CParamInterfaceClientConnectorUni*> clients;
};

class CParamInterfaceClientConnector : public CObject {
public:
    ~CParamInterfaceClientConnector() override;

    [[nodiscard]] CErrorTrace* init() override;
    // Sends one request; true when the base handled it without error.
    virtual bool sendClientData(CByteBuffer& message) = 0;
    // Fetches the base data waiting for this client; nothing here.
    [[nodiscard]] virtual CErrorTrace* pollBaseData() { return nullptr; }
    QEL_EVENT_HANDLER(CParamInterfaceClientConnector, onProcessBaseData)

    static void registerEvents(CClassMeta* meta);

    int32_t attachClient(CParamInterfaceEndpoint* newClient);
    void detachClient();
    // Hands one base message over to the UI thread's processing (content taken over).
    void postBaseData(CByteBuffer& message);
    int32_t getClientId() const { return clientId; }

protected:
    int32_t clientId = 0;
    std::recursive_mutex connectorMutex;
    CParamInterfaceEndpoint* client = nullptr;
    platform::CUnfairLock pendingLock;
    CPtrArray<CByteBuffer>* pending = nullptr;
    int32_t pendingCount = 0;
};

class CParamInterfaceClientConnectorUni : public CParamInterfaceClientConnector {
public:
    ~CParamInterfaceClientConnectorUni() override = default;

    [[nodiscard]] CErrorTrace* init() override;
    void detach() override;
    bool sendClientData(CByteBuffer& message) override;
    [[nodiscard]] CErrorTrace* pollBaseData() override;
    QEL_ATTR_HANDLER(CParamInterfaceClientConnectorUni, attrFps)
    QEL_EVENT_HANDLER(CParamInterfaceClientConnectorUni, onTimer)

    static void registerEvents(CClassMeta* meta);

    CParamInterfaceBaseConnectorUni* getBaseConnector() const { return baseConnector; }

private:
    friend class CParamInterfaceBaseConnectorUni;
    CParamInterfaceBaseConnectorUni* baseConnector = nullptr;
    CObject* timer = nullptr;
};

}  // namespace qel
