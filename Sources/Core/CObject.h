// CObject: the node of every run-time object tree (the shared tree built at start-up, one tree per plug-in
// instance, one per open editor). An object has a parent, its children in order of addition (also filed by
// base name and index, so "band", "band#1", ...), a name kept as the last part of its "full-name" attribute,
// the tag it was created with, typed attributes whose changes run per-class handlers, attribute-follow links
// to other objects, and a two-phase initialisation: `init` reads attributes, `buildChilds` runs the queued
// attribute handlers (and builds a template's children), the children are built, then `initChilds` binds to
// other objects once the whole subtree exists.
//
// Threads: a tree has no lock. Building, attribute changes, lookups and teardown of one tree happen on the
// thread that owns it; work from elsewhere arrives through event bridges (`runEventBridged`,
// `requestRelease`). Objects of the shared tree turn read-only after their own `initChilds` and are then
// only read, from any thread.
//
// Costs: one pooled block per object; children, names and attributes live in pooled arrays and balanced
// maps, so a lookup by name or path segment is logarithmic and never scans the children.
#pragma once
#include <cstdint>
#include <thread>

#include "Core/CArray.h"
#include "Core/CAttrValue.h"
#include "Core/CCheckedObject.h"
#include "Core/CClassMeta.h"
#include "Core/CErrorTrace.h"
#include "Core/CNameMap.h"
#include "Core/CString.h"
#include "Core/CTreeMap.h"

namespace qel {

class CEventHub;
class CEventParams;
class CObjectEventBridge;
struct CObjectTemplateData;
class CSchemeCursor;
struct CSchemeStringTable;

class CObject : public CCheckedObject {
public:
    // Every field zero, false, null or empty, except `hasNoBridge`. Parent, name, class meta and attributes
    // come from the code that places the object (`addChild`, `setupRoot`).
    CObject() = default;
    ~CObject() override;
    CObject(const CObject&) = delete;
    CObject& operator=(const CObject&) = delete;

    // --- Virtual operations ---
    // Applies the source template's attributes, then `initAttrs` (handlers queued); initState 1.
    [[nodiscard]] virtual CErrorTrace* init();
    // Runs the queued attribute handlers; initState 2; builds the source template's children.
    [[nodiscard]] virtual CErrorTrace* buildChilds();
    // Decides `isReadOnly` (objects of the shared tree freeze here); initState 3.
    [[nodiscard]] virtual CErrorTrace* initChilds();
    // Called by addChild once the child is linked and named; the base does nothing.
    [[nodiscard]] virtual CErrorTrace* onChildAdded(CObject* child);
    // Forgets a child in the bookkeeping (children, names, templates); the child is not freed or changed.
    virtual void removeChild(CObject* child);
    // Drops every subscription and attribute-follow link to and from this object.
    virtual void unlistenAll();
    // Asks the parent to forget this object.
    virtual void detach();
    // A followed attribute changed on `sender`: the base stores the value with its handler run at once.
    [[nodiscard]] virtual CErrorTrace* setAttribute(CObject* sender, const CString& name, const CAttrValue& value);
    // "release-child-bridged": destroys the descendant named by the parameter "sender".
    QEL_EVENT_PARAM_HANDLER(CObject, onReleaseChildBridged)

    // The class meta of plain objects: the one event "release-child-bridged".
    static void registerEvents(CClassMeta* meta);

    // --- Roots ---
    // Makes this object the root of its own tree, with the default class meta and the given hub (or none).
    void setupRoot(CEventHub* hub);
    void setEventHub(CEventHub* hub);
    int32_t getEventHubId() const;

    // --- Children: creation and templates (CObjectCreate.cpp) ---
    // Creates a child by tag (a run-time template named like the tag first when useTemplates), links it,
    // names it and announces it with onChildAdded; it is not initialised.
    [[nodiscard]] CErrorTrace* addChild(CObject*& child, const CString& tag, const CString& name, bool useTemplates);
    // addChild with templates, a class check against T, `initAttrs` and `attrsNow`, then init, buildChilds
    // and initChilds. On a failure of the phases the child stays in the tree, held by `out`.
    template <class T>
    [[nodiscard]] CErrorTrace* createChild(T*& out, const CString& tag, const CString& name, bool requireTemplate,
                             CAttrMap* initAttrs = nullptr, const CAttrMap* attrsNow = nullptr);
    // True when a run-time template of that name is declared here, in an ancestor or in the shared root.
    bool hasTemplate(const CString& tag);
    // The nearest such template, or null.
    CObject* findTemplate(const CString& tag);
    // Gives this object its template data (it becomes a run-time template); the previous one is freed.
    void setTemplateData(CObjectTemplateData* data);
    // Files a child that holds template data among this object's templates under its short name.
    void registerTemplate(CObject* child);
    // Attaches the attribute set of a scheme object: "name", or "name a b=c" for single attributes.
    [[nodiscard]] CErrorTrace* processSchemeAttribute(const CString& schemeText, bool runNow);

