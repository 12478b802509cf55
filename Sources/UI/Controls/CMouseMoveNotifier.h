// CMouseMoveNotifier ("ui:mouse-move-notifier"): an invisible view that turns the mouse events over its
// area into events of the scheme's choosing on a target view ("target-view"), and optionally passes each
// event on to its parent first ("is-send-to-parent"). It runs no view commands and keeps no hover state.
//
// Threads: UI thread.
#pragma once
#include "Core/CTarget.h"
#include "UI/CView.h"

namespace qel {

class CMouseMoveNotifier : public CView {
public:
    // The mouse events in the order of eventNames; their attributes are "<event>-event".
    enum EMouseEvent : int32_t {
        kCancel, kCancelR, kEnter, kEnterTop, kExit, kExitTop, kMove, kPress, kPressR, kRelease, kReleaseR,
        kTopExit, kWheel, kXbuttonPress, kXbuttonRelease, kEventCount
    };
    static const char* const kEventNames[kEventCount];

    [[nodiscard]] CErrorTrace* init() override;

    [[nodiscard]] CErrorTrace* onMouseCancel() override { return forward(kCancel, nullptr); }
    [[nodiscard]] CErrorTrace* onMouseCancelR() override { return forward(kCancelR, nullptr); }
    [[nodiscard]] CErrorTrace* onMouseEnter() override { return forward(kEnter, nullptr); }
    [[nodiscard]] CErrorTrace* onMouseEnterTop() override { return forward(kEnterTop, nullptr); }
    [[nodiscard]] CErrorTrace* onMouseExit() override { return forward(kExit, nullptr); }
    [[nodiscard]] CErrorTrace* onMouseExitTop() override { return forward(kExitTop, nullptr); }
    [[nodiscard]] CErrorTrace* onMouseTopExit() override { return forward(kTopExit, nullptr); }
    [[nodiscard]] CErrorTrace* onMouseMove(CEventParams* p) override { return forward(kMove, p); }
    [[nodiscard]] CErrorTrace* onMousePress(CEventParams* p) override { return forward(kPress, p); }
    [[nodiscard]] CErrorTrace* onMousePressR(CEventParams* p) override { return forward(kPressR, p); }
    [[nodiscard]] CErrorTrace* onMouseRelease(CEventParams* p) override { return forward(kRelease, p); }
    [[nodiscard]] CErrorTrace* onMouseReleaseR(CEventParams* p) override { return forward(kReleaseR, p); }
    [[nodiscard]] CErrorTrace* onMouseWheel(CEventParams* p) override { return forward(kWheel, p); }
    [[nodiscard]] CErrorTrace* onMouseXbuttonPress(CEventParams* p) override { return forward(kXbuttonPress, p); }
    [[nodiscard]] CErrorTrace* onMouseXbuttonRelease(CEventParams* p) override { return forward(kXbuttonRelease, p); }

    CString eventNames[kEventCount];
    CObject* sendToParent = nullptr;
    CTarget<CView*> targetView;

private:
    // Runs the mouse event on the parent (when held), then its configured name on the target; the very
    // parameter object goes to both, or none for the events that carry none.
    [[nodiscard]] CErrorTrace* forward(EMouseEvent event, CEventParams* params);
};

}  // namespace qel
