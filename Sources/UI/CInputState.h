// CInputState: the pointer and keyboard state that the window shared data keeps for all windows of an
// editor. The renderer's input handlers fill it; drags, the routing and views read it. UI thread only.
#pragma once
#include <vector>

namespace qel {

class CEventParams;
class CHIDInfoUpdateHandler;

struct CInputState {
    int hideCount = 0;             // pointer hide counter
    bool isAlt = false;            // Option
    bool isCtrl = false;           // the command modifier
    bool isPointerHidden = false;
    bool isButtonL = false;
    bool isButtonR = false;
    bool isShift = false;
    double x = 0.0;                // pointer, top-down screen points
    double y = 0.0;
    double refX = 0.0;             // position at the last event that set it; drags measure from it
    double refY = 0.0;
    std::vector<CHIDInfoUpdateHandler*> hidUpdateHandlers;  // active drags, each at most once

    // "x", "y" (0 when absent or not numbers); unless positionOnly also the buttons and modifiers; then
    // the reference position follows.
    void setFromEventParams(CEventParams& params, bool positionOnly);
    // "is-alt", "is-ctrl", "is-shift" (false when absent).
    void setModifiersFromEventParams(CEventParams& params);
    // The system's modifiers and buttons now; with readPosition also the pointer, and with both flags the
    // reference position follows.
    void updateFromSystem(bool readPosition, bool setReference);
    // Tells every active drag that the program moved the pointer, in list order.
    void notifyHIDUpdateHandlers();
};

}  // namespace qel
