// The object tree: roots, the two initialisation phases, removing children, teardown, deferred release
// through an event bridge, and the shared tree's root.
#include "Core/CClassRegistry.h"
#include "Core/CEventHub.h"
#include "Core/CEventParams.h"
#include "Core/CObject.h"
#include "Core/CObjectEventBridge.h"
#include "Core/CObjectTemplate.h"

namespace qel {

namespace {
CObject* gSharedObject = nullptr;
}  // namespace

CObject* getSharedObject() { return gSharedObject; }
void setSharedObject(CObject* object) { gSharedObject = object; }

CObject* createPlainObject() { return createObject<CObject>(); }

void CObject::registerEvents(CClassMeta* meta) {
    meta->addEventParamHandler(CString("release-child-bridged"), &CObject::onReleaseChildBridgedThunk);
}

CObject::~CObject() {
    // The root owns its tree's hub; every other object only shares it.
    if (root == this && eventHub != nullptr) delete eventHub;
    delete templateData;
    // The maps, the tag and the children's storage go with their members.
}

// --- Roots ---

void CObject::setupRoot(CEventHub* hub) {
    parent = nullptr;
    root = this;
    initAttrs = nullptr;
    sourceTemplate = nullptr;
    pendingAttrValues = nullptr;
    attrHandlers = &defaultClassMeta().attrHandlers;
    eventHandlers = &defaultClassMeta().eventHandlers;
    setEventHub(hub);
}

void CObject::setEventHub(CEventHub* hub) {
    eventHub = hub;
    hubObjectId = hub != nullptr ? hub->takeObjectId() : -1;
}

int32_t CObject::getEventHubId() const { return eventHub->id; }

// --- Two-phase initialisation ---

CErrorTrace* CObject::init() {
    if (sourceTemplate != nullptr) {
        if (CErrorTrace* error = expandTemplateBody(false))
            return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    }
    if (initAttrs != nullptr) {
        if (CErrorTrace* error = setAttrs(*initAttrs, false))
            return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    }
    initState = 1;
    return nullptr;
}

CErrorTrace* CObject::buildChilds() {
    if (CErrorTrace* error = runPendingAttrHandlers())
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    initState = 2;
    if (sourceTemplate != nullptr) {
        if (CErrorTrace* error = expandTemplateBody(true))
            return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    }
    return nullptr;
}

CErrorTrace* CObject::initChilds() {
    // The shared tree is read by every instance and editor, possibly from several threads at once: its
    // objects freeze once their subtree is bound. Instance and editor trees stay writable.
    if (!isReadOnly && root != nullptr && root == getSharedObject()) {
        fillCachedForms(attrs);  // later reads must find every form cached and never write
        isReadOnly = true;
    }
    initState = 3;
    return nullptr;
}

CErrorTrace* CObject::onChildAdded(CObject*) { return nullptr; }

// --- Leaving the tree ---

void CObject::removeChild(CObject* child) {
    for (int32_t i = 0; i < childCount; ++i) {
        if (children[i] != child) continue;
        for (int32_t j = i + 1; j < childCount; ++j) children[j - 1] = children[j];
        --childCount;
        break;
    }
    forgetChildName(child);
    if (child->templateData != nullptr) {
        auto* node = templates.find(child->getShortName());
        if (node != nullptr && node->value == child) {
            templates.remove(node);
        } else {
            for (auto& entry : templates) {
                if (entry.value != child) continue;
                templates.remove(&entry);
                break;
            }
        }
    }
}

void CObject::detach() {
    if (parent != nullptr) parent->removeChild(this);
}

void CObject::unlistenAll() {
    // Event subscriptions, in the hub too: each sender's record stays, emptied.
    unlistenEvents();
    for (auto& followed : followedObjects) {
        if (auto* node = followed.key->attrFollowers.find(this)) followed.key->attrFollowers.remove(node);
    }
    for (auto& follower : attrFollowers) {
        if (auto* node = follower.key->followedObjects.find(this)) follower.key->followedObjects.remove(node);
    }
    // Both sides are gone now: forget them here too, so that a later teardown never visits an object that
    // was destroyed in between.
    followedObjects.clear();
    attrFollowers.clear();
}

void CObject::destroy() {
    unlistenAll();
    // Destroyed children detach themselves one by one, so walk a copy.
    CPtrArray<CObject> copy;
    int32_t count = 0;
    for (int32_t i = 0; i < childCount; ++i) copy.add(count, children[i]);
    for (int32_t i = count - 1; i >= 0; --i) copy[i]->destroy();
    detach();
    delete this;
}

// --- Deferred release ---

void CObject::requestRelease() {
    if (parent == nullptr) return;
    CEventParams params;
    parent->runEventBridged(getFullName(), CString("release-child-bridged"), params);
}

CErrorTrace* CObject::onReleaseChildBridged(CEventParams* params) {
    const CString sender = params != nullptr ? params->getString("sender") : CString();
    CObject* target = findObject(sender);
    // Only a descendant is released: destroying this object or an ancestor from inside its own handler
    // would pull the tree away under the caller.
    if (target != nullptr && target != this && target->isStrictlyInside(getFullName())) target->destroy();
    return nullptr;
}

CObject* CObject::findEventBridge(std::thread::id* thread, CObjectEventBridge** bridge) {
    for (CObject* object = this; object != nullptr; object = object->parent) {
        if (object->hasNoBridge) continue;
        if (thread != nullptr) *thread = object->bridgeThread;
        if (bridge != nullptr) *bridge = object->eventBridge;
        return object;
    }
    return nullptr;
}

void CObject::runEventBridged(const CString& sender, const CString& handlerName, CEventParams& params) {
    CObjectEventBridge* bridge = nullptr;
    if (findEventBridge(nullptr, &bridge) == nullptr || bridge == nullptr) return;
    params.getOrAdd("sender")->value.setFromString(sender);
    params.getOrAdd("listener")->value.setFromString(getFullName());
    params.getOrAdd("listener-id")->value.setInt(hubObjectId);
    params.getOrAdd("listener-proc")->value.setFromString(handlerName);
    if (CErrorTrace* error = bridge->post(params)) {
        logErrorTrace(error);
        freeErrorTrace(error);
    }
}

}  // namespace qel
