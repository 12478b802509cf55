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

// Owns every meta made at registration; destroyed at unload, last meta first.
struct CClassMetaList {
    CPtrArray<CClassMeta> metas;
    int32_t count = 0;

    ~CClassMetaList() { release(); }
    void release() {
        for (int32_t i = count - 1; i >= 0; --i) {
            CClassMeta* meta = metas[i];
            meta->eventHandlers.clear();
            meta->attrHandlers.clear();
            delete meta;
        }
        count = 0;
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

void releaseClassMetas() { classMetaList().release(); }

CClassMeta& defaultClassMeta() {
    static CClassMeta meta;
    return meta;
}

}  // namespace qel
