// CControlSurfaceEvents: the surface's attribute and event handlers: mode switches, the update timer
// ("update-fps"), the unhold and frequency-notification timers, the auto-scroll that follows the selection
// at every render pass, range updates, reset, group copy, selection stepping, freeform drawing commands and
// CSV import and export (CControlSurfaceCSV.cpp).
//
// Threads: UI thread only.
#pragma once
#include "UI/Controls/CControlSurfaceBase.h"

namespace qel {

class CControlSurfaceEvents : public CControlSurfaceBase {
public:
    static void registerEvents(CClassMeta* meta);

    QEL_ATTR_HANDLER(CControlSurfaceEvents, attrColorizedBandsEnable)
    QEL_ATTR_HANDLER(CControlSurfaceEvents, attrIsBandHidingEnabled)
    QEL_ATTR_HANDLER(CControlSurfaceEvents, attrIsCrosshairShown)
    QEL_ATTR_HANDLER(CControlSurfaceEvents, attrIsGluedMode)
    QEL_ATTR_HANDLER(CControlSurfaceEvents, attrIsSliderMode)
    QEL_ATTR_HANDLER(CControlSurfaceEvents, attrUiStyleShadowHidden)
    QEL_ATTR_HANDLER(CControlSurfaceEvents, attrUpdateFps)
    QEL_EVENT_HANDLER(CControlSurfaceEvents, onAutoScrollTimer)
    QEL_EVENT_PARAM_HANDLER(CControlSurfaceEvents, onCopyGroup)
    QEL_EVENT_HANDLER(CControlSurfaceEvents, onCsvLoad)
    QEL_EVENT_HANDLER(CControlSurfaceEvents, onCsvSave)
    QEL_EVENT_HANDLER(CControlSurfaceEvents, onDisableFreeformDrawing)
    QEL_EVENT_HANDLER(CControlSurfaceEvents, onFreqNotifyTimer)
    QEL_EVENT_PARAM_HANDLER(CControlSurfaceEvents, onMinMaxUpdate)
    QEL_EVENT_PARAM_HANDLER(CControlSurfaceEvents, onPerformCsvLoad)
    QEL_EVENT_PARAM_HANDLER(CControlSurfaceEvents, onPerformCsvSave)
    QEL_EVENT_PARAM_HANDLER(CControlSurfaceEvents, onReset)
    QEL_EVENT_HANDLER(CControlSurfaceEvents, onSelNext)
    QEL_EVENT_HANDLER(CControlSurfaceEvents, onSelPrev)
    QEL_EVENT_HANDLER(CControlSurfaceEvents, onToggleFreeformDrawing)
    QEL_EVENT_HANDLER(CControlSurfaceEvents, onUnholdTimer)
    QEL_EVENT_HANDLER(CControlSurfaceEvents, onUpdateExportedReadouts)
    QEL_EVENT_HANDLER(CControlSurfaceEvents, onUpdateTimer)
    [[nodiscard]] CErrorTrace* onDynamicPaletteUpdated() override;
    [[nodiscard]] CErrorTrace* onPopupResult(CEventParams* params) override;

    void updateScrollOffsets() override;
    void setScrollTarget(bool fromCurrent, double x, double y);
    [[nodiscard]] CErrorTrace* stepAutoScroll();

    // CSV tables of the current layer (CControlSurfaceCSV.cpp).
    [[nodiscard]] CErrorTrace* saveCsv(const CString& fileName);
    [[nodiscard]] CErrorTrace* loadCsv(const CString& fileName);

    // Drags of the selected points (CControlSurfaceDrag.cpp).
    [[nodiscard]] CErrorTrace* updateSelectionRect(double x, double y);
    bool prepareSelectionDrag(bool fromPress);
    [[nodiscard]] CErrorTrace* beginTwoButtonDrag();
    [[nodiscard]] CErrorTrace* beginCtrlTwoButtonDrag();
    [[nodiscard]] CErrorTrace* beginPointDrag(const CSurfacePointRef* ref, double x, double y, double startX,
                                              double startY);
    [[nodiscard]] CErrorTrace* dragPoints(bool linked, bool fine);
    [[nodiscard]] CErrorTrace* moveTwoButtonDrag(bool fine);
    [[nodiscard]] CErrorTrace* moveCtrlTwoButtonDrag(bool fine);
    void endTwoButtonDrag();
    void endCtrlTwoButtonDrag();
    void endPointDrag();