    // --- Attributes (CObjectAttr.cpp) ---
    CAttrValue* findAttr(const CString& name) { return findAttrValue(attrs, name); }
    CAttrValue* findAttr(const char* name) { return findAttrValue(attrs, name); }
    template <typename Name> bool getAttrBool(const Name& name) { return readAttrBool(findAttr(name)); }
    template <typename Name> int32_t getAttrInt(const Name& name) { return readAttrInt(findAttr(name)); }
    template <typename Name> double getAttrDouble(const Name& name) { return readAttrDouble(findAttr(name)); }
    template <typename Name> const CString& getAttrString(const Name& name) {
        return readAttrString(findAttr(name));
    }
    template <typename Name> void* getAttrPointer(const Name& name) { return readAttrPointer(findAttr(name)); }
    // The dotted path of this object from its tree's root; empty for a root.
    const CString& getFullName() { return getAttrString("full-name"); }

    [[nodiscard]] CErrorTrace* setAttrString(const CString& name, const CString& text, bool runNow);
    [[nodiscard]] CErrorTrace* setAttrValue(const CString& name, const CAttrValue& value, bool runNow);
    [[nodiscard]] CErrorTrace* setAttrInt(const CString& name, int32_t value, bool runNow);
    [[nodiscard]] CErrorTrace* setAttrDouble(const CString& name, double value, bool runNow);
    [[nodiscard]] CErrorTrace* setAttrPointer(const CString& name, void* value, bool runNow);
    // The store behind the typed setters: value, handler (now or queued), then the followers.
    [[nodiscard]] CErrorTrace* storeTypedAttr(const CString& name, int32_t value, bool runNow);
    [[nodiscard]] CErrorTrace* storeTypedAttr(const CString& name, double value, bool runNow);
    [[nodiscard]] CErrorTrace* storeTypedAttr(const CString& name, void* value, bool runNow);
    // Sets every attribute of the map with handlers queued; drains the queue when runPendingNow.
    [[nodiscard]] CErrorTrace* setAttrs(const CAttrMap& map, bool runPendingNow);
    // Runs the queued handlers, the most recently queued first.
    [[nodiscard]] CErrorTrace* runPendingAttrHandlers();
    // Runs the attribute's handler now, or queues it once; attributes without a handler are never queued.
    [[nodiscard]] CErrorTrace* callAttrHandler(const CString& name, CAttrValue* value, bool runNow);
    // Hands a changed attribute to the objects that follow it.
    [[nodiscard]] CErrorTrace* notifyAttrListeners(const CString& name, const CAttrValue& value);
    // Stores text exactly as given, without expanding references: for text typed by a user, which must
    // never reach other objects' attributes through braces. Followers receive it unexpanded too.
    [[nodiscard]] CErrorTrace* setAttrStringUnexpanded(const CString& name, const CString& text, bool runNow);
    // The text one brace reference stands for: a path form "/path attr" or an attribute name, looked up on
    // this object only (exact) or from here up to the root; `defaultText` when nothing is found.
    CString lookupAttrText(const CString& reference, const CString& attrName, const CString& defaultText,
                           bool exact);

    // --- Compiled schemes (CSchemeData.cpp) ---
    // Builds the compiled scheme of a resource (or file) of that name into this object, the scheme's root.
    // Without `initialise` the root's own init, buildChilds and initChilds are left to the caller.
    [[nodiscard]] CErrorTrace* loadXMLData(const CString& resourceName, bool initialise);
    // Builds one encoded node into an existing object and moves the cursor past it.
    [[nodiscard]] static CErrorTrace* buildNode(CObject* object, CSchemeCursor& cursor, CSchemeStringTable* table,
                                  bool inMemory, bool initialise, bool skipWord, bool skipAttrs,
                                  bool skipChildren);

