// CScrollerBar ("ui:scroller-bar"): the scroll and zoom bar of a scrollable view. It shows the visible part
// of the view's content along one axis as two fractions, the offset (where the visible part begins,
// 0 .. 1 - ratio) and the ratio (visible over content length), draws a thumb over that part (never shorter
// than 40 pixels at the window's scale), pans, pages and steps the view and, when resizeable, zooms it. It
// mirrors offset and ratio into the UI parameters ".ui-param-offset" and ".ui-param-ratio" when both are
// bound, and keeps two (offset, ratio) snapshots that a double click exchanges.
//
// The scrolled view is named by the parent's "scrolled-view"; its "update-scroller" brings the view's own
// offset and ratio here. Every change of ours goes through setOffset and setRatio, which keep
// 0 <= offset <= 1 - ratio and write back to the view and the parameters when asked.
//
// Files: CScrollerBar.cpp (model, geometry, drawing), CScrollerBarInput.cpp (pointer, wheel, paging, stepping
// and the auto-scroll repeat). UI thread only, except paint (render workers, reading only).
#pragma once
#include <cstdint>

#include "Core/CTarget.h"
#include "UI/CDragInfo.h"
#include "UI/CUIParamUpdateHandler.h"
#include "UI/CView.h"

namespace qel {

class CUpdateTimer;

struct CScrollerSnapshot {
    double offset = 0.0;
    double ratio = 1.0;
};

class CScrollerBar : public CView, public CUIParamUpdateHandler {
public:
    enum Part : int32_t { kPartNone = -1, kPartThumb = 0, kPartEndHandle = 1, kPartStartHandle = 2 };
    enum Anchor : int32_t { kAnchorEnd = -1, kAnchorCentre = 0, kAnchorStart = 1 };

    CScrollerBar();
    ~CScrollerBar() override;

    static void registerEvents(CClassMeta* meta);
    [[nodiscard]] CErrorTrace* init() override;
    [[nodiscard]] CErrorTrace* initChilds() override;

    QEL_ATTR_HANDLER(CScrollerBar, attrScrollStepSize)
    QEL_EVENT_PARAM_HANDLER(CScrollerBar, onChangeRatioBy)
    QEL_EVENT_PARAM_HANDLER(CScrollerBar, onScrollStart)
    QEL_EVENT_HANDLER(CScrollerBar, onScrollStop)
    QEL_EVENT_HANDLER(CScrollerBar, onScrollTimer)
    QEL_EVENT_HANDLER(CScrollerBar, onScrolledViewChanged)
    QEL_EVENT_HANDLER(CScrollerBar, onSwitchSnapshot)
    QEL_EVENT_HANDLER(CScrollerBar, onUpdateScroller)
    [[nodiscard]] CErrorTrace* handleUIParamChange(const CUIParamUpdateInfo& info) override;

    [[nodiscard]] CErrorTrace* onMouseExit() override;
    [[nodiscard]] CErrorTrace* onMouseMove(CEventParams* params) override;
    [[nodiscard]] CErrorTrace* onMousePress(CEventParams* params) override;
    [[nodiscard]] CErrorTrace* onMousePressR(CEventParams* params) override;
    [[nodiscard]] CErrorTrace* onMouseRelease(CEventParams* params) override;
    [[nodiscard]] CErrorTrace* onMouseReleaseR(CEventParams* params) override;
    [[nodiscard]] CErrorTrace* onMouseWheel(CEventParams* params) override;
    [[nodiscard]] CErrorTrace* handleViewAreaUpdate(const CRect& total, const CRect& clip) override;
    void paint(CRenderTile* tile) override;
    bool preparePaint() override;

    [[nodiscard]] CErrorTrace* setOffset(double value, bool writeBack, bool followShown);
    [[nodiscard]] CErrorTrace* setRatio(double value, int32_t anchor, bool writeBack);
    [[nodiscard]] CErrorTrace* updateFromView();
    [[nodiscard]] CErrorTrace* switchSnapshot();
    void layoutParts();

    // The bar's length along its axis in pixels, and the shortest thumb as a fraction of it.
    double length() const;
    double minThumb() const;

    bool isVertical = false;
    bool isResizeable = false;
    bool isShowRealRange = false;
    bool isSnapshotsEnabled = false;
    double fastRate = 0.0;
    double frameSize = 0.0;
    double holdTime = 0.0;
    double screensPerSecond = 0.0;
    double stepSize = 0.0;
    double offset = 0.0;
    double ratio = 1.0;
    double shownOffset = 0.0;
    double shownLength = 1.0;
    int32_t hoverPart = kPartNone;
    int32_t dragPart = kPartNone;
    CRect partRects[3];
    CDragInfo drag;
    bool isPointerHidden = false;
    bool isPopupDrag = false;
    bool isPressed = false;
    int32_t moveCounter = 0;
    bool isAutoScrolling = false;
    double scrollRate = 0.0;
    double scrollDelta = 0.0;
    double scrollTarget = -1.0;
    double nextScrollTime = 0.0;
    CScrollerSnapshot snapshots[2];
    int32_t snapshotIndex = 0;
    double initTime = 0.0;
    // Clip rectangles in view pixels, kept for inspection: images 0..4, then the real-range mark.
    CRect clipRects6[6];

private:
    CView* scrolledView();
    // The scrolled view's offset and ratio along the axis (0 and 1 when it does not scroll).
    void readView(CView* view, double& viewOffset, double& viewRatio);
    double viewMinRatio(CView* view);
    bool paramsActive();
    void setParam(int32_t index, double value);
    [[nodiscard]] CErrorTrace* applyParams(CView* view);
    [[nodiscard]] CErrorTrace* setViewAttr(CView* view, const char* x, const char* y, double value);
    void repaint(CView* view);
    double now();
    // Stepping and paging need a positive, finite step; paging also a frame and a rate.
    bool canAutoScroll(bool paging);
    [[nodiscard]] CErrorTrace* beginDrag(bool right, bool pan, bool pageOnMiss, double x, double y);
    [[nodiscard]] CErrorTrace* startAutoScroll(bool paging, double direction, double target);
    void endPopupDrag();
    double position(double x, double y) const { return isVertical ? y : x; }

    int32_t offsetParamIndex = -1;
    int32_t ratioParamIndex = -1;
    int32_t layerClips[5] = {-1, -1, -1, -1, -1};
    int32_t realRangeClip = -1;
    CPreparedImage layers[5];
    int32_t layerX[5] = {0, 0, 0, 0, 0};
    int32_t layerY[5] = {0, 0, 0, 0, 0};
    CTarget<CView*> scrolledViewRef;
    CTarget<CUpdateTimer*> scrollTimer;
};

}  // namespace qel
