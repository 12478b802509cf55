// CKnob ("ui:knob"): the rotary control of the editor. It shows one element of its UI parameter ("ui-param"
// child) as a knob drawn from named ranges of its image set and changes it by linear or radial drag, wheel,
// double click (reset) and the "adjust-value" event. The value arithmetic is the child engine's
// (".ui-param-controller"); the knob chooses the mode, maps the pointer's angle in a radial drag, spreads a
// drag's display difference to every group of its snapshot (Alt) and to linked knobs (Ctrl, right drag),
// and adds a fading hover glow and a ring of scale labels while the pointer is over it.
//
// Files: CKnob.cpp (object, attributes, bindings, value cache), CKnobPaint.cpp (geometry, styles, draw list,
// pointer colour, glow, labels), CKnobInput.cpp (press, move, release, wheel, links, snapshots).
//
// The value sweep is 270 degrees, value 0 at lower left, 0.5 at the top, 1 at lower right. UI thread only,
// except paint, which render workers run reading only the draw list that preparePaint built.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "Core/CTarget.h"
#include "Other/CColor.h"
#include "UI/CUIParamUpdateHandler.h"
#include "UI/CView.h"

namespace qel {

class CColorSwatch;
class CGlobalSettings;
class CMultiChangePopup;
class CUIParam;
class CUIParamController;
class CValueList;

// The values of the knob's element in the groups a drag or trim works on (display units).
struct CKnobSnapshot {
    std::vector<int32_t> distinctGroups;
    std::vector<int32_t> groups;
    std::vector<double> values;
    void clear() {
        distinctGroups.clear();
        groups.clear();
        values.clear();
    }
};

// One layer to blit at (x, y) window pixels.
struct CKnobDrawItem {
    int32_t x = 0;
    int32_t y = 0;
    CRenderItem* item = nullptr;
};

// Inclusive image indices of a named range; {0, -1} when absent.
struct CKnobRange {
    int32_t first = 0;
    int32_t last = -1;
    bool isEmpty() const { return last < first; }
};

class CKnob : public CView, public CUIParamUpdateHandler {
public:
    enum DragMode : int32_t { DragNone = 0, DragLinear = 1, DragRadial = 2 };
    enum Style : int32_t { StyleStrip = 1, StyleLayered = 2, StyleToothed = 4 };
    // Range slots: toothed style, then layered style.
    enum RangeSlot : int32_t {
        RangeKnobPointer = 0, RangeKnobLight, RangeKnobTeeth, RangeKnobStatic, RangeKnobStaticColor,
        RangeBase = 0, RangeIndicator, RangeLED, RangeColor, RangeColorHover, RangeHairlines, RangeHairlineZero,
        RangeCurrent = 0,
    };
    static constexpr double kGlowSeconds = 0.15;

    CKnob() = default;
    ~CKnob() override;

    static void registerEvents(CClassMeta* meta);
    [[nodiscard]] CErrorTrace* init() override;
    [[nodiscard]] CErrorTrace* initChilds() override;

    // --- Parameter (CKnob.cpp) ---
    [[nodiscard]] CErrorTrace* onUIParamRegistered(CUIParam* param) override;
    [[nodiscard]] CErrorTrace* onUIParamActivated(CUIParam* param) override;
    [[nodiscard]] CErrorTrace* onUIParamDeactivated(CUIParam* param) override;
    [[nodiscard]] CErrorTrace* onUIParamChanged(CUIParam* param, int32_t first, int32_t count) override;
    QEL_ATTR_HANDLER(CKnob, attrElement)
    QEL_EVENT_HANDLER(CKnob, onKnobLabelValuesChange)
    [[nodiscard]] CErrorTrace* updateActivity();
    void bindLinkedKnobs();

    // --- Drawing and hover (CKnobPaint.cpp) ---
    [[nodiscard]] CErrorTrace* handleViewAreaUpdate(const CRect& total, const CRect& clip) override;
    bool preparePaint() override;
    void paint(CRenderTile* tile) override;
    CKnobRange findRangeBounds(const CString& name);
    void updateHoverGlow();
    void syncRenderListening();
    [[nodiscard]] CErrorTrace* updateKnobLabels();
    QEL_EVENT_HANDLER(CKnob, onReadoutEnter)
    QEL_EVENT_HANDLER(CKnob, onReadoutExit)
    QEL_EVENT_HANDLER(CKnob, onWindowRender)
    [[nodiscard]] CErrorTrace* onMouseEnter() override;
    [[nodiscard]] CErrorTrace* onMouseExit() override;

