// CDragInfo: the state a control keeps while the user drags with the pointer. It measures the pointer in
// window device pixels at every update, turns the motion since the previous update into per-item deltas
// and accumulated positions (fine precision, limits, axis locks), can mirror another drag, hides the
// pointer while dragging, keeps it off the screen edges (wrap-around) and puts it back where the drag began.
//
// Order of use: startDrag on a press, update on every move, endDrag on release (the destructor ends an
// active drag). While active the drag sits in the input state's handler list, so a pointer move made by
// the program (onHIDInfoUpdate) restarts its delta origin. UI thread only; updates never allocate.
#pragma once
#include <vector>

#include "Core/CCheckedObject.h"
#include "Core/CTarget.h"
#include "UI/CPixelRect.h"
#include "UI/CRect.h"

namespace qel {

class CGlobalSettings;
class CView;

// Told when the program moves the pointer.
class CHIDInfoUpdateHandler : public CCheckedObject {
public:
    virtual void onHIDInfoUpdate() = 0;
};

// One dragged thing: last deltas, accumulated positions with and without limits, motion factors and the
// snapshots a locked axis keeps.
struct CDragItem {
    double dx = 0.0;
    double dy = 0.0;
    double factorX = 1.0;
    double factorY = 1.0;
    double posX = 0.0;
    double posY = 0.0;
    double rawX = 0.0;
    double rawY = 0.0;
    double lockPosX = 0.0;
    double lockPosY = 0.0;
    double lockRawX = 0.0;
    double lockRawY = 0.0;
};

class CDragInfo : public CHIDInfoUpdateHandler {
public:
    CDragInfo();
    ~CDragInfo() override;
    CDragInfo(const CDragInfo&) = delete;
    CDragInfo& operator=(const CDragInfo&) = delete;

    // Always succeeds (null).
    [[nodiscard]] CErrorTrace* startDrag(CView* view, CDragInfo* linked, bool vertical, bool hidePointer,
                                         bool wrapAround);
    void update(bool fine, bool scaleBySystem);
    void endDrag();
    void restoreCursor();
    void wrapCursor();
    // Moves the pointer to the centre of a rectangle in view coordinates and restarts from there.
    void centerCursorInRect(const CRect& rect);
    // Device pixels between the start point and the pointer now.
    double getDistance();
    void setAxisRange(double min, double max);
    double limitToCurrentValue();
    void setOverlapLimits(const CRect& container, const CRect& dragged);
    CDragItem* addItem();
    void onHIDInfoUpdate() override;
    // Axis locks: while on, every item keeps its snapshot on that axis. Switching one on takes the
    // snapshot of each item's positions, or of zeros with toZero (the axis returns to its start).
    void setLockX(bool on, bool toZero);
    void setLockY(bool on, bool toZero);

    double valueScale = 0.0;
    bool hasMinX = false;
    bool hasMinY = false;
    bool hasMaxX = false;
    bool hasMaxY = false;
    double minX = 0.0;
    double minY = 0.0;
    double maxX = 0.0;
    double maxY = 0.0;
    std::vector<CDragItem> items;
    CTarget<CGlobalSettings*> globalSettings;
    bool isClampMode = false;
    bool isPointerHiddenByDrag = false;
    bool isWrapAround = false;
    bool isActive = false;
    bool isVertical = false;
    bool isLockX = false;
    bool isLockY = false;
    CPoint lastPoint;
    CDragInfo* linkedDrag = nullptr;
    bool isHidePointer = false;
    CPoint startPoint;
    CView* view = nullptr;

private:
    CPoint measure();
    bool isTabletMode();
    double fineFactor();
    void clearLimits();
    void resetItems();
    void applyLimits(CDragItem& item);
    void hideOnce();
};

}  // namespace qel
