#include "Audio/CAudioCCTable.h"

#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamIO.h"
#include "Core/CAppData.h"
#include "Core/CMemoryReader.h"

namespace qel {

CAudioCCTable::CAudioCCTable() : CAppDataListener<CObject>(this), itemName("ccmap") {}

CAudioCCTable::~CAudioCCTable() { listenTo(nullptr, nullptr); }

CErrorTrace* CAudioCCTable::initChilds() {
    if (CErrorTrace* error = CObject::initChilds())
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    listenTo(getAppDataLocal(), &itemName);
    if (CErrorTrace* error = load()) {
        logErrorTrace(error);
        freeErrorTrace(error);
    }
    return nullptr;
}

void CAudioCCTable::unlistenAll() {
    listenTo(nullptr, nullptr);
    CObject::unlistenAll();
}

void CAudioCCTable::handleUpdate(const CUpdateItem*) {}

CAudioParam* CAudioCCTable::getParam(int32_t controller) {
    if (controller < 0 || controller >= kControllerCount) return nullptr;
    std::lock_guard<std::recursive_mutex> guard(tableMutex);
    return params[controller];
}

CAudioParam* CAudioCCTable::findParam(const CString& path) {
    CAudioParamCollector* collector = nullptr;
    const CString& collectorPath = getAttrString("param-collector");
    CObject* found = findObject(collectorPath.isEmpty() ? CString("^param-collector") : collectorPath);
    collector = dynamic_cast<CAudioParamCollector*>(found);
    if (collector == nullptr || path.isEmpty()) return nullptr;
    const CString fullName = resolveFullName(path);
    std::lock_guard<std::recursive_mutex> guard(collector->mutex);
    const auto* node = collector->params.find(fullName);
    return node != nullptr ? node->value : nullptr;
}

CErrorTrace* CAudioCCTable::load() {
    std::lock_guard<std::recursive_mutex> guard(tableMutex);
    for (CAudioParam*& entry : params) entry = nullptr;
    CAppData* store = getAppDataLocal();
    if (store == nullptr) return nullptr;
    CByteBuffer item;
    store->readItem(itemName, item, kAppDataTagData, false);
    if (item.size() == 0) return nullptr;
    CMemoryReader reader(item.data(), item.size());
    int32_t count = 0;
    if (CErrorTrace* error = readInt32(reader, count))
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    for (int32_t k = 0; k < count; ++k) {
        int32_t controller = 0;
        CString path;
        if (CErrorTrace* error = readInt32(reader, controller))
            return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
        if (CErrorTrace* error = reader.readString(path))
            return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
        // The table has exactly 128 places; any other number has none.
        if (controller < 0 || controller >= kControllerCount) continue;
        params[controller] = findParam(path);
    }
    return nullptr;
}

}  // namespace qel
