// Class metas: registration of handlers by name, lookups, the module-wide meta list and the default meta.
#include "Core/CClassMeta.h"

#include "Core/CArray.h"
#include "Core/CPoolAllocator.h"

namespace qel {

void* CClassMeta::operator new(size_t size) { return poolAllocate(size); }
void CClassMeta::operator delete(void* block) { poolFree(block); }

void CClassMeta::addAttrHandler(const CString& name, CAttrHandlerFunc handler) {
    attrHandlers.getOrAdd(name)->value = handler;
}

void CClassMeta::addEventHandler(const CString& name, CEventHandlerFunc handler) {
    CEventHandlerEntry& entry = eventHandlers.getOrAdd(name)->value;
    entry.handler = handler;
    entry.paramHandler = nullptr;
    entry.takesParams = false;
}

void CClassMeta::addEventParamHandler(const CString& name, CEventParamHandlerFunc handler) {
    CEventHandlerEntry& entry = eventHandlers.getOrAdd(name)->value;
    entry.handler = nullptr;
    entry.paramHandler = handler;
    entry.takesParams = true;
}

CAttrHandlerFunc findAttrHandler(const CAttrHandlerMap* map, const CString& name) {
    if (map == nullptr) return nullptr;
    const auto* node = map->find(name);
    return node ? node->value : nullptr;
}

const CEventHandlerEntry* findEventHandler(const CHandlerMap* map, const CString& name) {
    if (map == nullptr) return nullptr;
    const auto* node = map->find(name);
    return node ? &node->value : nullptr;
}

[[nodiscard]] CErrorTrace* addHandlerContext(CErrorTrace* trace, const char* headerPath, int32_t line) {
    if (trace == nullptr) return nullptr;
    return addErrorContext(trace, CString(headerPath), line, gEmptyString);
}

// --- The module-wide list and the default meta ---

namespace {

// Owns every meta made at registration; destroyed at unload, last meta first. Also holds the kept results of
// common registration operations (not counted as metas).
struct CClassMetaList {
    struct CKept {
        void (*registration)(CClassMeta*);
        CClassMeta* meta;
    };
    static constexpr int32_t kMaxKept = 8;

    CPtrArray<CClassMeta> metas;
    int32_t count = 0;
    CKept kept[kMaxKept] = {};
    int32_t keptCount = 0;

    ~CClassMetaList() { release(); }
    static void free(CClassMeta* meta) {
        meta->eventHandlers.clear();
        meta->attrHandlers.clear();
        delete meta;
    }
    void release() {
        for (int32_t i = count - 1; i >= 0; --i) free(metas[i]);
        count = 0;
        for (int32_t i = keptCount - 1; i >= 0; --i) free(kept[i].meta);
        keptCount = 0;
        // Hand the array's block back too: unload releases the pool after this list.
        metas = CPtrArray<CClassMeta>();
    }
};

CClassMetaList& classMetaList() {
    static CClassMetaList list;
    return list;
}

}  // namespace

CClassMeta* newClassMeta() {
    CClassMeta* meta = new CClassMeta();
    CClassMetaList& list = classMetaList();
    list.metas.add(list.count, meta);
    return meta;
}

int32_t classMetaCount() { return classMetaList().count; }

bool copyRegistration(CClassMeta* meta, void (*registration)(CClassMeta*)) {
    if (!isEmptyMeta(meta)) return false;
    const CClassMetaList& list = classMetaList();
    for (int32_t i = 0; i < list.keptCount; ++i) {
        if (list.kept[i].registration != registration) continue;
        meta->attrHandlers = list.kept[i].meta->attrHandlers;
        meta->eventHandlers = list.kept[i].meta->eventHandlers;
        return true;
    }
    return false;
}

void keepRegistration(const CClassMeta* meta, void (*registration)(CClassMeta*)) {
    CClassMetaList& list = classMetaList();
    if (list.keptCount == CClassMetaList::kMaxKept) return;  // the others simply register name by name
    for (int32_t i = 0; i < list.keptCount; ++i)
        if (list.kept[i].registration == registration) return;
    CClassMeta* copy = new CClassMeta();
    copy->attrHandlers = meta->attrHandlers;
    copy->eventHandlers = meta->eventHandlers;
    list.kept[list.keptCount++] = {registration, copy};
}

void releaseClassMetas() { classMetaList().release(); }

CClassMeta& defaultClassMeta() {
    static CClassMeta meta;
    return meta;
}

}  // namespace qel
