// CTarget<T*>: a named, non-owning reference from an owner object to another object of a tree. The owner
// holds it as a member and binds it to a fixed path or to one of its own attributes ("value-list",
// "color-swatch", "interface-client"...), so the scheme decides what the owner works with.
//
// Every use looks the target up afresh by path from the owner and accepts it only when it is a T
// (CTarget<CObject*> accepts any object). Each time the object found changes (null to an object, one object
// to another, an object to null) the named change event runs on the receiver. A replacement that happens to
// reuse the old object's address is still a change: the reference remembers the object's hub number beside
// its address and never dereferences what it remembers. Event subscriptions added with addListener follow
// the name: each binding moves them from the previous target name to the new one. A required reference logs
// a lookup that finds nothing; getChecked logs the use of a missing target.
//
// Threads: no lock and no thread of its own. Binding, lookups and the change events run on the thread that
// owns the owner's part of the tree; the change events run synchronously inside bind and resolve.
// Cost: each resolve walks the path from the owner; the target name comes from the owner's attribute, whose
// text form is cached by the attribute value.
#pragma once
#include <cstdint>

#include "Core/CCheckedObject.h"
#include "Core/CNameMap.h"
#include "Core/CObject.h"
#include "Core/CString.h"

namespace qel {

// Everything of a reference but the class of its target.
class CTargetBase : public CCheckedObject {
public:
    CTargetBase() = default;
    ~CTargetBase() override;
    CTargetBase(const CTargetBase&) = delete;
    CTargetBase& operator=(const CTargetBase&) = delete;

    // Binds (or rebinds) the reference to the owner, then runs the change event once. The target name is
    // the owner's attribute `attrName` when that is not empty, else `fixedName`. A null receiver makes the
    // owner the receiver of `changeEvent` (empty: no change event). Clears isRequired.
    void bind(CObject* owner, const CString& fixedName, const CString& changeEvent, CObject* receiver,
              const CString& attrName);
    // Subscribes the owner's handler to the target's event, now and after every later binding.
    void addListener(const CString& event, const CString& handler);
    // The current target name (a copy).
    CString getTargetName();
    // Runs the change event on the receiver and, when a "view-area-update" listener was added, asks the
    // target for view-area updates. Errors are logged and freed.
    void notifyChange();
    // Unbinds: drops the subscriptions under the last full name and every field but the last bound name.
    void reset();

    // Set by the owner right after bind when the target must exist: lookups that find nothing are logged.
    bool isRequired = false;

    // Inspection for tests and diagnostics.
    CObject* getOwner() const { return owner; }
    const CString& getFullName() const { return fullName; }
    const CString& getBoundName() const { return boundName; }
    bool getRequestsViewAreaUpdates() const { return requestsViewAreaUpdates; }

protected:
    using CAcceptFunc = CObject* (*)(CObject* found);
    // The lookup behind resolve: the object found, if `accept` keeps it; a change runs notifyChange.
    CObject* resolveWith(CAcceptFunc accept);
    // resolveWith, and the log lines of a missing target.
    CObject* getCheckedWith(CAcceptFunc accept);

private:
    // The object at the target name now, or null; no class check.
    CObject* lookUp();
    void logNotFound(bool withOwner);

    CString nameAttr;
    CString changeEvent;
    CObject* receiver = nullptr;
    CString fullName;
    CObject* cached = nullptr;      // compared, never dereferenced unless found again
    int32_t cachedObjectId = -1;    // hub number of `cached` when it was found
    CStringMap events;              // target's event -> owner's handler
    bool requestsViewAreaUpdates = false;
    CString fixedName;
    CString boundName;
    CObject* owner = nullptr;
};

template <typename P>
class CTarget;

template <typename T>
class CTarget<T*> : public CTargetBase {
public:
    // Looks the target up now: null when there is none or it is not a T.
    T* resolve() { return static_cast<T*>(resolveWith(&accept)); }
    // resolve, and logs the use of a missing target. The caller still checks the result.
    T* getChecked() { return static_cast<T*>(getCheckedWith(&accept)); }

private:
    static CObject* accept(CObject* found) { return dynamic_cast<T*>(found) != nullptr ? found : nullptr; }
};

template <>
class CTarget<CObject*> : public CTargetBase {
public:
    CObject* resolve() { return resolveWith(nullptr); }
    CObject* getChecked() { return getCheckedWith(nullptr); }
};

}  // namespace qel
