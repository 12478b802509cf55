// CParamInterfaceBase: the registry messages (program list, presets, banks, default and shadow presets).
//
// A registry announces program changes while it holds its own mutex, and its listeners then resolve their
// registry under the undo mutex; so every handler here resolves the registry under the undo mutex and
// calls into the registry only after releasing it.
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamRegistry.h"
#include "Audio/CParamInterfaceBase.h"

namespace qel {

#define QEL_BASE_PASS(error) passErrorContext((error), QEL_SOURCE_PATH, __LINE__, getFullName())

CErrorTrace* CParamInterfaceBase::getRegistry(int32_t listenId, CAudioParamRegistry*& registry) {
    registry = nullptr;
    std::lock_guard<std::recursive_mutex> guard(undoMutex);
    auto* node = registryListeners.find(listenId);
    if (node == nullptr)
        return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, getFullName(),
                               CString("@qelstr_CParamInterfaceBase_getRegistry_NoParamRegistry No param registry "
                                       "object '%1' found."),
                               CString(listenId));
    if (node->value.registry == nullptr)
        return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, getFullName(),
                               CString("@qelstr_CParamInterfaceBase_getRegistry_ParamRegistryNULL Param registry "
                                       "object '%1' is NULL."),
                               CString(listenId));
    registry = node->value.registry;
    return nullptr;
}

CErrorTrace* CParamInterfaceBase::readRegistry(CAudioParamRegistry*& registry) {
    registry = nullptr;
    int32_t listenId = 0;
    if (CErrorTrace* error = readMessageInt(messageReader, listenId)) return QEL_BASE_PASS(error);
    return QEL_BASE_PASS(getRegistry(listenId, registry));
}

void CParamInterfaceBase::sendRegistry(int32_t listenId, int32_t bankKind) {
    CAudioParamRegistry* registry = nullptr;
    freeErrorTrace(getRegistry(listenId, registry));
    if (registry == nullptr) return;
    if (bankKind == 1 && !registry->isMaster) return;
    CStringArray names;
    int32_t current = -1;
    if (registry->isMaster) registry->getPresetNames(bankKind == 1, names, current);
    CParamInterfaceMessage message("update-registry");
    message.addInt(listenId);
    message.addInt(bankKind);
    message.addString(registry->id);
    message.addInt(current);
    message.addInt(names.count());
    for (int32_t i = 0; i < names.count(); ++i) message.addString(names[i]);
    send(interfaceIdClient(listenId), message);
}

void CParamInterfaceBase::CRegistryListener::handleUpdate(const CUpdateItem*) { base->sendRegistry(listenId, 0); }

CErrorTrace* CParamInterfaceBase::onListenRegistry() {
    CString name;
    int32_t listenId = 0;
    if (CErrorTrace* error = readMessageString(messageReader, name)) return QEL_BASE_PASS(error);
    if (CErrorTrace* error = readMessageInt(messageReader, listenId)) return QEL_BASE_PASS(error);
    CAudioParamRegistry* registry =
        collector != nullptr ? dynamic_cast<CAudioParamRegistry*>(collector->findRegistry(name)) : nullptr;
    CRegistryListener* listener = nullptr;
    {
        std::lock_guard<std::recursive_mutex> guard(undoMutex);
        if (registryListeners.find(listenId) != nullptr) return nullptr;
        listener = &registryListeners.getOrAdd(listenId)->value;
        listener->base = this;
        listener->registry = registry;
        listener->listenId = listenId;
    }
    if (registry == nullptr) return nullptr;
    listener->listenTo(registry, nullptr);
    sendRegistry(listenId, 0);
    sendRegistry(listenId, 1);
    return nullptr;
}

CErrorTrace* CParamInterfaceBase::onUnlistenRegistry() {
    int32_t listenId = 0;
    if (CErrorTrace* error = readMessageInt(messageReader, listenId)) return QEL_BASE_PASS(error);
    removeListener(registryListeners, listenId);
    return nullptr;
}

CErrorTrace* CParamInterfaceBase::onSetCurrentProgram() {
    CAudioParamRegistry* registry = nullptr;
    int32_t index = 0;
    if (CErrorTrace* error = readRegistry(registry)) return QEL_BASE_PASS(error);
    if (CErrorTrace* error = readMessageInt(messageReader, index)) return QEL_BASE_PASS(error);
    registry->setCurrentProgram(index, this);
    return nullptr;
}

