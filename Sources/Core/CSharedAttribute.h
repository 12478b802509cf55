// CSharedAttribute ("core:shared-attribute"): mirrors one of its own attributes into a "dstr" item of an
// application data store, so that a user setting (frame rate, drag precision, UI scale...) survives the
// host's run and is the same in every instance and editor of the process.
//
// Scheme attributes: "storage-type" ("local" product store, "group" group store, "global" maker-wide store;
// exact), "attribute" (the name of this object's attribute that holds the value; required), "data-name" (the
// item name; this object's short name when empty) and "def-value" (the text used while the store holds no
// item). The object also carries the attached attribute itself.
//
// A change goes round the store: storeValue writes the item; the store notifies every listener of that item
// on the writing thread; each shared attribute of the process that mirrors it (this one included) posts
// "update" to itself through its event bridge; onUpdate then reads the item back on the bridge's thread and
// sets the attached attribute, whose followers see the change. A store that cannot write notifies nobody,
// and the attribute keeps its value.
//
// Threads: init, onUpdate and unlistenAll on the tree's thread; storeValue on any thread; the listener's
// handleUpdate on the writer's thread, where it only posts. Cost: one store read per update; one store write
// (one small file) per storeValue.
#pragma once
#include "Core/CAppData.h"
#include "Core/CObject.h"
#include "Core/CUpdateNotifier.h"

namespace qel {

class CSharedAttribute;

// The store listener of a shared attribute: posts "update" to its owner through the owner's bridge.
class CSharedAttributeListener : public CAppDataListener<CSharedAttribute> {
public:
    explicit CSharedAttributeListener(CSharedAttribute* owner) : CAppDataListener<CSharedAttribute>(owner) {}
    // Leaves the store before this class's handleUpdate goes, as a notify may run on another thread.
    ~CSharedAttributeListener() override { listenTo(nullptr, nullptr); }
    void handleUpdate(const CUpdateItem* item) override;
};

class CSharedAttribute : public CObject {
public:
    CSharedAttribute();
    ~CSharedAttribute() override;

    // The creator of "core:shared-attribute" and the registration of its event "update".
    static CObject* create();
    static void registerEvents(CClassMeta* meta);

    [[nodiscard]] CErrorTrace* init() override;
    void unlistenAll() override;
    // Reloads the attached attribute from the store.
    QEL_EVENT_HANDLER(CSharedAttribute, onUpdate)

    // Writes text as the store's "dstr" item with this object as the writer; the attribute follows when
    // the store's notification comes back. Returns null.
    [[nodiscard]] CErrorTrace* storeValue(const CString& text);

    CAppData* getStore() const { return store; }
    const CString& getAttributeName() const { return attributeName; }
    const CString& getDataName() const { return dataName; }
    const CString& getDefaultValue() const { return defaultValue; }

private:
    CSharedAttributeListener listener;
    CAppData* store = nullptr;
    CString attributeName;
    CString dataName;
    CString defaultValue;
};

}  // namespace qel