    // --- Teardown (CObjectTree.cpp) ---
    // Destroys the subtree (children last to first, each after its own children), leaves the parent and
    // frees the object. Code running inside the object, or on another thread, uses requestRelease.
    void destroy();
    // Asks the parent to destroy this object later, on the thread of the nearest event bridge; without a
    // bridge above, nothing happens.
    void requestRelease();

    // --- Event bridges ---
    // The nearest object from here upwards that owns a bridge, with its bridge and thread; null if none.
    CObject* findEventBridge(std::thread::id* thread, CObjectEventBridge** bridge);
    // Posts a later call of this object's handler `handlerName` through the nearest bridge; a post error is
    // logged. Without a bridge nothing is posted.
    void runEventBridged(const CString& sender, const CString& handlerName, CEventParams& params);

    // --- Events and listeners (CObjectEvents.cpp) ---
    // Runs this object's handler of an event now; the form without parameters hands an empty parameter
    // object to a handler that takes them. An unregistered name is an error.
    [[nodiscard]] CErrorTrace* runEvent(const CString& eventName, CEventParams& params);
    [[nodiscard]] CErrorTrace* runEvent(const CString& eventName);
    // Raises an event of this object: its listeners' handlers run at once on this thread (later, through
    // their bridges, for listeners of other threads or with forceAsync). Without a hub nothing happens.
    [[nodiscard]] CErrorTrace* fireEvent(const CString& eventName, bool forceAsync);
    [[nodiscard]] CErrorTrace* fireEventArgs(const CString& eventName, CEventParams& params, bool forceAsync);
    // Subscribes this object's handler `handlerName` to `eventName` of the object named `senderName` (which
    // need not exist yet). A second subscription to the same event of the same sender keeps the first; an
    // unknown handler name is logged and subscribes nothing.
    void listenObject(const CString& senderName, const CString& eventName, const CString& handlerName);
    void unlistenObject(const CString& senderName, const CString& eventName);
    // The event half of unlistenAll: cancels every subscription in the hub; the sender entries of
    // `listenRegs` stay, emptied.
    void unlistenEvents();

    // --- Paths and lookup (CObjectPath.cpp) ---
    // "." this object, "^" the parent (repeatable), "shared::" the shared tree, a leading "/" or none the
    // root of this tree; "." separates child names, name#N picks an index, name# the last one.
    CObject* findObject(const CString& path);
    CObject* findChild(const CString& name);
    // The full name a path designates, whether or not the objects exist yet.
    CString resolveFullName(const CString& path);
    void getObjectFullName(const CString& path, CString& out);
    CString getShortName();
    bool isInside(const CString& fullName);
    bool isStrictlyInside(const CString& fullName);
    // The object named by an attribute's path, checked against T.
    template <class T>
    [[nodiscard]] CErrorTrace* findObjectByAttr(T*& out, const CString& attrName, bool required);
    // The object at a path, checked against T.
    template <class T>
    [[nodiscard]] CErrorTrace* findObjectChecked(T*& out, const CString& path);
    // "{*target attr}" references: records the follow link and returns the followed attribute's text.
    CString resolveAttrReference(const CString& attrName, const CString& reference);

    // --- Creator registration (CClassRegistry.cpp) ---
    [[nodiscard]] static CErrorTrace* registerCreator(const CString& tag, CObject* (*creator)(), CClassMeta* classMeta);