CErrorTrace* CParamInterfaceBase::onRenamePreset() {
    CAudioParamRegistry* registry = nullptr;
    int32_t index = 0;
    CString name;
    if (CErrorTrace* error = readRegistry(registry)) return QEL_BASE_PASS(error);
    if (CErrorTrace* error = readMessageInt(messageReader, index)) return QEL_BASE_PASS(error);
    if (CErrorTrace* error = readMessageString(messageReader, name)) return QEL_BASE_PASS(error);
    registry->renamePreset(index, name, this);
    return nullptr;
}

CErrorTrace* CParamInterfaceBase::onActivateFactoryPreset() {
    CAudioParamRegistry* registry = nullptr;
    int32_t index = 0;
    if (CErrorTrace* error = readRegistry(registry)) return QEL_BASE_PASS(error);
    if (CErrorTrace* error = readMessageInt(messageReader, index)) return QEL_BASE_PASS(error);
    registry->activateFactoryPreset(index);
    return nullptr;
}

CErrorTrace* CParamInterfaceBase::onActivatePreset() {
    CAudioParamRegistry* registry = nullptr;
    int32_t group = -1;
    if (CErrorTrace* error = readRegistry(registry)) return QEL_BASE_PASS(error);
    if (CErrorTrace* error = readMessageInt(messageReader, group)) return QEL_BASE_PASS(error);
    return QEL_BASE_PASS(registry->activatePreset(messageReader, false, group));
}

void CParamInterfaceBase::sendRegistryData(int32_t listenId, int32_t tag, int32_t dataKind,
                                           const CWriteSeqBuffer& record, CErrorTrace* failure) {
    CParamInterfaceMessage message("registry-data");
    message.addInt(listenId);
    message.addInt(tag);
    if (failure != nullptr) {
        // The record is captured apart first, so a failed acquisition answers with its reason instead of a
        // record cut short, which the editor would read as a damaged preset.
        logErrorTrace(failure);
        CString text;
        takeErrorText(failure, text, false);
        message.addInt(kRegistryDataFailed);
        message.addString(text);
    } else {
        message.addInt(dataKind);
        CParamInterfaceMessage::logWrite(record.writeTo(message.stream()));
    }
    send(interfaceIdClient(listenId), message);
}

CErrorTrace* CParamInterfaceBase::onRequestPreset() {
    int32_t fields[5] = {};  // listen id, request tag, factory flag, preset index, group index
    for (int32_t& field : fields)
        if (CErrorTrace* error = readMessageInt(messageReader, field)) return QEL_BASE_PASS(error);
    CAudioParamRegistry* registry = nullptr;
    if (CErrorTrace* error = getRegistry(fields[0], registry)) return QEL_BASE_PASS(error);
    CWriteSeqBuffer record;
    sendRegistryData(fields[0], fields[1], 1, record,
                     registry->acquirePreset(fields[2] != 0, fields[3], fields[4], record));
    return nullptr;
}

CErrorTrace* CParamInterfaceBase::onRequestBank() {
    int32_t fields[3] = {};  // listen id, request tag, factory flag
    for (int32_t& field : fields)
        if (CErrorTrace* error = readMessageInt(messageReader, field)) return QEL_BASE_PASS(error);
    CAudioParamRegistry* registry = nullptr;
    if (CErrorTrace* error = getRegistry(fields[0], registry)) return QEL_BASE_PASS(error);
    CWriteSeqBuffer record;
    sendRegistryData(fields[0], fields[1], 0, record, registry->acquireBank(fields[2] != 0, record));
    return nullptr;
}

CErrorTrace* CParamInterfaceBase::onSetDefaultPreset() {
    CAudioParamRegistry* registry = nullptr;
    if (CErrorTrace* error = readRegistry(registry)) return QEL_BASE_PASS(error);
    registry->setDefaultPreset(messageReader);
    return nullptr;
}

CErrorTrace* CParamInterfaceBase::onActivateDefaultPreset() {
    CAudioParamRegistry* registry = nullptr;
    if (CErrorTrace* error = readRegistry(registry)) return QEL_BASE_PASS(error);
    registry->activateDefaultPreset();
    return nullptr;
}

CErrorTrace* CParamInterfaceBase::onExchangeShadowPreset() {
    CAudioParamRegistry* registry = nullptr;
    if (CErrorTrace* error = readRegistry(registry)) return QEL_BASE_PASS(error);
    registry->exchangeShadowPreset();
    return nullptr;
}

CErrorTrace* CParamInterfaceBase::onUpdateShadowPreset() {
    CAudioParamRegistry* registry = nullptr;
    if (CErrorTrace* error = readRegistry(registry)) return QEL_BASE_PASS(error);
    registry->updateShadowPreset();
    return nullptr;
}

}  // namespace qel
