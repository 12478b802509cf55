#include "UI/CUIParamUpdateHandler.h"

#include "Core/CErrorTraceMacros.h"
#include "Core/CObject.h"
#include "UI/CParamBridge.h"
#include "UI/CUIParam.h"
#include "UI/CViewBasePlacement.h"

namespace qel {

namespace {
const char* narrow(const CString& text, CString& holder) {
    holder = text.narrowed();
    return holder.narrowText();
}
}  // namespace

CObject* CUIParamUpdateHandler::getOwnerObject() { return dynamic_cast<CObject*>(this); }

int32_t CUIParamUpdateHandler::registerUIParam(const CString& name, bool isRequired) {
    hasRegistrations = true;
    CRegistration entry;
    entry.isRequired = isRequired;
    entry.name = name;
    registrations.push_back(entry);
    if (isTraceEnabled) {
        CString n;
        writeLogLinef("registerUIParam %i %s", static_cast<int>(registrationCount), narrow(name, n));
    }
    return registrationCount++;
}

CErrorTrace* CUIParamUpdateHandler::performRegisterUIParam(CUIParam* param) {
    if (!hasRegistrations) {
        (void)onUIParamRegistered(param);
        return nullptr;
    }
    CObject* owner = getOwnerObject();
    if (owner == nullptr)
        return QEL_FAIL(CString("@qelstr_CUIParamUpdateHandler_registerUIParam_NotObject Not an object."));
    const CString& paramName = param->getFullName();
    for (size_t i = 0; i < registrations.size(); ++i) {
        CRegistration& entry = registrations[i];
        const CString full = owner->resolveFullName(entry.name);
        if (full.compare(paramName) != 0) continue;
        entry.param = param;
        if (isTraceEnabled) {
            CString n;
            writeLogLinef("performRegisterUIParam %i %s %p", static_cast<int>(i), narrow(entry.name, n),
                          static_cast<void*>(param));
        }
        return QEL_PASS(checkUIParamActivity());
    }
    if (isTraceEnabled) {
        CString n;
        writeLogLinef("performRegisterUIParam NOT HANDLED %s", narrow(paramName, n));
    }
    return nullptr;
}

CErrorTrace* CUIParamUpdateHandler::checkUIParamActivity() {
    // Asking a parameter whether it is active may make it report a change, which lands here again; the outer
    // check computes the final state, so an inner one would only announce a half-computed one.
    if (isCheckingActivity) return nullptr;
    struct CGuard {
        bool& flag;
        explicit CGuard(bool& f) : flag(f) { flag = true; }
        ~CGuard() { flag = false; }
    } guard(isCheckingActivity);
    const bool wasAllActive = isAllActive;
    isAllActive = true;
    for (const CRegistration& entry : registrations) {
        if (!entry.isRequired) continue;
        const bool fails = entry.param != nullptr ? !entry.param->isActive() : !isAbsentAllowed;
        if (!fails) continue;
        if (isTraceEnabled) {
            CString n;
            writeLogLinef("param %s is absent or inactive", narrow(entry.name, n));
        }
        isAllActive = false;
        break;
    }
    if (isDisabledWhenAbsent || isDisabledWhenInactive) {
        CObject* owner = getOwnerObject();
        auto* view = dynamic_cast<CViewBasePlacement*>(owner);
        bool disable = view != nullptr && view->getAttrBool("is-disabled");
        for (const CRegistration& entry : registrations) {
            if (disable) break;
            if (!entry.isRequired) continue;
            if (entry.param == nullptr) {
                if (isDisabledWhenAbsent && !isAbsentAllowed) disable = true;
            } else if (isDisabledWhenInactive && !entry.param->isActive()) {
                disable = true;
                if (isTraceEnabled) {
                    CString n;
                    CParamBridge* bridge = entry.param->getBridge();
                    writeLogLinef("param %s is inactive",
                                  narrow(bridge != nullptr ? bridge->getFullName() : gEmptyString, n));
                }
            }
        }
        if (isTraceEnabled)
            writeLogLinef("checkUIParamActivity active=%i disable=%i", isAllActive ? 1 : 0, disable ? 1 : 0);
        if (view != nullptr) QEL_TRY(view->setDisabled(disable));
    }
    if (isAllActive != wasAllActive) return QEL_PASS(onUIParamActivityChanged(isAllActive));
    return nullptr;
}

CErrorTrace* CUIParamUpdateHandler::notifyUIParamActivated(CUIParam* param) {
    if (hasRegistrations) return QEL_PASS(checkUIParamActivity());
    return QEL_PASS(onUIParamActivated(param));
}

CErrorTrace* CUIParamUpdateHandler::notifyUIParamDeactivated(CUIParam* param) {
    if (hasRegistrations) return QEL_PASS(checkUIParamActivity());
    return QEL_PASS(onUIParamDeactivated(param));
}

CErrorTrace* CUIParamUpdateHandler::handleUIParam(CUIParam* param, int32_t firstElement, int32_t elementCount) {
    if (!hasRegistrations) return QEL_PASS(onUIParamChanged(param, firstElement, elementCount));
    QEL_TRY(checkUIParamActivity());
    if (isTraceEnabled) writeLogLinef("handleUIParam active=%i", isAllActive ? 1 : 0);
    if (!isAllActive) return nullptr;
    for (size_t i = 0; i < registrations.size(); ++i) {
        if (registrations[i].param != param) continue;
        CUIParamUpdateInfo info;
        info.firstElement = firstElement;
        info.elementCount = elementCount;
        info.param = param;
        info.index = static_cast<int32_t>(i);
        return QEL_PASS(handleUIParamChange(info));
    }
    return nullptr;
}

}  // namespace qel
