#include "UI/CWindowRenderer.h"

#include <cstdio>

#include "Core/CClassRegistry.h"
#include "Core/CEventParams.h"

namespace qel {

CObject* CWindowRenderer::create() { return createObject<CWindowRenderer>(); }

void CWindowRenderer::registerEvents(CClassMeta* meta) {
    CObject::registerEvents(meta);
    meta->addEventHandler(CString("content-ready"), &onContentReadyThunk);
    meta->addEventHandler(CString("update-window-bounds"), &onUpdateWindowBoundsThunk);
    meta->addEventHandler(CString("update-window-origin"), &onUpdateWindowOriginThunk);
    meta->addEventParamHandler(CString("move-mouse-cursor"), &onMoveMouseCursorThunk);
    meta->addEventHandler(CString("close-window"), &onCloseWindowThunk);
    meta->addEventHandler(CString("minimize-window"), &onMinimizeWindowThunk);
    meta->addEventHandler(CString("popup-close"), &onPopupCloseThunk);
    meta->addEventHandler(CString("focus-lost"), &onFocusLostThunk);
}

CWindowRenderer* CWindowRenderer::getTopWindow(CWindowRenderer* renderer) {
    // Opener chains are short; the bound stops a chain that loops.
    for (int i = 0; renderer != nullptr && renderer->opener != nullptr && i < 64; ++i) renderer = renderer->opener;
    return renderer;
}

CErrorTrace* CWindowRenderer::updateActualPos(bool skipAttrs) {
    if (skipAttrs) return nullptr;
    if (CErrorTrace* error = setAttrDouble(CString("actual-x"), contentOrigin.x, true)) return error;
    return setAttrDouble(CString("actual-y"), contentOrigin.y, true);
}

CErrorTrace* CWindowRenderer::renderFrame() {
    return passErrorContext(fireEvent(CString("render"), false), QEL_SOURCE_PATH, __LINE__, getFullName());
}

CErrorTrace* CWindowRenderer::onContentReady() {
    requests.emplace_back("content-ready");
    isWindowOpen = true;
    return nullptr;
}

CErrorTrace* CWindowRenderer::onUpdateWindowBounds() {
    requests.emplace_back("update-window-bounds");
    return nullptr;
}

CErrorTrace* CWindowRenderer::onUpdateWindowOrigin() {
    requests.emplace_back("update-window-origin");
    return nullptr;
}

CErrorTrace* CWindowRenderer::onMoveMouseCursor(CEventParams* params) {
    char text[96];
    std::snprintf(text, sizeof text, "move-mouse-cursor %g %g", readAttrDouble(findAttrValue(*params, "x")),
                  readAttrDouble(findAttrValue(*params, "y")));
    requests.emplace_back(text);
    return nullptr;
}

CErrorTrace* CWindowRenderer::onCloseWindow() {
    requests.emplace_back("close-window");
    isWindowOpen = false;
    return nullptr;
}

CErrorTrace* CWindowRenderer::onMinimizeWindow() {
    requests.emplace_back("minimize-window");
    return nullptr;
}

CErrorTrace* CWindowRenderer::onPopupClose() {
    requests.emplace_back("popup-close");
    return nullptr;
}

CErrorTrace* CWindowRenderer::onFocusLost() {
    requests.emplace_back("focus-lost");
    return nullptr;
}

}  // namespace qel
