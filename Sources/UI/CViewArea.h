// CViewArea: the layout area that every view owns. It holds the view's layout variables as nodes of the
// tree's CLayoutExprEngine, the placement settings the view's attributes store, its child areas and what
// the layout pass keeps per area. Size settings are compiled into small postfix programs, so a size
// follows the window scale, the parent's measures, the borders and the limits without further work; the
// layout pass (rebuildLayout) writes the programs of positions and slots, and deliverGeometry hands the
// view its total and clip rectangles.
//
// The root area owns the engine, the two scale variables and the scale record (e, 1/e, f, 1/f) shared by
// every area of the tree; the window renderer writes the record, then calls setScale.
//
// Lengths in variables are device pixels. A setter "in scaled units" receives a length already multiplied
// by the total scale; it stores length / scale as a constant times the scale variable, so the length follows
// later scale changes.
//
// UI thread only. Construction costs 25 (31 when scrollable) nodes; programs, rows and child lists keep
// small inline storage.
#pragma once
#include <cstdint>

#include "Core/CArray.h"
#include "Core/CCheckedObject.h"
#include "Core/CErrorTrace.h"
#include "UI/CLayoutExprEngine.h"
#include "UI/CRect.h"

namespace qel {

class CViewAreaUpdateHandler;

// One row (or column) of inline children: the child range and four nodes owned by the area.
struct CInlineRow {
    int32_t first = 0;
    int32_t last = 0;
    int32_t sumAll = -1;    // main-axis extents of the visible inline children, summed
    int32_t maxAll = -1;    // largest cross-axis extent among them
    int32_t sumFixed = -1;  // the same sum over those not sized by the parent on the main axis
    int32_t maxFixed = -1;  // the same maximum over those not sized by the parent on the cross axis
    CLayoutNode* sumAllNode = nullptr;
    CLayoutNode* maxAllNode = nullptr;
    CLayoutNode* sumFixedNode = nullptr;
    CLayoutNode* maxFixedNode = nullptr;
};

class CViewArea : public CCheckedObject {
public:
    enum LayoutVar : int32_t {
        x, y, width, height,
        innerBottom, innerLeft, innerRight, innerTop,
        outerBottom, outerLeft, outerRight, outerTop,
        placedCount, compactWidth, compactHeight,
        minWidth, minHeight, maxWidth, maxHeight,
        placeX, placeY, placeWidth, placeHeight, spanWidth, spanHeight,
        scrollX, scrollY, ratioX, ratioY, scrollerWidth, scrollerHeight,
    };
    static constexpr int32_t kPlainVarCount = 25;
    static constexpr int32_t kScrollVarCount = 31;

    enum Placement : int32_t {
        kPlaceNone = 0, kPlaceInline = 1, kPlaceFull = 2, kPlaceTop = 3, kPlaceBottom = 4, kPlaceLeft = 5,
        kPlaceRight = 6, kPlaceOverlay = 7, kPlaceWindowOverlay = 8, kPlaceMatch = 9, kPlaceScrollerH = 10,
        kPlaceScrollerV = 11, kPlaceScrollerP = 12,
    };
    enum SizeMode : int32_t {
        kSizeNone = 0, kSizeBalanced = 1, kSizeCompact = 2, kSizeCompactRatio = 3, kSizeFullSimple = 4,
        kSizeFixed = 5, kSizeRatio = 6,
    };
    // The scale record: backing factor e, 1 / e, total scale f, 1 / f.
    struct ScaleRecord {
        double backing = 1.0;
        double invBacking = 1.0;
        double total = 1.0;
        double invTotal = 1.0;
    };

    CViewArea(CViewAreaUpdateHandler* owner, CViewArea* parent, bool isScrollable);
    ~CViewArea() override;
    CViewArea(const CViewArea&) = delete;
    CViewArea& operator=(const CViewArea&) = delete;

