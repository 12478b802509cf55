// CWinDrag ("ui:window-drag"): a frame through which the user moves the native window it lives in. A press
// takes the window's position and the pointer's; each move while dragging sets the window's "x" (handler
// deferred) and "y" (handler at once) to the start position plus the pointer's travel; the release lets the
// window bring itself back onto the screen ("constrain-window"). Dragging is enabled by the root view's
// "is-window-draggable"; the window object is named by the root view's "window" and looked up afresh on
// every use, so a window replaced under the same name is found again.
//
// CWinErrorMessage ("ui:win-error-message"): the draggable window that shows an error text; its event
// "copy-to-clipboard" puts its "title-message" on the clipboard.
//
// Threads: UI thread only.
#pragma once
#include "Core/CTarget.h"
#include "UI/Controls/CFrame.h"

namespace qel {

class CWinDrag : public CFrame {
public:
    CWinDrag() = default;
    ~CWinDrag() override;

    [[nodiscard]] CErrorTrace* init() override;
    [[nodiscard]] CErrorTrace* onMouseMove(CEventParams* params) override;
    [[nodiscard]] CErrorTrace* onMousePress(CEventParams* params) override;
    [[nodiscard]] CErrorTrace* onMouseRelease(CEventParams* params) override;

    double pressX = 0.0;
    double pressY = 0.0;
    bool isEnabled = false;
    bool isDragging = false;
    CTarget<CObject*> window;
    double windowStartX = 0.0;
    double windowStartY = 0.0;
};

class CWinErrorMessage : public CWinDrag {
public:
    static CObject* create();
    static void registerEvents(CClassMeta* meta);

    QEL_EVENT_HANDLER(CWinErrorMessage, onCopyToClipboard)
};

}  // namespace qel
