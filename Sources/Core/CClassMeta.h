// CClassMeta: the handler maps of one registered tag. Attribute names map to attribute handlers, event names
// to CEventHandlerEntry records. Each class's static registerEvents(meta) fills a meta once at start-up: it
// first calls its base class's registerEvents on the same meta, then adds its own names (a derived class's
// entry overwrites its base's), so a lookup is one tree search and never walks a chain of classes. Every
// object keeps pointers to its tag's two maps.
//
// Handlers are virtual methods of the classes, stored as small thunk functions (declared with the
// QEL_*_HANDLER macros below) that call the method virtually and, when it fails, add a context line naming
// the header and line where the handler is declared.
//
// Threads: metas are written only while the module loads, before any object or other thread exists, and
// are read without locks afterwards. Cost: one pooled block per meta plus one node per name.
#pragma once
#include <cstdint>

#include "Core/CAttrValue.h"
#include "Core/CErrorTrace.h"
#include "Core/CNameMap.h"

namespace qel {

class CObject;
class CEventParams;

// Handler of an event registered without parameters.
using CEventHandlerFunc = CErrorTrace* (*)(CObject* object);
// Handler of an event registered with parameters.
using CEventParamHandlerFunc = CErrorTrace* (*)(CObject* object, CEventParams* params);

// The value of an event name: exactly one of the two handlers is set; takesParams says which.
struct CEventHandlerEntry {
    CEventHandlerFunc handler = nullptr;
    CEventParamHandlerFunc paramHandler = nullptr;
    bool takesParams = false;
};

// Attribute name -> handler. Event name -> CEventHandlerEntry is CHandlerMap (CNameMap.h).
using CAttrHandlerMap = CNameMap<CAttrHandlerFunc>;

struct CClassMeta {
    CAttrHandlerMap attrHandlers;
    CHandlerMap eventHandlers;

    // Registration (only while the module loads); a name registered before is overwritten.
    void addAttrHandler(const CString& name, CAttrHandlerFunc handler);
    void addEventHandler(const CString& name, CEventHandlerFunc handler);
    void addEventParamHandler(const CString& name, CEventParamHandlerFunc handler);

    static void* operator new(size_t size);
    static void operator delete(void* block);
};

// Lookups over an object's maps: the attribute handler of a name (null when none), the event entry of a
// name (null when none).
CAttrHandlerFunc findAttrHandler(const CAttrHandlerMap* map, const CString& name);
const CEventHandlerEntry* findEventHandler(const CHandlerMap* map, const CString& name);

// A new empty meta, appended to the module-wide class-meta list that owns it until unload.
CClassMeta* newClassMeta();
// Number of metas in the list (tests and diagnostics).
int32_t classMetaCount();
// Unload: frees the metas from the last to the first (each event map, then attribute map, then the block).
void releaseClassMetas();
// A registration operation that many classes run first (a common base's) can fill an empty meta from a
// copy of what its first run inserted: the same names and handlers, without searching the maps name by
// name. `registration` identifies the operation. copyRegistration returns false (and changes nothing) when
// the meta is not empty or the operation has not run yet; keepRegistration stores a copy of a meta that the
// operation has just filled from empty. The copies live in the module-wide list's store, released with it.
bool copyRegistration(CClassMeta* meta, void (*registration)(CClassMeta*));
void keepRegistration(const CClassMeta* meta, void (*registration)(CClassMeta*));
inline bool isEmptyMeta(const CClassMeta* meta) {
    return meta->attrHandlers.isEmpty() && meta->eventHandlers.isEmpty();
}
// The meta of objects whose tag has no creator and of the roots of trees. Its event map is filled by the
// application's initialisation with CObject::registerEvents; its attribute map stays empty.
CClassMeta& defaultClassMeta();

// The thunks' failure step: adds "header( line )" to a failing record and returns it; null stays null.
[[nodiscard]] CErrorTrace* addHandlerContext(CErrorTrace* trace, const char* headerPath, int32_t line);

}  // namespace qel

// Handler declarations inside a class body. Each declares the virtual handler method and its thunk
// `method##Thunk`, the function that registerEvents stores. The line of the macro is the declaration line
// that a failure reports. A derived class overrides the method plainly; the base's thunk reaches it.
//
//   QEL_ATTR_HANDLER(CView, attrAlignmentH)        // CErrorTrace* attrAlignmentH(CAttrValue* value)
//   QEL_EVENT_HANDLER(CView, onShow)               // CErrorTrace* onShow()
//   QEL_EVENT_PARAM_HANDLER(CView, onPopupResult)  // CErrorTrace* onPopupResult(CEventParams* params)
#define QEL_ATTR_HANDLER(Class, method)                                                                        \
    [[nodiscard]] virtual ::qel::CErrorTrace* method(::qel::CAttrValue* value);                                \
    [[nodiscard]] static ::qel::CErrorTrace* method##Thunk(::qel::CObject* object, ::qel::CAttrValue* value) { \
        return ::qel::addHandlerContext(static_cast<Class*>(object)->method(value), QEL_SOURCE_PATH,           \
                                        __LINE__);                                                             \
    }

#define QEL_EVENT_HANDLER(Class, method)                                                        \
    [[nodiscard]] virtual ::qel::CErrorTrace* method();                                         \
    [[nodiscard]] static ::qel::CErrorTrace* method##Thunk(::qel::CObject* object) {            \
        return ::qel::addHandlerContext(static_cast<Class*>(object)->method(), QEL_SOURCE_PATH, \
                                        __LINE__);                                              \
    }

#define QEL_EVENT_PARAM_HANDLER(Class, method)                                                                    \
    [[nodiscard]] virtual ::qel::CErrorTrace* method(::qel::CEventParams* params);                                \
    [[nodiscard]] static ::qel::CErrorTrace* method##Thunk(::qel::CObject* object, ::qel::CEventParams* params) { \
        return ::qel::addHandlerContext(static_cast<Class*>(object)->method(params), QEL_SOURCE_PATH,             \
                                        __LINE__);                                                                \
    }