    // --- The record ---
    const CAttrHandlerMap* attrHandlers = nullptr;   // the class meta's maps; never owned
    const CHandlerMap* eventHandlers = nullptr;
    CAttrMap attrs;                                  // holds "full-name"
    CAttrValue* pendingAttrValues = nullptr;         // queued handler runs, newest first
    CPtrArray<CObject> children;
    int32_t childCount = 0;
    CObjectEventBridge* eventBridge = nullptr;       // owned bridge, when hasNoBridge is false
    int32_t initState = 0;                           // 0 constructed .. 4 finished by the scheme loader
    bool isReadOnly = false;
    CObjectTemplateData* templateData = nullptr;     // owned; set only on run-time templates
    CAttrMap* initAttrs = nullptr;                   // applied by init after the template's; not owned
    CObject* sourceTemplate = nullptr;               // the template this object was made from
    CNameMap<CIntMap<CObject*>> childNames;          // base name -> index -> child
    CNameMap<CHandlerMap> listenRegs;                // sender full name -> event name -> handler
    CEventHub* eventHub = nullptr;                   // shared by the tree, owned by the root
    CObject* parent = nullptr;
    CObject* root = nullptr;                         // a root points to itself
    int32_t hubObjectId = -1;
    CString tag;
    CNameMap<CObject*> templates;                    // run-time templates among the children
    std::thread::id bridgeThread;                    // meaningful when hasNoBridge is false
    bool hasNoBridge = true;
    CAddrMap<CObject, CStringMap> attrFollowers;     // follower -> (attribute here -> its attribute)
    CAddrSet<CObject> followedObjects;               // objects whose attributes this one follows

private:
    // notifyAttrListeners behind a guard that stops a change coming round a circle of followers.
    [[nodiscard]] CErrorTrace* notifyFollowers(const CString& name, const CAttrValue& value);
    // Applies the source template's body to this object: its root's attributes, or its children.
    [[nodiscard]] CErrorTrace* expandTemplateBody(bool childrenStep);
    // The lowest-index child of a base name, looked up here, then in each ancestor.
    CObject* findChildUpwards(const CString& baseName);
    void fileChildName(CObject* child, const CString& requestedName, CString& givenName);
    void forgetChildName(CObject* child);
    [[nodiscard]] CErrorTrace* createChildPrepared(CObject* child, CAttrMap* initAttrs, const CAttrMap* attrsNow);
    template <typename Store>
    [[nodiscard]] CErrorTrace* storeAttr(const CString& name, bool runNow, Store store);
};

// The root of the shared tree, or null before start-up creates it. The application sets it once.
CObject* getSharedObject();
void setSharedObject(CObject* object);

// The creator of plain objects ("core:object" and every tag without a creator of its own).
CObject* createPlainObject();

// --- Templates over the expected class ---

template <class T>
[[nodiscard]] CErrorTrace* CObject::createChild(T*& out, const CString& tag, const CString& name, bool requireTemplate,
                                  CAttrMap* initAttrsArg, const CAttrMap* attrsNow) {
    out = nullptr;
    if (requireTemplate && !hasTemplate(tag))
        return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, getFullName(),
                               CString("@qelstr_CObject_createChild_NoTemplate Run-time template '%1' does not "
                                       "exist."),
                               tag);
    CObject* child = nullptr;
    if (CErrorTrace* error = addChild(child, tag, name, true))
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    T* typed = dynamic_cast<T*>(child);
    if (typed == nullptr) {
        if (child != nullptr) child->destroy();
        return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, getFullName(),
                               CString("@qelstr_CObject_createChild_InvalidObjectClass Object of invalid class "
                                       "created (child tag '%1', child name '%2')."),
                               tag, name);
    }
    out = typed;
    return passErrorContext(createChildPrepared(child, initAttrsArg, attrsNow), QEL_SOURCE_PATH, __LINE__,
                            getFullName());
}

template <class T>
[[nodiscard]] CErrorTrace* CObject::findObjectByAttr(T*& out, const CString& attrName, bool required) {
    const CString path = getAttrString(attrName);
    if (path.isEmpty()) {
        out = nullptr;
        if (!required) return nullptr;
        return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, getFullName(),
                               CString("@qelstr_CObject_findObjectByAttr_AttrEmpty Object name attribute '%1' "
                                       "cannot be empty at %2."),
                               attrName, getFullName());
    }
    CObject* found = findObject(path);
    if (found == nullptr)
        return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, getFullName(),
                               CString("@qelstr_CObject_findObjectByAttr_FindError Name attribute '%1' refers to "
                                       "a non-existent object '%2' ('%3') at %4."),
                               attrName, path, resolveFullName(path), getFullName());
    out = dynamic_cast<T*>(found);
    if (out == nullptr)
        return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, getFullName(),
                               CString("@qelstr_CObject_findObjectByAttr_CastError Name attribute '%1' refers to "
                                       "object '%2' ('%3') of incompatible type at %4."),
                               attrName, path, resolveFullName(path), getFullName());
    return nullptr;
}

template <class T>
[[nodiscard]] CErrorTrace* CObject::findObjectChecked(T*& out, const CString& path) {
    CObject* found = findObject(path);
    if (found == nullptr)
        return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, getFullName(),
                               CString("@qelstr_CObject_findObjectChecked_FindError Unable to find object '%1' "
                                       "('%2') at %3."),
                               path, resolveFullName(path), getFullName());
    out = dynamic_cast<T*>(found);
    if (out == nullptr)
        return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, getFullName(),
                               CString("@qelstr_CObject_findObjectChecked_CastError Incompatible type of object "
                                       "'%1' ('%2') at %3."),
                               path, resolveFullName(path), getFullName());
    return nullptr;
}

}  // namespace qel
