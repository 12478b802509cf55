// CWindowRenderer: the renderer of one window of the editor's tree; a root view names it in its attribute
// "window". Views reach their window only through it: the events they run on it ("content-ready",
// "update-window-bounds", "update-window-origin", "move-mouse-cursor" with "x" and "y", "close-window",
// "minimize-window", "popup-close", "focus-lost"), the event "render" it raises once per frame, its
// attributes "actual-x" and "actual-y" (screen position of the content), and the fields below.
//
// This is the view framework's stand-in, the seam the window layer fills: it has no platform window. Each
// event it receives is appended to `requests` as text ("move-mouse-cursor 12.5 40" with the parameters),
// so tests and the off-screen use can see what views asked for; renderFrame raises "render". What the
// window layer adds behind the same names: opening the platform window on "content-ready", the scale
// record, the render pass over the sector map's tiles, pointer routing, key focus and the real window
// position. UI thread only.
#pragma once
#include <string>
#include <vector>

#include "Core/CObject.h"
#include "UI/CPixelRect.h"

namespace qel {

class CViewBasePlacement;

class CWindowRenderer : public CObject {
public:
    static CObject* create();
    static void registerEvents(CClassMeta* meta);

    // The top-level window: follows the openers up.
    static CWindowRenderer* getTopWindow(CWindowRenderer* renderer);
    double getSystemScale() const { return 1.0; }
    // Reads the platform window frame into `contentOrigin` (and "actual-x"/"actual-y" unless skipAttrs).
    [[nodiscard]] virtual CErrorTrace* updateActualPos(bool skipAttrs);
    // Raises "render" to the listeners (morphs and gradient timers advance).
    [[nodiscard]] CErrorTrace* renderFrame();

    QEL_EVENT_HANDLER(CWindowRenderer, onContentReady)
    QEL_EVENT_HANDLER(CWindowRenderer, onUpdateWindowBounds)
    QEL_EVENT_HANDLER(CWindowRenderer, onUpdateWindowOrigin)
    QEL_EVENT_PARAM_HANDLER(CWindowRenderer, onMoveMouseCursor)
    QEL_EVENT_HANDLER(CWindowRenderer, onCloseWindow)
    QEL_EVENT_HANDLER(CWindowRenderer, onMinimizeWindow)
    QEL_EVENT_HANDLER(CWindowRenderer, onPopupClose)
    QEL_EVENT_HANDLER(CWindowRenderer, onFocusLost)

    bool isWindowOpen = false;
    bool isPointerInside = false;
    CPoint contentOrigin;
    CViewBasePlacement* rootView = nullptr;
    void* nativeWindow = nullptr;
    CWindowRenderer* opener = nullptr;
    std::vector<std::string> requests;
};

}  // namespace qel