    // The left button and the pointer's presence (CControlSurfaceMouse.cpp).
    [[nodiscard]] CErrorTrace* onMouseEnter() override;
    [[nodiscard]] CErrorTrace* onMouseExit() override;
    [[nodiscard]] CErrorTrace* onMouseMove(CEventParams* params) override;
    [[nodiscard]] CErrorTrace* onMousePress(CEventParams* params) override;
    [[nodiscard]] CErrorTrace* onMouseRelease(CEventParams* params) override;
    // A release over another view arrives as a cancel: the gesture ends as at a release where it began.
    [[nodiscard]] CErrorTrace* onMouseCancel() override;
    [[nodiscard]] CErrorTrace* handleDoubleClick(bool ctrl, bool& handled, double x, double y);
    void pressBesideSelection(bool shift, double x, double y);

    // The right button, strokes, the wheel, the extra buttons, zoom and pan (CControlSurfaceStroke.cpp,
    // CControlSurfaceWheel.cpp).
    [[nodiscard]] CErrorTrace* onMousePressR(CEventParams* params) override;
    [[nodiscard]] CErrorTrace* onMouseReleaseR(CEventParams* params) override;
    [[nodiscard]] CErrorTrace* onMouseCancelR() override;
    [[nodiscard]] CErrorTrace* onMouseWheel(CEventParams* params) override;
    [[nodiscard]] CErrorTrace* onMouseXbuttonRelease(CEventParams* params) override;
    [[nodiscard]] CErrorTrace* beginFreeformStroke(bool ctrl, double x, double y);
    [[nodiscard]] CErrorTrace* drawFreeformStroke(bool ctrl, double x, double y);
    [[nodiscard]] CErrorTrace* copyFrequency();
    [[nodiscard]] CErrorTrace* panBy(double dx, double dy);
    [[nodiscard]] CErrorTrace* resetZoom();
    [[nodiscard]] CErrorTrace* zoomToRect(double endX, double endY);
    bool isSweepRunning() const { return !sweep.groupPoints.empty(); }
    double viewWidth() const { return areaRect().width; }
    double viewHeight() const { return areaRect().height; }

    CDragInfo drag2;
    std::vector<double> drag2Starts;
    CDragInfo drag3;
    std::vector<double> drag3Starts;
    CObject* freqNotify = nullptr;
    CTarget<CObject*> freqNotifyTimer;
    double pressX = 0.0;
    double pressY = 0.0;
    bool isDoubleClick = false;
    bool isPointsPressed = false;
    bool pressState = false;
    bool hadSelectionAtPress = false;
    bool isAddArmed = false;
    bool isGrabActive = false;
    bool isReleaseConsumed = false;
    std::vector<CUIParam*> dragParams;
    CSurfacePointRef scaleAnchor;
    double scaleDirection = 1.0;
    double freeformLastX = 0.0;
    double freeformLastY = 0.0;
    double freeformTravel = 0.0;
    double zoomStartX = 0.0;
    double zoomStartY = 0.0;

protected:
    // The scroll offset (0 without scroll data), visible fraction (1 without) and pixel extent of one axis
    // (0 = x, 1 = y) of a scroller view.
    virtual void scrollState(CView* view, int32_t axis, double& offset, double& visible, double& extent);
    // Subscribes or unsubscribes the update-timer handler to the update timer's ticks (none without a timer).
    void listenUpdateTimer(bool on);
    // The mouse handlers' view commands; tests replace them to inject failures.
    [[nodiscard]] virtual CErrorTrace* surfaceCommands(const char* eventName, CEventParams* params);
};

}  // namespace qel
