// CParamInterfaceBase: the audio-side end of the audio-UI channel, one per plug-in instance, and the
// instance's undo history (it is the CAudioParamUndo that the registries name in "param-undo"). It answers
// the generic requests of every editor's interface client: parameter listening and changes
// (CParamInterfaceBase.cpp), undo entries and the undo history (CParamInterfaceBaseUndo.cpp), registries,
// presets and banks (CParamInterfaceBaseRegistry.cpp). The audio-specific base (CAudioInterfaceBase,
// "audio:interface-base") derives from it.
//
// Threads and locks:
//   - Requests run on the sending editor's UI thread, one at a time: the base connector holds the dispatch
//     mutex while a handler runs. Only handlers (and teardown) change the listener maps and the open undo
//     entries.
//   - The undo mutex (of the CAudioParamUndo part) guards the three maps and the history; it is held only
//     for a lookup or an insertion and never while a parameter lock is taken or a registry is called.
//     The order is therefore: dispatch mutex, registry mutexes, parameter locks, notifier mutexes, undo
//     mutex, connector queue lock. A registry that announces a change under its own mutex resolves its
//     listeners under the undo mutex, so no path here takes a registry mutex or a notifier mutex (listening,
//     unlistening) while holding the undo mutex.
//   - CParamListener::update runs on whatever thread changed the parameter, the host's audio thread
//     included: it reads fields fixed at its creation, builds the update on the stack and queues it through
//     the connector's spin lock; nothing else.
//   - beginParamEdit runs under the changed parameter's lock; endParamEdit under no parameter lock. Every
//     edit begun is ended: when its entry is submitted or removed, replaced by a new entry of the same undo
//     id, or left open when the base is torn down.
#pragma once
#include <cstdint>

#include "Audio/CAudioParamUndo.h"
#include "Core/CTreeMap.h"
#include "Core/CUpdateNotifier.h"
#include "Other/CParamInterfaceConnector.h"

namespace qel {

class CAudioParam;
struct CAudioParamChange;
class CAudioParamInfo;
class CAudioParamRegistry;

// Data kind of a "registry-data" answer whose preset or bank could not be captured; the failure's text
// follows instead of a record.
inline constexpr int32_t kRegistryDataFailed = -1;

class CParamInterfaceBase : public CAudioParamUndo, public CParamInterfaceEndpoint {
public:
    class CParamListener : public CUpdateListener {
    public:
        ~CParamListener() override { listenTo(nullptr, nullptr); }
        void handleUpdate(const CUpdateItem* item) override;

        CParamInterfaceBase* base = nullptr;
        CAudioParam* param = nullptr;
        int32_t listenId = 0;
    };

    class CRegistryListener : public CUpdateListener {
    public:
        ~CRegistryListener() override { listenTo(nullptr, nullptr); }
        void handleUpdate(const CUpdateItem* item) override;

        CParamInterfaceBase* base = nullptr;
        CAudioParamRegistry* registry = nullptr;
        int32_t listenId = 0;
    };

    CParamInterfaceBase() = default;
    ~CParamInterfaceBase() override;

    [[nodiscard]] CErrorTrace* init() override;
    void unlistenAll() override;
    void onHistoryChange() override;
    CObject* endpointObject() override { return this; }

    // Edit gestures of the host; nothing here (the audio-specific base passes them to the wrapper).
    virtual void beginParamEdit(CAudioParam* param, int32_t group, int32_t element);
    virtual void endParamEdit(CAudioParam* param, int32_t group, int32_t element);

