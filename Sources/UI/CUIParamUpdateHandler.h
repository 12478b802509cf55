// CUIParamUpdateHandler: the mix-in through which an object of the editor tree owns UI parameters
// ("ui:ui-param" children). Each parameter binds itself to its parent's handler in its init; from then on
// the handler hears when a parameter becomes usable or unusable and when its values change, and passes that
// on to the owning class through the virtual hooks.
//
// Two ways of use, chosen by the owning class:
//   - named binding: the owner's init calls registerUIParam for each path it expects (".ui-param-group");
//     arriving parameters bind to the first registration of their full name; a view owner is disabled while
//     a required parameter is missing or inactive, and handleUIParamChange is called only while every
//     required parameter is active;
//   - anonymous binding: no registration; every parameter goes to onUIParamRegistered, activity changes to
//     onUIParamActivated / onUIParamDeactivated and value changes to onUIParamChanged.
//
// Threads: UI thread only; no locks. Hooks may change the tree but must not destroy the owner while a
// dispatch runs.
#pragma once
#include <cstdint>
#include <vector>

#include "Core/CCheckedObject.h"
#include "Core/CErrorTrace.h"
#include "Core/CString.h"

namespace qel {

class CObject;
class CUIParam;

// What handleUIParamChange receives: elementCount 0 means all elements; index is the registration index.
struct CUIParamUpdateInfo {
    int32_t firstElement = 0;
    int32_t elementCount = 0;
    CUIParam* param = nullptr;
    int32_t index = -1;
};

class CUIParamUpdateHandler : public CCheckedObject {
public:
    struct CRegistration {
        bool isRequired = true;
        CString name;
        CUIParam* param = nullptr;  // not owned; a child of the owner
    };

    CUIParamUpdateHandler() = default;
    ~CUIParamUpdateHandler() override = default;

    // Adds a registration of a path relative to the owner; returns its index. A name given twice makes two
    // registrations; a parameter binds to the lower one.
    int32_t registerUIParam(const CString& name, bool isRequired);
    // Binds an arriving parameter (called by the parameter's init).
    [[nodiscard]] CErrorTrace* performRegisterUIParam(CUIParam* param);
    // Recomputes isAllActive and the owner view's disabled state.
    [[nodiscard]] CErrorTrace* checkUIParamActivity();
    [[nodiscard]] CErrorTrace* notifyUIParamActivated(CUIParam* param);
    [[nodiscard]] CErrorTrace* notifyUIParamDeactivated(CUIParam* param);
    // Delivers a value change (count 0 = all elements) to the owning class.
    [[nodiscard]] CErrorTrace* handleUIParam(CUIParam* param, int32_t firstElement, int32_t elementCount);

    // --- Hooks; the base versions do nothing ---
    [[nodiscard]] virtual CErrorTrace* onUIParamRegistered(CUIParam* /*param*/) { return nullptr; }
    [[nodiscard]] virtual CErrorTrace* onUIParamActivated(CUIParam* /*param*/) { return nullptr; }
    [[nodiscard]] virtual CErrorTrace* onUIParamDeactivated(CUIParam* /*param*/) { return nullptr; }
    [[nodiscard]] virtual CErrorTrace* onUIParamChanged(CUIParam* /*param*/, int32_t /*firstElement*/, int32_t /*count*/) {
        return nullptr;
    }
    [[nodiscard]] virtual CErrorTrace* handleUIParamChange(const CUIParamUpdateInfo& /*info*/) { return nullptr; }
    [[nodiscard]] virtual CErrorTrace* onUIParamActivityChanged(bool /*allActive*/) { return nullptr; }

    // The object this handler is a part of; null when it is not part of one.
    CObject* getOwnerObject();
    const std::vector<CRegistration>& getRegistrations() const { return registrations; }

    bool isAllActive = false;
    bool isTraceEnabled = false;
    bool isDisabledWhenAbsent = true;
    bool isDisabledWhenInactive = true;
    bool isAbsentAllowed = false;
    bool hasRegistrations = false;
    int32_t registrationCount = 0;

private:
    bool isCheckingActivity = false;
    // Entries in ascending index order; the index is the position.
    std::vector<CRegistration> registrations;
};

}  // namespace qel
