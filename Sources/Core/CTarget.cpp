#include "Core/CTarget.h"

#include "Core/CErrorTrace.h"

namespace qel {

namespace {

// One log line of a reference: the name narrowed, the line cut at 1023 bytes by the log's formatter.
const char* narrowText(const CString& text, CString& holder)
{
    holder = text.narrowed();
    return holder.narrowText();
}

}  // namespace

CTargetBase::~CTargetBase()
{
    reset();
}

CString CTargetBase::getTargetName()
{
    if (owner != nullptr && !nameAttr.isEmpty())
        return owner->getAttrString(nameAttr);
    return fixedName;
}

void CTargetBase::bind(CObject* ownerObject, const CString& fixedNameArg, const CString& changeEventArg,
                       CObject* receiverObject, const CString& attrName)
{
    nameAttr = attrName;
    changeEvent = changeEventArg;
    receiver = receiverObject != nullptr ? receiverObject : ownerObject;
    isRequired = false;
    cached = nullptr;
    cachedObjectId = -1;
    fixedName = fixedNameArg;
    owner = ownerObject;

    const CString targetName = getTargetName();
    fullName = targetName.isEmpty() ? CString() : owner->resolveFullName(targetName);
    for (auto& entry : events) {
        if (!boundName.isEmpty())
            owner->unlistenObject(owner->resolveFullName(boundName), entry.key);
        if (!targetName.isEmpty())
            owner->listenObject(fullName, entry.key, entry.value);
    }
    boundName = targetName;
    notifyChange();
}

void CTargetBase::addListener(const CString& event, const CString& handler)
{
    events.getOrAdd(event)->value = handler;
    const CString targetName = getTargetName();
    if (!targetName.isEmpty() && owner != nullptr) {
        fullName = owner->resolveFullName(targetName);
        owner->listenObject(fullName, event, handler);
    }
    if (event.compare(CString("view-area-update")) == 0)
        requestsViewAreaUpdates = true;
}

CObject* CTargetBase::lookUp()
{
    if (owner == nullptr)
        return nullptr;
    const CString targetName = getTargetName();
    return targetName.isEmpty() ? nullptr : owner->findObject(targetName);
}

void CTargetBase::logNotFound(bool withOwner)
{
    CString name, attr, ownerName;
    writeLogLinef("Target object not found: %s (attr: %s)", narrowText(getTargetName(), name),
                  narrowText(nameAttr, attr));
    if (withOwner && owner != nullptr)
        writeLogLinef("Owner: %s", narrowText(owner->getFullName(), ownerName));
}

CObject* CTargetBase::resolveWith(CAcceptFunc accept)
{
    if (owner == nullptr) {
        if (isRequired)
            logNotFound(false);
        return nullptr;
    }
    CObject* found = lookUp();
    if (found != nullptr && accept != nullptr)
        found = accept(found);
    // The same address is not the same object when its hub number differs: the old one was destroyed and
    // a new one built in its place.
    const int32_t foundId = found != nullptr ? found->hubObjectId : -1;
    if (found != cached || foundId != cachedObjectId) {
        cached = found;
        cachedObjectId = foundId;
        notifyChange();
    }
    if (isRequired && cached == nullptr)
        logNotFound(true);
    return cached;
}

CObject* CTargetBase::getCheckedWith(CAcceptFunc accept)
{
    if (CObject* found = resolveWith(accept))
        return found;
    CString ownerName, name;
    writeLogLine("NULL pointer usage detected!", true);
    if (owner != nullptr)
        writeLogLinef("Owner: %s", narrowText(owner->getFullName(), ownerName));
    writeLogLinef("ObjectName: %s", narrowText(getTargetName(), name));
    return nullptr;
}

void CTargetBase::notifyChange()
{
    if (!changeEvent.isEmpty() && receiver != nullptr) {
        // Copies: the handler may rebind or reset this reference.
        const CString event = changeEvent;
        logAndFree(receiver->runEvent(event));
    }
    if (requestsViewAreaUpdates && cached != nullptr) {
        // Only the object remembered, found again now: a remembered address is never trusted on its own.
        CObject* current = lookUp();
        if (current == cached && current->hubObjectId == cachedObjectId)
            logAndFree(current->runEvent(CString("request-view-area-updates")));
    }
}

void CTargetBase::reset()
{
    if (!fullName.isEmpty()) {
        if (owner != nullptr) {
            for (auto& entry : events)
                owner->unlistenObject(fullName, entry.key);
        }
        fullName = CString();
    }
    nameAttr = CString();
    changeEvent = CString();
    receiver = nullptr;
    isRequired = false;
    cached = nullptr;
    cachedObjectId = -1;
    events.clear();
    requestsViewAreaUpdates = false;
    fixedName = CString();
    owner = nullptr;
}

}  // namespace qel