    // --- Readers ---
    double value(LayoutVar v) const { return varNodes[v]->value; }
    int32_t varId(LayoutVar v) const { return varIds[v]; }
    double scaleValue() const { return scaleNode->value; }
    double pixelValue() const { return pixelNode->value; }
    double getSpreadBottom() const { return spread[0] * scaleValue(); }
    double getSpreadLeft() const { return spread[1] * scaleValue(); }
    double getSpreadRight() const { return spread[2] * scaleValue(); }
    double getSpreadTop() const { return spread[3] * scaleValue(); }
    // The opaque part of a rectangle: the rectangle less the non-opaque sides (unscaled, times the scale).
    void applyOpaqueBorder(CRect& r) const;
    void dumpLayout(const char* prefix) const;
    bool hasParent() const { return parent != nullptr; }

    // --- Sizes (X and Y twins) ---
    void setWidth(double length);
    void setHeight(double length);
    void setWidthBalanced();
    void setHeightBalanced();
    void setWidthCompact();
    void setHeightCompact();
    void setWidthCompactRatio(double r);
    void setHeightCompactRatio(double r);
    void setWidthFullSimple();
    void setHeightFullSimple();
    void setWidthRatio(double r);
    void setHeightRatio(double r);
    void setMinWidth(double length);
    void setMinHeight(double length);
    void setMinWidthBalanced();
    void setMinHeightBalanced();
    void setMinWidthCompact();
    void setMinHeightCompact();
    void setMinWidthRatio(double r);
    void setMinHeightRatio(double r);
    void setMaxWidth(double length);
    void setMaxHeight(double length);
    void setMaxWidthRatio(double r);
    void setMaxHeightRatio(double r);
    void setCompactWidth(double length);
    void setCompactHeight(double length);

    // --- Borders, scrolling ---
    void setInnerBorderLeft(double length) { setScaledConstant(innerLeft, true, false, length); }
    void setInnerBorderTop(double length) { setScaledConstant(innerTop, true, false, length); }
    void setInnerBorderRight(double length) { setScaledConstant(innerRight, true, false, length); }
    void setInnerBorderBottom(double length) { setScaledConstant(innerBottom, true, false, length); }
    void setOuterBorderLeft(double length) { setScaledConstant(outerLeft, true, true, length); }
    void setOuterBorderTop(double length) { setScaledConstant(outerTop, true, true, length); }
    void setOuterBorderRight(double length) { setScaledConstant(outerRight, true, true, length); }
    void setOuterBorderBottom(double length) { setScaledConstant(outerBottom, true, true, length); }
    void setScrollerWidth(double length);
    void setScrollerHeight(double length);
    void setScrollX(double v);
    void setScrollY(double v);
    void setRatioX(double v);
    void setRatioY(double v);
    void setMinRatioX(double v);
    void setMinRatioY(double v);

    // --- Arrangement settings ---
    void setAlignmentH(int32_t a);
    void setAlignmentV(int32_t a);
    void setInlineAlignmentH(int32_t a);
    void setInlineAlignmentV(int32_t a);
    void setInlineVertical(bool flag);
    void setNewInlineRow(bool flag);
    void setPlacement(int32_t code);
    void setVisible(bool flag);
    void setOpaqueBorder(bool flag, double left, double top, double right, double bottom);
    void setSpreadLeft(double length);
    void setSpreadTop(double length);
    void setSpreadRight(double length);
    void setSpreadBottom(double length);
    void setUnclipLevel(int32_t level);
    // The area whose geometry placement "match" copies. The target knows its matchers, so that one destroyed
    // first leaves no matcher pointing at it.
    void setMatchTarget(CViewArea* target);
    // Root only: the total scale f and the backing factor e. A scale that is not a positive finite number
    // is refused with a log line (it would divide every scaled constant by zero).
    void setScale(double f, double e);
    void setScaledConstant(LayoutVar v, bool round, bool divide, double length);

    // --- The layout pass (CViewAreaPass.cpp, CViewAreaRows.cpp, CViewAreaArrange.cpp, CViewAreaDelivery.cpp)
    [[nodiscard]] CErrorTrace* updateLayout();
    [[nodiscard]] CErrorTrace* processLayoutQueues();
    void rebuildLayout();
    void buildInlineRows();
    void buildCompactWidth();
    void buildCompactHeight();
    void updatePlacedCount();
    [[nodiscard]] static CErrorTrace* deliverGeometry(CViewArea* a, CViewArea* b);
    [[nodiscard]] static CErrorTrace* clipByAncestors(CViewArea* c, CRect& r, int32_t level, bool& changed);
    [[nodiscard]] static CErrorTrace* clipByScrollingAncestors(CViewArea* c, CRect& r, bool& changed);
    // The pass stops after this many passes that keep finding new work.
    static constexpr int32_t kMaxPasses = 64;

