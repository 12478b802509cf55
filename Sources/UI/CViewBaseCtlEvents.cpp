#include "UI/CViewBaseCtlEvents.h"

namespace qel {

CErrorTrace* CViewBaseCtlEvents::init() {
    if (CErrorTrace* error = CViewBaseState::init())
        return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    isClickThrough = getAttrBool("is-click-through");
    isFocusable = getAttrBool("is-focusable");
    isIntercepting = getAttrBool("is-intercepting");
    isInterceptingAllowChilds = getAttrBool("is-intercepting-allow-childs");
    isInterceptingHoverOther = getAttrBool("is-intercepting-hover-other");
    return nullptr;
}

CErrorTrace* CViewBaseCtlEvents::attrIsClickThrough(CAttrValue* value) {
    isClickThrough = readAttrBool(value);
    return nullptr;
}

CErrorTrace* CViewBaseCtlEvents::commands(const char* eventName, CEventParams* params) {
    return passErrorContext(runCommand(CString(eventName), params), QEL_SOURCE_PATH, __LINE__, getFullName());
}

CErrorTrace* CViewBaseCtlEvents::onBlur() { return nullptr; }
CErrorTrace* CViewBaseCtlEvents::onFocus(CEventParams*) { return nullptr; }
CErrorTrace* CViewBaseCtlEvents::onKeyPress(CEventParams*) { return nullptr; }
CErrorTrace* CViewBaseCtlEvents::onKeyRelease(CEventParams*) { return nullptr; }
CErrorTrace* CViewBaseCtlEvents::onMouseCancel() { return commands("mouse-cancel", nullptr); }
CErrorTrace* CViewBaseCtlEvents::onMouseCancelR() { return commands("mouse-cancel-r", nullptr); }
CErrorTrace* CViewBaseCtlEvents::onMouseEnterTop() { return nullptr; }
CErrorTrace* CViewBaseCtlEvents::onMouseExitTop() { return nullptr; }
CErrorTrace* CViewBaseCtlEvents::onMouseTopExit() { return nullptr; }
CErrorTrace* CViewBaseCtlEvents::onMouseMove(CEventParams* p) { return commands("mouse-move", p); }
CErrorTrace* CViewBaseCtlEvents::onMousePress(CEventParams* p) { return commands("mouse-press", p); }
CErrorTrace* CViewBaseCtlEvents::onMousePressR(CEventParams* p) { return commands("mouse-press-r", p); }
CErrorTrace* CViewBaseCtlEvents::onMouseRelease(CEventParams* p) { return commands("mouse-release", p); }
CErrorTrace* CViewBaseCtlEvents::onMouseReleaseR(CEventParams* p) { return commands("mouse-release-r", p); }
CErrorTrace* CViewBaseCtlEvents::onMouseWheel(CEventParams*) { return nullptr; }
CErrorTrace* CViewBaseCtlEvents::onMouseXbuttonPress(CEventParams*) { return nullptr; }
CErrorTrace* CViewBaseCtlEvents::onMouseXbuttonRelease(CEventParams*) { return nullptr; }

CErrorTrace* CViewBaseCtlEvents::onMouseEnter() {
    if (CErrorTrace* error = commands("mouse-enter", nullptr)) return error;
    return passErrorContext(setStates(CString("hover"), false), QEL_SOURCE_PATH, __LINE__, getFullName());
}

CErrorTrace* CViewBaseCtlEvents::onMouseExit() {
    if (CErrorTrace* error = commands("mouse-exit", nullptr)) return error;
    return passErrorContext(unsetStates(CString("hover"), false), QEL_SOURCE_PATH, __LINE__, getFullName());
}

CErrorTrace* CViewBaseCtlEvents::dropKeyFocus() {
    CObject* root = rootView != nullptr ? static_cast<CObject*>(rootView) : this;
    const CString& path = root->getAttrString("window");
    CObject* renderer = path.isEmpty() ? nullptr : findObject(path);
    if (renderer == nullptr) return nullptr;
    return passErrorContext(renderer->runEvent(CString("focus-lost")), QEL_SOURCE_PATH, __LINE__, getFullName());
}

void CViewBaseCtlEvents::registerEvents(CClassMeta* meta) {
    CViewBaseState::registerEvents(meta);
    meta->addAttrHandler(CString("is-click-through"), &attrIsClickThroughThunk);
    struct Plain {
        const char* name;
        CEventHandlerFunc handler;
    };
    struct WithParams {
        const char* name;
        CEventParamHandlerFunc handler;
    };
    static const Plain kPlain[] = {
        {"blur", &onBlurThunk},
        {"mouse-cancel", &onMouseCancelThunk},
        {"mouse-cancel-r", &onMouseCancelRThunk},
        {"mouse-enter", &onMouseEnterThunk},
        {"mouse-enter-top", &onMouseEnterTopThunk},
        {"mouse-exit", &onMouseExitThunk},
        {"mouse-exit-top", &onMouseExitTopThunk},
        {"mouse-top-exit", &onMouseTopExitThunk},
    };
    static const WithParams kWithParams[] = {
        {"focus", &onFocusThunk},
        {"key-press", &onKeyPressThunk},
        {"key-release", &onKeyReleaseThunk},
        {"mouse-move", &onMouseMoveThunk},
        {"mouse-press", &onMousePressThunk},
        {"mouse-press-r", &onMousePressRThunk},
        {"mouse-release", &onMouseReleaseThunk},
        {"mouse-release-r", &onMouseReleaseRThunk},
        {"mouse-wheel", &onMouseWheelThunk},
        {"mouse-xbutton-press", &onMouseXbuttonPressThunk},
        {"mouse-xbutton-release", &onMouseXbuttonReleaseThunk},
    };
    for (const Plain& e : kPlain) meta->addEventHandler(CString(e.name), e.handler);
    for (const WithParams& e : kWithParams) meta->addEventParamHandler(CString(e.name), e.handler);
}

}  // namespace qel
