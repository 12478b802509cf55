// CParamInterfaceBase: set-up, teardown, sending, and the parameter messages.
#include "Audio/CParamInterfaceBase.h"

#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamInfo.h"

namespace qel {

#define QEL_BASE_PASS(error) passErrorContext((error), QEL_SOURCE_PATH, __LINE__, getFullName())

CParamInterfaceBase::~CParamInterfaceBase() {
    registryListeners.clear();
    paramListeners.clear();
    // Teardown normally closed the open entries already (unlistenAll, where the edits can still end).
    freeOwnedTreeNodes(openUndoEntries);
}

void CParamInterfaceBase::registerEvents(CClassMeta* meta) {
    CObject::registerEvents(meta);
    struct CRow {
        const char* name;
        CEventHandlerFunc handler;
    };
    const CRow rows[] = {
        {"create-undo-data", &onCreateUndoDataThunk},
        {"remove-undo-data", &onRemoveUndoDataThunk},
        {"submit-undo-data", &onSubmitUndoDataThunk},
        {"request-undo-history", &onRequestUndoHistoryThunk},
        {"set-undo-history-pos", &onSetUndoHistoryPosThunk},
        {"listen-param", &onListenParamThunk},
        {"unlisten-param", &onUnlistenParamThunk},
        {"change-param", &onChangeParamThunk},
        {"reset-param", &onResetParamThunk},
        {"listen-registry", &onListenRegistryThunk},
        {"unlisten-registry", &onUnlistenRegistryThunk},
        {"set-current-program", &onSetCurrentProgramThunk},
        {"rename-preset", &onRenamePresetThunk},
        {"activate-factory-preset", &onActivateFactoryPresetThunk},
        {"activate-preset", &onActivatePresetThunk},
        {"request-preset", &onRequestPresetThunk},
        {"request-bank", &onRequestBankThunk},
        {"set-default-preset", &onSetDefaultPresetThunk},
        {"activate-default-preset", &onActivateDefaultPresetThunk},
        {"exchange-shadow-preset", &onExchangeShadowPresetThunk},
        {"update-shadow-preset", &onUpdateShadowPresetThunk},
    };
    for (const CRow& row : rows) meta->addEventHandler(CString(row.name), row.handler);
}

CErrorTrace* CParamInterfaceBase::init() {
    if (CErrorTrace* error = CAudioParamUndo::init()) return QEL_BASE_PASS(error);
    CParamInterfaceBaseConnector* foundConnector = nullptr;
    if (CErrorTrace* error = findObjectByAttr(foundConnector, CString("base-connector"), true))
        return QEL_BASE_PASS(error);
    CAudioParamCollector* foundCollector = nullptr;
    if (CErrorTrace* error = findObjectByAttr(foundCollector, CString("param-collector"), true))
        return QEL_BASE_PASS(error);
    connector = foundConnector;
    collector = foundCollector;
    connector->setBase(this);
    return nullptr;
}

void CParamInterfaceBase::unlistenAll() {
    for (auto& node : paramListeners) node.value.listenTo(nullptr, nullptr);
    for (auto& node : registryListeners) node.value.listenTo(nullptr, nullptr);
    if (connector != nullptr) connector->setBase(nullptr);
    // The host must not keep a gesture open for an editor that can no longer end it.
    closeOpenUndoEntries();
    CAudioParamUndo::unlistenAll();
}

void CParamInterfaceBase::beginParamEdit(CAudioParam*, int32_t, int32_t) {}
void CParamInterfaceBase::endParamEdit(CAudioParam*, int32_t, int32_t) {}

// --- Sending ---

void CParamInterfaceBase::send(int32_t clientId, const CParamInterfaceMessage& message) {
    if (connector != nullptr) connector->sendBaseMessage(clientId, message);
}

void CParamInterfaceBase::sendParamInfo(int32_t listenId, const CAudioParamInfo* info,
                                        const CAudioParamChange* change) {
    CParamInterfaceMessage message("update-param-info");
    message.addInt(listenId);
    message.addFlag(info != nullptr);
    if (info != nullptr) CParamInterfaceMessage::logWrite(info->save(message.stream()));
    message.addFlag(change != nullptr);
    if (change != nullptr) CParamInterfaceMessage::logWrite(change->save(message.stream()));
    send(interfaceIdClient(listenId), message);
}

void CParamInterfaceBase::sendParam(int32_t listenId, const CAudioParamChange& change) {
    CParamInterfaceMessage message("update-param");
    message.addInt(listenId);
    CParamInterfaceMessage::logWrite(change.save(message.stream()));
    send(interfaceIdClient(listenId), message);
}

void CParamInterfaceBase::CParamListener::handleUpdate(const CUpdateItem* item) {
    if (item == nullptr || item->payload == nullptr) return;
    const auto* update = static_cast<const CAudioParamUpdate*>(item->payload);
    if (update->change == nullptr) return;
    if (update->change->group == kParamLayoutGroup)
        base->sendParamInfo(listenId, param->info, update->change);
    else
        base->sendParam(listenId, *update->change);
}

// --- Parameter messages ---

CErrorTrace* CParamInterfaceBase::onListenParam() {
    CString name;
    int32_t listenId = 0;
    if (CErrorTrace* error = readMessageString(messageReader, name)) return QEL_BASE_PASS(error);
    if (CErrorTrace* error = readMessageInt(messageReader, listenId)) return QEL_BASE_PASS(error);
    if (collector == nullptr) return nullptr;
    CAudioParam* param = collector->getParam(name);
    CParamListener* listener = nullptr;
    {
        std::lock_guard<std::recursive_mutex> guard(undoMutex);
        if (paramListeners.find(listenId) != nullptr) return nullptr;
        listener = &paramListeners.getOrAdd(listenId)->value;
        listener->base = this;
        listener->param = param;
        listener->listenId = listenId;
    }
    // Under the parameter's lock no change can come between the listening and the first answers.
    CAudioParamLock lock(param, nullptr);
    listener->listenTo(collector, param);
    if (param->info == nullptr) {
        sendParamInfo(listenId, nullptr, nullptr);
        return nullptr;
    }
    CAudioParamStorage& store = param->values;
    const int32_t size = store.elementSize > 0 ? store.elementSize : 1;
    CAudioParamChange all = makeParamChange(store, kParamLayoutGroup, 0, store.getDefaultCount() / size, true, this,
                                            const_cast<double*>(store.getDefaultValues()), &store.data);
    sendParamInfo(listenId, param->info, &all);
    for (int32_t g = 0; g < store.getGroupCount(); ++g) {
        const int32_t elements = store.isValid() ? store.getElementCount(g) : 0;
        CAudioParamChange one = all;
        one.group = g;
        one.count = elements;
        one.values = elements > 0 ? store.getGroupValues(g) : nullptr;
        sendParam(listenId, one);
    }
    return nullptr;
}

CErrorTrace* CParamInterfaceBase::onUnlistenParam() {
    int32_t listenId = 0;
    if (CErrorTrace* error = readMessageInt(messageReader, listenId)) return QEL_BASE_PASS(error);
    removeListener(paramListeners, listenId);
    return nullptr;
}

CErrorTrace* CParamInterfaceBase::onChangeParam() {
    int32_t listenId = 0;
    int32_t undoId = 0;
    CAudioParamChangeBuffer buffer;
    CAudioParamChange change;
    if (CErrorTrace* error = readMessageInt(messageReader, listenId)) return QEL_BASE_PASS(error);
    if (CErrorTrace* error = readMessageInt(messageReader, undoId)) return QEL_BASE_PASS(error);
    if (CErrorTrace* error = CAudioParamChange::load(buffer, messageReader, change, this)) return QEL_BASE_PASS(error);
    CAudioParam* param = nullptr;
    CAudioParamUndoData* entry = nullptr;
    {
        std::lock_guard<std::recursive_mutex> guard(undoMutex);
        auto* node = paramListeners.find(listenId);
        if (node == nullptr) return nullptr;
        param = node->value.param;
        if (auto* open = openUndoEntries.find(undoId)) entry = open->value;
    }
    // The entry and its touched elements belong to the handlers, which the dispatch mutex serialises.
    CAudioParamLock lock(param, nullptr);
    const CAudioParamInfo* info = param->info;
    if (info == nullptr || change.elementSize != info->elementSize || change.dataType != info->dataType ||
        change.isSingleGroup != info->isSingleGroup || change.isSingleElement != info->isSingleElement)
        return nullptr;
    if (entry != nullptr) {
        CAudioParamUndoParam* saved = entry->findOrAddParam(param->getName());
        for (int32_t e = change.first; e < change.first + change.count; ++e) {
            const int32_t key = int32_t(uint32_t(change.group & 0xFF) | (uint32_t(e) << 8));
            if (saved->touched.find(key) != nullptr) continue;
            beginParamEdit(param, change.group, e);
            saved->touched.getOrAdd(key)->value = param;
        }
    }
    param->setPresetNamesUser(&lock, change.group, entry);
    CAudioParamChangeContext context{entry, nullptr, false};
    param->setValues(change, &lock, context);
    return nullptr;
}

CErrorTrace* CParamInterfaceBase::onResetParam() {
    int32_t fields[5] = {};  // listen id, group, element, undo id, first-element flag
    for (int32_t& field : fields)
        if (CErrorTrace* error = readMessageInt(messageReader, field)) return QEL_BASE_PASS(error);
    CAudioParam* param = nullptr;
    CAudioParamUndoData* entry = nullptr;
    {
        std::lock_guard<std::recursive_mutex> guard(undoMutex);
        auto* node = paramListeners.find(fields[0]);
        if (node == nullptr) return nullptr;
        param = node->value.param;
        if (auto* open = openUndoEntries.find(fields[3])) entry = open->value;
    }
    CAudioParamLock lock(param, nullptr);
    if (param->info == nullptr) return nullptr;
    CAudioParamChangeContext context{entry, nullptr, false};
    param->resetValues(fields[1], fields[2], &lock, context, fields[4] != 0);
    return nullptr;
}

}  // namespace qel