    // --- The record ---
    CPtrArray<CViewArea> children;
    int32_t childCount = 0;
    CLayoutProgram contentPrograms[4];
    CLayoutExprEngine* engine = nullptr;
    CRect clipRect;
    CArrayStorage<CInlineRow> inlineRows;
    int32_t inlineRowCount = 0;
    CViewArea* matchTarget = nullptr;
    CPtrArray<CViewArea> matchers;  // areas whose matchTarget is this one
    int32_t matcherCount = 0;
    int32_t maxWidthMode = kSizeFixed;
    int32_t maxHeightMode = kSizeFixed;
    double minRatioX = 1e-4;
    double minRatioY = 1e-4;
    int32_t minWidthMode = kSizeNone;
    int32_t minHeightMode = kSizeNone;
    CViewAreaUpdateHandler* owner = nullptr;
    double opaqueBorder[4] = {0, 0, 0, 0};  // bottom, left, right, top
    CViewArea* parent = nullptr;
    int32_t placement = kPlaceNone;
    CViewArea* root = nullptr;
    int32_t widthMode = kSizeNone;
    int32_t heightMode = kSizeNone;
    double spread[4] = {0, 0, 0, 0};  // bottom, left, right, top; divided by the scale when set
    CRect totalRect;
    int32_t unclipLevel = 0;
    int32_t varIds[kScrollVarCount] = {};
    CLayoutNode* varNodes[kScrollVarCount] = {};
    int32_t scaleVar = -1;
    int32_t pixelVar = -1;
    CLayoutNode* scaleNode = nullptr;
    CLayoutNode* pixelNode = nullptr;
    int32_t alignmentH = 0;
    int32_t alignmentV = 0;
    int32_t inlineAlignmentH = 0;
    int32_t inlineAlignmentV = 0;
    bool isScrollable = false;
    bool autoCompactWidth = true;
    bool autoCompactHeight = true;
    bool isInlineVertical = false;
    bool isNewInlineRow = false;
    bool hasOpaqueBorder = false;
    bool isScroller = false;
    bool forceDelivery = false;
    bool isVisible = true;
    bool isEffectivelyVisible = true;
    uint8_t queuedLists = 0;  // one bit per engine work list holding the area
    CLayoutAreaList* rebuildBatch = nullptr;
    CLayoutAreaList* compactBatch = nullptr;
    CLayoutAreaList* deliveryBatch = nullptr;
    ScaleRecord* scaleRecord = nullptr;

private:
    int32_t varCount() const { return isScrollable ? kScrollVarCount : kPlainVarCount; }
    void queueParentRebuild();
    void queueOwnRebuild();
    void updateVisibility();
    void freeInlineRows();
    // Size programs, shared by the X and Y twins (axis 0 = X, 1 = Y).
    void setFixedSize(int axis, double length);
    void setBalancedSize(int axis);
    void setCompactSize(int axis);
    void setCompactRatioSize(int axis, double r);
    void setFullSimpleSize(int axis);
    void setRatioSize(int axis, double r);
    void setMinSize(int axis, int mode, double value);
    void setMaxSize(int axis, int mode, double value);
    void setFixedCompactSize(int axis, double length);
    void setSpread(int side, double length);
    // Arrangement steps (CViewAreaArrange.cpp).
    void buildCompactSize(int axis);
    void buildInlineRow(int32_t first, int32_t last);
    bool appendRowsSum(CLayoutProgram& p);
    bool appendRowsMax(CLayoutProgram& p);
    void buildContentPrograms(bool inner);
    void resetChildPlacements();
    void arrangeDocked();
    void alignInlineBlock();
    void arrangeInlineRows();
    void arrangeOverlays();
    friend struct CViewAreaAxis;
};

}  // namespace qel