    QEL_EVENT_HANDLER(CParamInterfaceBase, onCreateUndoData)
    QEL_EVENT_HANDLER(CParamInterfaceBase, onRemoveUndoData)
    QEL_EVENT_HANDLER(CParamInterfaceBase, onSubmitUndoData)
    QEL_EVENT_HANDLER(CParamInterfaceBase, onRequestUndoHistory)
    QEL_EVENT_HANDLER(CParamInterfaceBase, onSetUndoHistoryPos)
    QEL_EVENT_HANDLER(CParamInterfaceBase, onListenParam)
    QEL_EVENT_HANDLER(CParamInterfaceBase, onUnlistenParam)
    QEL_EVENT_HANDLER(CParamInterfaceBase, onChangeParam)
    QEL_EVENT_HANDLER(CParamInterfaceBase, onResetParam)
    QEL_EVENT_HANDLER(CParamInterfaceBase, onListenRegistry)
    QEL_EVENT_HANDLER(CParamInterfaceBase, onUnlistenRegistry)
    QEL_EVENT_HANDLER(CParamInterfaceBase, onSetCurrentProgram)
    QEL_EVENT_HANDLER(CParamInterfaceBase, onRenamePreset)
    QEL_EVENT_HANDLER(CParamInterfaceBase, onActivateFactoryPreset)
    QEL_EVENT_HANDLER(CParamInterfaceBase, onActivatePreset)
    QEL_EVENT_HANDLER(CParamInterfaceBase, onRequestPreset)
    QEL_EVENT_HANDLER(CParamInterfaceBase, onRequestBank)
    QEL_EVENT_HANDLER(CParamInterfaceBase, onSetDefaultPreset)
    QEL_EVENT_HANDLER(CParamInterfaceBase, onActivateDefaultPreset)
    QEL_EVENT_HANDLER(CParamInterfaceBase, onExchangeShadowPreset)
    QEL_EVENT_HANDLER(CParamInterfaceBase, onUpdateShadowPreset)

    static void registerEvents(CClassMeta* meta);

    // Senders (any thread).
    void sendParamInfo(int32_t listenId, const CAudioParamInfo* info, const CAudioParamChange* change);
    void sendParam(int32_t listenId, const CAudioParamChange& change);
    void sendUndoHistory(int32_t clientId);
    void sendRegistry(int32_t listenId, int32_t bankKind);
    // "registry-data" with the captured record, or, when capturing failed, data kind kRegistryDataFailed
    // and the failure's text (logged here; the record is freed).
    void sendRegistryData(int32_t listenId, int32_t tag, int32_t dataKind, const CWriteSeqBuffer& record,
                          CErrorTrace* failure);
    // Queues a built message for a client (or -1); nothing while no connector is bound.
    void send(int32_t clientId, const CParamInterfaceMessage& message);

    // The registry of a registry listen id: "No param registry object '%1' found." for an unknown id,
    // "Param registry object '%1' is NULL." when no registry had the listened name. Under the undo mutex.
    [[nodiscard]] CErrorTrace* getRegistry(int32_t listenId, CAudioParamRegistry*& registry);

    // Calls endParamEdit for every element the entry touched, parameters in name order, keys ascending.
    void endParamEdits(CAudioParamUndoData* entry);
    // Takes the open entry of an undo id out of the map (null when the id is not open).
    CAudioParamUndoData* takeUndoEntry(int32_t undoId);

    CParamInterfaceBaseConnector* connector = nullptr;
    CIntMap<CAudioParamUndoData*> openUndoEntries;
    int32_t sampleRateChangeCounter = 0;
    CIntMap<CParamListener> paramListeners;
    CIntMap<CRegistryListener> registryListeners;

private:
    // Ends a listen: the listener leaves its notifier before the undo mutex is taken to drop its node, since
    // a notifier calls its listeners under its own mutex and they may take the undo mutex.
    template <typename Map>
    void removeListener(Map& map, int32_t listenId) {
        CUpdateListener* listener = nullptr;
        {
            std::lock_guard<std::recursive_mutex> guard(undoMutex);
            auto* node = map.find(listenId);
            if (node == nullptr) return;
            listener = &node->value;
        }
        listener->listenTo(nullptr, nullptr);
        std::lock_guard<std::recursive_mutex> guard(undoMutex);
        if (auto* node = map.find(listenId)) map.remove(node);
    }
    // The handlers' common start of the registry messages: reads the listen id and resolves it.
    [[nodiscard]] CErrorTrace* readRegistry(CAudioParamRegistry*& registry);
    // Closes (ends the edits of, and destroys) every open entry.
    void closeOpenUndoEntries();
};

}  // namespace qel
