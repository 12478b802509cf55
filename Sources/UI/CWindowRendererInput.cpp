// The window's input handlers: pointer buttons, moves, wheel and extra buttons, keys, key focus,
// auto-click, dropped files, pointer placement, and the pop-up and closing protocol. Until the routing
// that finds the target view is in, each handler records what it received in `requests`, so that views
// and tests can see what was asked of the window; a mouse move also marks that the pointer has been over
// the window, which the stored window position needs.
#include <cstdio>

#include "Core/CEventParams.h"
#include "UI/CWindowRenderer.h"

namespace qel {

namespace {

std::string withPosition(const char* event, CEventParams* params) {
    char text[96];
    std::snprintf(text, sizeof text, "%s %g %g", event, params ? readAttrDouble(findAttrValue(*params, "x")) : 0.0,
                  params ? readAttrDouble(findAttrValue(*params, "y")) : 0.0);
    return text;
}

}  // namespace

CErrorTrace* CWindowRenderer::onMouseButton(CEventParams*) {
    recordRequest("mouse-button");
    return nullptr;
}

CErrorTrace* CWindowRenderer::onMouseMove(CEventParams* params) {
    isPointerMoved = true;
    requests.push_back(withPosition("mouse-move", params));
    return nullptr;
}

CErrorTrace* CWindowRenderer::onMouseWheel(CEventParams*) {
    recordRequest("mouse-wheel");
    return nullptr;
}

CErrorTrace* CWindowRenderer::onMouseXbutton(CEventParams*) {
    recordRequest("mouse-xbutton");
    return nullptr;
}

CErrorTrace* CWindowRenderer::onMouseExit() {
    recordRequest("mouse-exit");
    return nullptr;
}

CErrorTrace* CWindowRenderer::onKeyPress(CEventParams*) {
    recordRequest("key-press");
    return nullptr;
}

CErrorTrace* CWindowRenderer::onKeyRelease(CEventParams*) {
    recordRequest("key-release");
    return nullptr;
}

CErrorTrace* CWindowRenderer::onChangeKeyFocus(CEventParams*) {
    recordRequest("change-key-focus");
    return nullptr;
}

CErrorTrace* CWindowRenderer::onFocusLost() {
    recordRequest("focus-lost");
    return nullptr;
}

CErrorTrace* CWindowRenderer::onAutoClickTimer() { return nullptr; }

CErrorTrace* CWindowRenderer::onResetAutoClick() {
    recordRequest("reset-auto-click");
    return nullptr;
}

CErrorTrace* CWindowRenderer::onDropFiles(CEventParams*) {
    recordRequest("drop-files");
    return nullptr;
}

CErrorTrace* CWindowRenderer::onMoveMouseCursor(CEventParams* params) {
    requests.push_back(withPosition("move-mouse-cursor", params));
    return nullptr;
}

CErrorTrace* CWindowRenderer::onWrapAroundMouseCursor() {
    recordRequest("wrap-around-mouse-cursor");
    return nullptr;
}

CErrorTrace* CWindowRenderer::onCloseWindow() {
    recordRequest("close-window");
    return nullptr;
}

CErrorTrace* CWindowRenderer::onPerformCloseWindow() {
    recordRequest("perform-close-window");
    return nullptr;
}

CErrorTrace* CWindowRenderer::onPopupChanged(CEventParams*) {
    recordRequest("popup-changed");
    return nullptr;
}

CErrorTrace* CWindowRenderer::onPopupClose() {
    recordRequest("popup-close");
    return nullptr;
}

CErrorTrace* CWindowRenderer::onPopupPositionTimer() { return nullptr; }

}  // namespace qel
