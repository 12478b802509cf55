// CParamInterfaceBase: undo entries opened by editors, and the undo history they end in.
#include "Audio/CParamInterfaceBase.h"

namespace qel {

#define QEL_BASE_PASS(error) passErrorContext((error), QEL_SOURCE_PATH, __LINE__, getFullName())

void CParamInterfaceBase::onHistoryChange() { sendUndoHistory(kAllInterfaceClients); }

void CParamInterfaceBase::sendUndoHistory(int32_t clientId) {
    CStringArray lines;
    int32_t position = 0;
    getUndoHistory(lines, position);
    CParamInterfaceMessage message("update-undo-history");
    message.addInt(position);
    message.addInt(lines.count());
    for (int32_t i = 0; i < lines.count(); ++i) message.addString(lines[i]);
    send(clientId, message);
}

void CParamInterfaceBase::endParamEdits(CAudioParamUndoData* entry) {
    CPtrArray<CIntMap<CAudioParam*>> touched;
    int32_t count = 0;
    entry->listParams(touched, count);
    for (int32_t i = 0; i < count; ++i)
        for (auto& node : *touched[i]) endParamEdit(node.value, node.key & 0xFF, node.key >> 8);
}

CAudioParamUndoData* CParamInterfaceBase::takeUndoEntry(int32_t undoId) {
    std::lock_guard<std::recursive_mutex> guard(undoMutex);
    auto* node = openUndoEntries.find(undoId);
    if (node == nullptr) return nullptr;
    CAudioParamUndoData* entry = node->value;
    openUndoEntries.remove(node);
    return entry;
}

void CParamInterfaceBase::closeOpenUndoEntries() {
    CIntMap<CAudioParamUndoData*> open;
    {
        std::lock_guard<std::recursive_mutex> guard(undoMutex);
        open = std::move(openUndoEntries);
    }
    for (auto& node : open) endParamEdits(node.value);
    freeOwnedTreeNodes(open);
}

CErrorTrace* CParamInterfaceBase::onCreateUndoData() {
    int32_t undoId = 0;
    CString caption;
    int32_t mergeFlag = 0;
    int32_t mergeKey = 0;
    if (CErrorTrace* error = readMessageInt(messageReader, undoId)) return QEL_BASE_PASS(error);
    if (CErrorTrace* error = readMessageString(messageReader, caption)) return QEL_BASE_PASS(error);
    if (CErrorTrace* error = readMessageInt(messageReader, mergeFlag)) return QEL_BASE_PASS(error);
    if (CErrorTrace* error = readMessageInt(messageReader, mergeKey)) return QEL_BASE_PASS(error);
    auto* entry = new CAudioParamUndoData();
    entry->caption = caption;
    entry->mergeable = mergeFlag != 0;
    entry->mergeKind = mergeKey;
    // An entry still open under the id is dropped, but its gestures are ended so the host stays balanced.
    if (CAudioParamUndoData* replaced = takeUndoEntry(undoId)) {
        endParamEdits(replaced);
        delete replaced;
    }
    std::lock_guard<std::recursive_mutex> guard(undoMutex);
    openUndoEntries.getOrAdd(undoId)->value = entry;
    return nullptr;
}

CErrorTrace* CParamInterfaceBase::onRemoveUndoData() {
    int32_t undoId = 0;
    if (CErrorTrace* error = readMessageInt(messageReader, undoId)) return QEL_BASE_PASS(error);
    if (CAudioParamUndoData* entry = takeUndoEntry(undoId)) {
        endParamEdits(entry);
        delete entry;
    }
    return nullptr;
}

CErrorTrace* CParamInterfaceBase::onSubmitUndoData() {
    int32_t undoId = 0;
    CString caption;
    if (CErrorTrace* error = readMessageInt(messageReader, undoId)) return QEL_BASE_PASS(error);
    if (CErrorTrace* error = readMessageString(messageReader, caption)) return QEL_BASE_PASS(error);
    CAudioParamUndoData* entry = takeUndoEntry(undoId);
    if (entry == nullptr) return nullptr;
    endParamEdits(entry);
    if (!caption.isEmpty()) entry->caption = caption;
    submitUndoData(entry);
    return nullptr;
}

CErrorTrace* CParamInterfaceBase::onRequestUndoHistory() {
    int32_t clientId = 0;
    if (CErrorTrace* error = readMessageInt(messageReader, clientId)) return QEL_BASE_PASS(error);
    sendUndoHistory(clientId);
    return nullptr;
}

CErrorTrace* CParamInterfaceBase::onSetUndoHistoryPos() {
    int32_t position = 0;
    if (CErrorTrace* error = readMessageInt(messageReader, position)) return QEL_BASE_PASS(error);
    setUndoHistoryPos(position, true);
    return nullptr;
}

}  // namespace qel