    // --- Input (CKnobInput.cpp) ---
    [[nodiscard]] CErrorTrace* onMousePress(CEventParams* params) override;
    [[nodiscard]] CErrorTrace* onMousePressR(CEventParams* params) override;
    [[nodiscard]] CErrorTrace* onMouseMove(CEventParams* params) override;
    [[nodiscard]] CErrorTrace* onMouseRelease(CEventParams* params) override;
    [[nodiscard]] CErrorTrace* onMouseReleaseR(CEventParams* params) override;
    [[nodiscard]] CErrorTrace* onMouseWheel(CEventParams* params) override;
    QEL_EVENT_PARAM_HANDLER(CKnob, onAdjustValue)
    // The normalised value of a pointer position (view pixels) in a radial drag.
    double radialValue(double x, double y) const;
    void startDrag(bool forceLinear, bool doubleClick, bool alt, CKnob* masterKnob, bool fromLevelMeter, double x,
                   double y, bool vertical);
    void endDrag();
    void setLinksEngaged(bool on, bool doubleClick, bool alt, double x, double y);
    void takeSnapshot(CKnobSnapshot& snapshot, bool singleGroupOnly);
    void applySnapshot(const CKnobSnapshot& snapshot, bool changeOpen);
    double getDragDelta();
    void applyDragDelta(double delta);
    [[nodiscard]] CErrorTrace* updateMultiChangeDisplay(bool allGroups);
    [[nodiscard]] CErrorTrace* showMultiChangeDisplay();

    CUIParam* getUIParam() const { return uiParam; }
    CUIParamController* getController() const { return controller; }
    bool isDisabledInTree() const;

    // --- The record (read by tests and by linked knobs) ---
    double centerX = 0.0, centerY = 0.0;
    double innerRadius = 0.0, outerRadius = 0.0;
    double zoneStart = 0.0, zoneEnd = 0.0;
    int32_t colorIndex = 0;
    int32_t element = 0;
    bool isLinkInversed = false;
    bool isKnobLabels = false;
    bool isUseKnobPointerColor = false;
    double cachedValue = -1.0;
    int32_t dragMode = DragNone;
    int32_t imageX = 0, imageY = 0;  // window pixels
    int32_t zeroMarkX = 0, zeroMarkY = 0;
    double centerPx = 0.0, centerPy = 0.0, innerRadiusPx = 0.0, outerRadiusPx = 0.0;
    int32_t style = StyleStrip;
    CKnobRange ranges[12];
    CKnobSnapshot dragSnapshot;
    double pressAreaX = 0.0, pressAreaY = 0.0;
    std::vector<CKnobDrawItem> drawList;
    bool isHover = false;
    bool isReadoutHover = false;
    double glowLevel = 0.0;
    double fadeStart = -1.0;
    double fadeTarget = 0.0;
    bool isFadeRunning = false;
    bool isListeningToRender = false;
    bool isLabelsShown = false;
    CView* knobLabels = nullptr;
    CColor pointerColor;
    int32_t pointerColorRevision = -1;
    bool isCtrlAtPress = false;
    bool levelMeterFlip = false;
    bool isLinksEngaged = false;

private:
    CMultiChangePopup* multiChange();
    CGlobalSettings* settings();
    void refreshPointerColor();
    void addDrawItem(int32_t index, int32_t layerIndex, int32_t x, int32_t y, double opacity);
    void addDrawImage(int32_t index, int32_t x, int32_t y, double opacity);
    CString pointerColorName();
    // The current range: the active view state's, else "image-set-range".
    CString findRangeName();

    CUIParam* uiParam = nullptr;
    CUIParamController* controller = nullptr;
    CTarget<CColorSwatch*> colorSwatch;
    CTarget<CGlobalSettings*> globalSettings;
    CTarget<CView*> labelMin;
    CTarget<CView*> labelMax;
    CTarget<CValueList*> labelValues;
    CTarget<CObject*> multiChangeDisplay;
    std::vector<std::unique_ptr<CTarget<CKnob*>>> links;
};

// The radial mapping of an angle a (fractions of a turn, 0 at the left of the centre, growing clockwise on
// screen) with zone start b and zone end d: 0..1 inside the zone, the gap's halves snapping to its ends.
double knobRadialValue(double a, double zoneStart, double zoneEnd);

}  // namespace qel
