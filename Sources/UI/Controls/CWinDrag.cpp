/*
 * Implements dragging for CWinDrag and the clipboard event of CWinErrorMessage. A press turns on
 * isDragging and records the window's position and the pointer's. Moves act only while that flag
 * is set. A release clears it. The window target is resolved at each of these steps.
 */
#include "UI/Controls/CWinDrag.h"

#include "Core/CClassRegistry.h"
#include "Core/CClipboardText.h"
#include "Core/CErrorTraceMacros.h"
#include "UI/CInputState.h"

namespace qel {

CWinDrag::~CWinDrag() { window.reset(); }

CErrorTrace* CWinDrag::init() {
    if (CErrorTrace* error = CFrame::init()) return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    // Without a root view the frame binds to its own "window" attribute and reads its own
    // draggable flag.
    CView* root = rootView != nullptr ? rootView : this;
    window.bind(root, gEmptyString, gEmptyString, root, CString("window"));
    window.isRequired = true;
    // Copied once at init; the mouse handlers check only this field.
    isEnabled = root->isWindowDraggable;
    return nullptr;
}

// The "mouse-press" command runs even when dragging is disabled; an error from it stops the press
// before any state changes.
CErrorTrace* CWinDrag::onMousePress(CEventParams* params) {
    if (CErrorTrace* error = runCommand(CString("mouse-press"), params)) return error;
    if (!isEnabled) return nullptr;
    CObject* target = window.resolve();
    if (target == nullptr) return nullptr;
    isDragging = true;
    windowStartX = target->getAttrDouble("actual-x");
    windowStartY = target->getAttrDouble("actual-y");
    // Without input state the press point keeps its earlier values.
    if (const CInputState* input = getInputState()) {
        pressX = input->x;
        pressY = input->y;
    }
    return nullptr;
}

CErrorTrace* CWinDrag::onMouseMove(CEventParams* params) {
    // Unlike press and release, the "mouse-move" command is skipped entirely when no drag is under
    // way.
    if (!isDragging || !isEnabled) return nullptr;
    if (CErrorTrace* error = runCommand(CString("mouse-move"), params)) return error;
    const CInputState* input = getInputState();
    if (input == nullptr) return nullptr;
    // Travel is measured from the press point, not from the previous move. For example, a press at
    // (100, 50) and a pointer now at (130, 40) give dx 30 and dy -10, so a window that started at
    // (200, 300) is set to (230, 290).
    const double dx = input->x - pressX;
    const double dy = input->y - pressY;
    CObject* target = window.resolve();
    if (target == nullptr) return nullptr;
    // An error setting "x" returns before "y" is touched.
    if (CErrorTrace* error = target->setAttrDouble(CString("x"), windowStartX + dx, false))
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    return passErrorContext(target->setAttrDouble(CString("y"), windowStartY + dy, true), QEL_SOURCE_PATH, __LINE__,
                            getFullName());
}

CErrorTrace* CWinDrag::onMouseRelease(CEventParams* params) {
    if (CErrorTrace* error = runCommand(CString("mouse-release"), params)) return error;
    if (!isEnabled) return nullptr;
    isDragging = false;
    CObject* target = window.resolve();
    if (target == nullptr) return nullptr;
    return passErrorContext(target->runEvent(CString("constrain-window")), QEL_SOURCE_PATH, __LINE__, getFullName());
}

CObject* CWinErrorMessage::create() { return createObject<CWinErrorMessage>(); }

void CWinErrorMessage::registerEvents(CClassMeta* meta) {
    CFrame::registerEvents(meta);
    meta->addEventHandler(CString("copy-to-clipboard"), &onCopyToClipboardThunk);
}

CErrorTrace* CWinErrorMessage::onCopyToClipboard() {
    // Nothing is copied-checked; the event always succeeds.
    setClipboardText(getAttrString("title-message"));
    return nullptr;
}

}  // namespace qel
