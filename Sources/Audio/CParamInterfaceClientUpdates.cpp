// CParamInterfaceClient: the base's generic updates, handed to the listener of the listen id they carry.
#include "Audio/CAudioParamChange.h"
#include "Audio/CAudioPreset.h"
#include "Audio/CParamInterfaceBase.h"
#include "Audio/CParamInterfaceClient.h"

namespace qel {

#define QEL_CLIENT_PASS(error) passErrorContext((error), QEL_SOURCE_PATH, __LINE__, getFullName())

CErrorTrace* CParamInterfaceClient::onUpdateUndoHistory() {
    // Read whole before anything is stored: a message cut short leaves the history as it was.
    int32_t position = 0;
    int32_t count = 0;
    CStringArray captions;
    if (CErrorTrace* error = readMessageInt(messageReader, position)) return QEL_CLIENT_PASS(error);
    if (CErrorTrace* error = readMessageInt(messageReader, count)) return QEL_CLIENT_PASS(error);
    for (int32_t i = 0; i < count; ++i) {
        CString caption;
        if (CErrorTrace* error = readMessageString(messageReader, caption)) return QEL_CLIENT_PASS(error);
        captions.add(caption);
    }
    undoHistory = std::move(captions);
    undoHistoryPos = position;
    return QEL_CLIENT_PASS(fireEvent(CString("undo-history-changed"), false));
}

CErrorTrace* CParamInterfaceClient::onUpdateParamInfo() {
    int32_t listenId = 0;
    if (CErrorTrace* error = readMessageInt(messageReader, listenId)) return QEL_CLIENT_PASS(error);
    auto* node = paramListens.find(listenId);
    if (node == nullptr || node->value.listener == nullptr) return nullptr;
    CParamInterfaceParamListener* listener = node->value.listener;
    if (CErrorTrace* error = listener->onParamInfo(messageReader)) return QEL_CLIENT_PASS(error);
    int32_t hasChange = 0;
    if (CErrorTrace* error = readMessageInt(messageReader, hasChange)) return QEL_CLIENT_PASS(error);
    if (hasChange == 0) return nullptr;
    CAudioParamChangeBuffer buffer;
    CAudioParamChange change;
    if (CErrorTrace* error = CAudioParamChange::load(buffer, messageReader, change, nullptr))
        return QEL_CLIENT_PASS(error);
    listener->onParamChange(change);
    return nullptr;
}

CErrorTrace* CParamInterfaceClient::onUpdateParam() {
    int32_t listenId = 0;
    if (CErrorTrace* error = readMessageInt(messageReader, listenId)) return QEL_CLIENT_PASS(error);
    auto* node = paramListens.find(listenId);
    if (node == nullptr || node->value.listener == nullptr) return nullptr;
    CAudioParamChangeBuffer buffer;
    CAudioParamChange change;
    if (CErrorTrace* error = CAudioParamChange::load(buffer, messageReader, change, nullptr))
        return QEL_CLIENT_PASS(error);
    node->value.listener->onParamChange(change);
    return nullptr;
}

CErrorTrace* CParamInterfaceClient::onUpdateRegistry() {
    int32_t listenId = 0;
    if (CErrorTrace* error = readMessageInt(messageReader, listenId)) return QEL_CLIENT_PASS(error);
    auto* node = registryListens.find(listenId);
    if (node == nullptr || node->value.listener == nullptr) return nullptr;
    int32_t bankKind = 0;
    int32_t current = -1;
    int32_t count = 0;
    CString registryId;
    if (CErrorTrace* error = readMessageInt(messageReader, bankKind)) return QEL_CLIENT_PASS(error);
    if (CErrorTrace* error = readMessageString(messageReader, registryId)) return QEL_CLIENT_PASS(error);
    if (CErrorTrace* error = readMessageInt(messageReader, current)) return QEL_CLIENT_PASS(error);
    if (CErrorTrace* error = readMessageInt(messageReader, count)) return QEL_CLIENT_PASS(error);
    CStringArray names;
    for (int32_t i = 0; i < count; ++i) {
        CString name;
        if (CErrorTrace* error = readMessageString(messageReader, name)) return QEL_CLIENT_PASS(error);
        names.add(name);
    }
    node->value.listener->onRegistryUpdate(bankKind != 0, registryId, names, current);
    return nullptr;
}

CErrorTrace* CParamInterfaceClient::onRegistryData() {
    int32_t listenId = 0;
    int32_t tag = 0;
    int32_t dataKind = 0;
    if (CErrorTrace* error = readMessageInt(messageReader, listenId)) return QEL_CLIENT_PASS(error);
    if (CErrorTrace* error = readMessageInt(messageReader, tag)) return QEL_CLIENT_PASS(error);
    if (CErrorTrace* error = readMessageInt(messageReader, dataKind)) return QEL_CLIENT_PASS(error);
    auto* node = registryListens.find(listenId);
    if (node == nullptr || node->value.listener == nullptr) return nullptr;
    if (dataKind == kRegistryDataFailed) {
        // The base could not capture the record; its reason travels instead and is reported here.
        CString reason;
        if (CErrorTrace* error = readMessageString(messageReader, reason)) return QEL_CLIENT_PASS(error);
        return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, getFullName(),
                               CString("@qelstr_CParamInterfaceClient_onRegistryData_Failed Requested data not "
                                       "available: %1"),
                               reason.trim());
    }
    if (dataKind != 0) {
        CAudioPreset preset;
        if (CErrorTrace* error = preset.load(messageReader)) return QEL_CLIENT_PASS(error);
        return QEL_CLIENT_PASS(node->value.listener->onPresetData(uint32_t(tag), preset));
    }
    CAudioPresetBank bank;
    if (CErrorTrace* error = bank.load(messageReader)) return QEL_CLIENT_PASS(error);
    return QEL_CLIENT_PASS(node->value.listener->onBankData(uint32_t(tag), bank));
}

}  // namespace qel
