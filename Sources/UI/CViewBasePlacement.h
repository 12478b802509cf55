// CViewBasePlacement: the first base of every view. It ties a view object to its layout area (made by
// init, destroyed with the view), places the view in the depth order of its window (z-index), keeps its
// opacities and disabled state, records what must be painted again, and owns the 32 placement attributes
// whose handlers convert scheme text into layout-area settings.
//
// Redraw cycle: invalidate and invalidateRect queue the area on the engine's redraw list; once per frame
// the window renderer takes the list, marks the sector map from the full-redraw flag or the dirty
// rectangles, and clears both. While the render pass prepares the view it sets the redraw state negative,
// so invalidations made then are dropped.
//
// UI thread only; no locks. CView implements the two pure operations (sector map and hover).
#pragma once
#include <cstdint>

#include "Core/CArray.h"
#include "Core/CObject.h"
#include "UI/CRect.h"
#include "UI/CViewArea.h"
#include "UI/CViewAreaUpdateHandler.h"

namespace qel {

class CViewBasePlacement : public CObject, public CViewAreaUpdateHandler {
public:
    CViewBasePlacement() = default;
    ~CViewBasePlacement() override;

    static void registerEvents(CClassMeta* meta);

    [[nodiscard]] CErrorTrace* init() override;

    // --- Virtual operations ---
    virtual double getContentOpacity() { return 0.0; }
    [[nodiscard]] virtual CErrorTrace* setDisabled(bool disabled);
    QEL_ATTR_HANDLER(CViewBasePlacement, attrAlignmentH)
    QEL_ATTR_HANDLER(CViewBasePlacement, attrAlignmentV)
    QEL_ATTR_HANDLER(CViewBasePlacement, attrCompactWidth)
    QEL_ATTR_HANDLER(CViewBasePlacement, attrCompactHeight)
    QEL_ATTR_HANDLER(CViewBasePlacement, attrDrawOpacity)
    QEL_ATTR_HANDLER(CViewBasePlacement, attrInlineAlignmentH)
    QEL_ATTR_HANDLER(CViewBasePlacement, attrInlineAlignmentV)
    QEL_ATTR_HANDLER(CViewBasePlacement, attrInnerBorder)
    QEL_ATTR_HANDLER(CViewBasePlacement, attrIsDisabled)
    QEL_ATTR_HANDLER(CViewBasePlacement, attrIsHidden)
    QEL_ATTR_HANDLER(CViewBasePlacement, attrIsInlineVertical)
    QEL_ATTR_HANDLER(CViewBasePlacement, attrIsNewInlineRow)
    QEL_ATTR_HANDLER(CViewBasePlacement, attrIsVisible)
    QEL_ATTR_HANDLER(CViewBasePlacement, attrMaxWidth)
    QEL_ATTR_HANDLER(CViewBasePlacement, attrMaxHeight)
    QEL_ATTR_HANDLER(CViewBasePlacement, attrMinRatioX)
    QEL_ATTR_HANDLER(CViewBasePlacement, attrMinRatioY)
    QEL_ATTR_HANDLER(CViewBasePlacement, attrMinWidth)
    QEL_ATTR_HANDLER(CViewBasePlacement, attrMinHeight)
    QEL_ATTR_HANDLER(CViewBasePlacement, attrOffsetX)
    QEL_ATTR_HANDLER(CViewBasePlacement, attrOffsetY)
    QEL_ATTR_HANDLER(CViewBasePlacement, attrOpacity)
    QEL_ATTR_HANDLER(CViewBasePlacement, attrOpaqueBorder)
    QEL_ATTR_HANDLER(CViewBasePlacement, attrOuterBorder)
    QEL_ATTR_HANDLER(CViewBasePlacement, attrPlacement)
    QEL_ATTR_HANDLER(CViewBasePlacement, attrRatioX)
    QEL_ATTR_HANDLER(CViewBasePlacement, attrRatioY)
    QEL_ATTR_HANDLER(CViewBasePlacement, attrScrollerWidth)
    QEL_ATTR_HANDLER(CViewBasePlacement, attrScrollerHeight)
    QEL_ATTR_HANDLER(CViewBasePlacement, attrSpread)
    QEL_ATTR_HANDLER(CViewBasePlacement, attrWidth)
    QEL_ATTR_HANDLER(CViewBasePlacement, attrHeight)
    // Removes `view`, which covered `rect`, from the window's sector map; called on a root view.
    virtual void removeFromSectorMap(const CRect& rect, CViewBasePlacement* view) = 0;
    // Brings the window's layout up to date and refreshes the hover when the pointer is over this view.
    [[nodiscard]] virtual CErrorTrace* updateLayoutAndHover() = 0;
    [[nodiscard]] virtual CErrorTrace* onDisabledChanged();

    // --- Operations ---
    [[nodiscard]] CErrorTrace* updateLayout();
    void invalidate();
    // A rectangle relative to the view's area.
    void invalidateRect(const CRect& rect);
    void invalidateChildren();
    void setOpacity(double value);
    void setDrawOpacity(double value);
    void updateEffectiveOpacity();
    void updateEffectiveDrawOpacity();
    // Border text ("LR5 TB3", "4 *T2") into the four sides; syntax errors are logged, never failures.
    void parseBorder(const CString& text, double& left, double& top, double& right, double& bottom, bool round,
                     bool scale);
    // The window's total scale (visual scale times backing factor), from the shared scale record.
    double windowScale() const { return area != nullptr ? area->scaleRecord->total : 1.0; }

    // --- The record ---
    int32_t redrawState = 0;
    CArrayStorage<CRect> dirtyRects;
    int32_t dirtyRectCount = 0;
    double drawOpacity = 1.0;
    double effectiveDrawOpacity = 1.0;
    bool isDecorative = false;
    bool isDisabled = false;
    bool isDynamic = false;
    bool fullRedraw = false;
    bool isScrollable = false;
    double opacity = 1.0;
    double effectiveOpacity = 1.0;
    CViewBasePlacement* parentView = nullptr;
    CViewBasePlacement* rootView = nullptr;
    CViewArea* area = nullptr;
    // 64-bit and saturated: "topmost" levels and chains of relative indexes overflow 32 bits.
    int64_t zIndex = 0;

private:
    void computeZIndex();
    template <typename F>
    void forEachChildView(F f);
    [[nodiscard]] CErrorTrace* applySize(CAttrValue* value, int axis);
    [[nodiscard]] CErrorTrace* applyAlignment(CAttrValue* value, bool vertical, bool isInline);
    [[nodiscard]] CErrorTrace* applyMinMax(CAttrValue* value, int axis, bool isMax);
};

}  // namespace qel
