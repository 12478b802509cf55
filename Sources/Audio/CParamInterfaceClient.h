// CParamInterfaceClient: the editor-side end of the audio-UI channel, behind each editor's
// "interface-client" (created as "audio:interface-client", whose class CAudioInterfaceClient derives from
// it). It gives the editor's objects every operation that reaches the audio side (listening to parameters
// and registries, changes and resets, undo entries, moves through the undo history, program and preset
// operations); each sends one request through the client connector, which the base handles before the call
// returns. Answers and updates arrive later, at the connector's timer ticks, and go to the listener of the
// listen id they carry (CParamInterfaceClientUpdates.cpp). The client keeps the undo history's captions
// for history views ("undo-history-changed" tells them it changed).
//
// Ids: every listen id and undo id is counter + (client id << 16) + 1, one counter per kind, so the base
// routes every answer to its client without a table.
//
// Threads: UI thread only. The requests and the maps take no lock; incoming messages run inside the
// connector's processing with the dispatch mutex held, and listeners may send requests from them.
#pragma once
#include <cstdint>

#include "Core/CObject.h"
#include "Core/CStringArray.h"
#include "Core/CTreeMap.h"
#include "Other/CParamInterfaceConnector.h"

namespace qel {

struct CAudioParamChange;
class CAudioPreset;
class CAudioPresetBank;

// An editor object that follows a parameter.
class CParamInterfaceParamListener : public CCheckedObject {
public:
    ~CParamInterfaceParamListener() override = default;
    // Reads the has-info flag and, when set, the parameter's info from the stream, leaving the stream right
    // behind what it read.
    [[nodiscard]] virtual CErrorTrace* onParamInfo(CInputStream& in) = 0;
    virtual void onParamChange(const CAudioParamChange& change) = 0;
};

// An editor object that follows a parameter registry.
class CParamInterfaceRegistryListener : public CCheckedObject {
public:
    ~CParamInterfaceRegistryListener() override = default;
    // Right after "listen-registry" was sent; the listen id is already stored.
    virtual void onRegistryListen() = 0;
    virtual void onRegistryUpdate(bool /*factoryBank*/, const CString& /*registryId*/, const CStringArray& /*names*/,
                                  int32_t /*current*/) {}
    [[nodiscard]] virtual CErrorTrace* onPresetData(uint32_t /*tag*/, CAudioPreset& /*preset*/) { return nullptr; }
    [[nodiscard]] virtual CErrorTrace* onBankData(uint32_t /*tag*/, CAudioPresetBank& /*bank*/) { return nullptr; }
};

class CParamInterfaceClient : public CObject, public CParamInterfaceEndpoint {
public:
    template <typename Listener>
    struct CListen {
        CString name;
        Listener* listener = nullptr;
    };

    CParamInterfaceClient() = default;
    ~CParamInterfaceClient() override = default;

    [[nodiscard]] CErrorTrace* init() override;
    void unlistenAll() override;
    CObject* endpointObject() override { return this; }

    QEL_EVENT_HANDLER(CParamInterfaceClient, onUpdateUndoHistory)
    QEL_EVENT_HANDLER(CParamInterfaceClient, onUpdateParamInfo)
    QEL_EVENT_HANDLER(CParamInterfaceClient, onUpdateParam)
    QEL_EVENT_HANDLER(CParamInterfaceClient, onUpdateRegistry)
    QEL_EVENT_HANDLER(CParamInterfaceClient, onRegistryData)

    static void registerEvents(CClassMeta* meta);

    // --- Listening ---
    int32_t listenParam(const CString& name, CParamInterfaceParamListener* listener);
    void unlistenParam(int32_t listenId);
    void listenRegistry(const CString& name, CParamInterfaceRegistryListener* listener, int32_t& listenId);
    void unlistenRegistry(int32_t listenId);

    // --- Requests ---
    void requestUndoHistory();
    int32_t createUndoData(const CString& caption, bool merge, int32_t mergeKey);
    void removeUndoData(int32_t undoId);
    void submitUndoData(int32_t undoId, const CString& caption);
    void setUndoHistoryPos(int32_t position);
    void changeParam(int32_t listenId, const CAudioParamChange& change, int32_t undoId);
    void resetParam(int32_t listenId, int32_t group, int32_t element, int32_t undoId, bool fromFirst);
    void setCurrentProgram(int32_t registryId, int32_t index);
    void renamePreset(int32_t registryId, int32_t index, const CString& name);
    void activateFactoryPreset(int32_t registryId, int32_t index);
    // True when the base accepted the preset.
    bool activatePreset(int32_t registryId, const CAudioPreset& preset, int32_t group);
    void requestPreset(int32_t registryId, int32_t tag, bool fromFactory, int32_t index, int32_t group);
    void requestBank(int32_t registryId, int32_t tag, bool fromFactory);
    void setDefaultPreset(int32_t registryId, const CAudioPreset& preset);
    void activateDefaultPreset(int32_t registryId);
    void exchangeShadowPreset(int32_t registryId);
    void updateShadowPreset(int32_t registryId);

    // Sends a built request; false when there is no connector or the base refused it.
    bool send(CParamInterfaceMessage& message);
    int32_t getClientId() const { return clientId; }

    int32_t clientId = 0;
    CParamInterfaceClientConnector* connector = nullptr;
    CStringArray undoHistory;
    int32_t undoHistoryPos = 0;
    int32_t sampleRateChangeCounter = 0;
    int32_t undoCounter = 0;
    int32_t paramListenCounter = 0;
    int32_t registryListenCounter = 0;
    CIntMap<CListen<CParamInterfaceParamListener>> paramListens;
    CIntMap<CListen<CParamInterfaceRegistryListener>> registryListens;

protected:
    int32_t nextId(int32_t& counter) { return makeInterfaceId(counter++, clientId); }
    // A request of one registry listen id and ints.
    void sendInts(const char* name, std::initializer_list<int32_t> values);
};

}  // namespace qel
