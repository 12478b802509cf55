// CRuler ("ui:ruler"): the scale drawn beside a ruled view: hairlines of four graded lengths, value or title
// labels, and optionally editable read-outs of the range ends. It takes its range from a min-max object and
// its geometry from the ruled view's placed rectangle; the layout of ticks and labels is the scale engine's
// (CRulerArea::buildLabels over `scale`). Views drawn against a ruler (the level meter) map values with
// CRulerArea::valueToPosition on `scale`; a view that computes its own coordinates writes scale.start and
// scale.end itself, sets isExternalPositions and calls requestRebuild.
//
// Almost every change (attributes, range, ruled view geometry, titles, parameters, hover) only requests a
// rebuild: the ruler's area is queued for a forced geometry delivery, and handleViewAreaUpdate then runs
// update (CRulerUpdate.cpp), so several requests before a layout pass cost one layout.
//
// Labels are captions in the label area ("label-area-path", a CRulerArea) or, with "is-label-readout",
// read-out controls made from the template named by "label-readout-tag", one per label, created once and
// hidden by opacity when not needed.
//
// Files: CRuler.cpp (init, attributes, events, hairline painting), CRulerUpdate.cpp (the layout pass).
// Threads: UI thread only, except paint, which render workers run reading the hairline points.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "Core/CStringArray.h"
#include "Core/CTarget.h"
#include "UI/CMinMax.h"
#include "UI/CUIParamUpdateHandler.h"
#include "UI/CValueList.h"
#include "UI/CView.h"
#include "UI/Controls/CControlSurfaceStructs.h"
#include "UI/Controls/CRulerArea.h"
#include "UI/Controls/CRulerScale.h"

namespace qel {

class CColor;
class CFontObject;
class CUpdateTimer;

class CRuler : public CView, public CUIParamUpdateHandler, public CSurfaceRulerLink {
public:
    struct CHairlinePoint {
        int32_t x = 0;
        int32_t y = 0;
    };

    CRuler() = default;
    ~CRuler() override = default;

    static void registerEvents(CClassMeta* meta);

    [[nodiscard]] CErrorTrace* init() override;
    [[nodiscard]] CErrorTrace* initChilds() override;
    QEL_ATTR_HANDLER(CRuler, attrFontName)
    QEL_ATTR_HANDLER(CRuler, attrLabelFormat)
    QEL_ATTR_HANDLER(CRuler, attrLabelShift)
    QEL_ATTR_HANDLER(CRuler, attrLabelSize)
    QEL_ATTR_HANDLER(CRuler, attrMinMax)
    QEL_ATTR_HANDLER(CRuler, attrRulerStepping)
    QEL_EVENT_HANDLER(CRuler, onHoverUpdateTimer)
    QEL_EVENT_HANDLER(CRuler, onReadoutEditboxShown)
    QEL_EVENT_HANDLER(CRuler, onReadoutEditboxHidden)
    QEL_EVENT_HANDLER(CRuler, onTitlesUpdate)
    QEL_EVENT_HANDLER(CRuler, onUpdateHint)
    QEL_EVENT_HANDLER(CRuler, onUpdateRuler)
    [[nodiscard]] CErrorTrace* handleUIParamChange(const CUIParamUpdateInfo& info) override;
    [[nodiscard]] CErrorTrace* onMouseEnter() override;
    [[nodiscard]] CErrorTrace* onMouseExit() override;
    [[nodiscard]] CErrorTrace* handleViewAreaUpdate(const CRect& total, const CRect& clip) override;
    bool preparePaint() override;
    void paint(CRenderTile* tile) override;

    // Queues the ruler's area for a forced geometry delivery; the layout pass then runs update.
    void requestRebuild();
    // The control surface places its rulers along its plot: the given span, kept until the next init.
    bool isRulerVertical() const override { return isVertical; }
    void setExternalRange(double start, double end) override {
        scale.start = start;
        scale.end = end;
        isExternalPositions = true;
        requestRebuild();
    }
    // The layout pass: range, geometry, ticks and labels, hairline points, captions or read-outs.
    [[nodiscard]] CErrorTrace* update();

    // The two end points of one hairline of `level` at anchor (x, y), by the ruler's placement.
    void hairlineEnds(int32_t level, int32_t x, int32_t y, CHairlinePoint& p1, CHairlinePoint& p2) const;

    // --- The record ---
    CTarget<CValueList*> routingLabels;
    CColor* hairlineColor = nullptr;
    std::map<int32_t, std::vector<CHairlinePoint>> hairlinePoints;
    std::array<int32_t, 4> hairlineLengths{};
    CString baseHint;
    CTarget<CUpdateTimer*> hoverTimer;
    bool isExternalPositions = false;
    bool isExportChannelsToHint = false;
    bool isHairlineInward = false;
    bool isLabelReadout = false;
    bool isMaxed = false;
    bool isShowHairlines = false;
    bool isEditboxShown = false;
    bool isHovered = false;
    bool isShowLabels = false;
    bool isUseInChannelLabels = false;
    bool isVertical = true;
    CTarget<CRulerArea*> labelArea;
    CFontObject* font = nullptr;
    CString labelReadoutTag;
    double labelShift = 0.0;
    int32_t labelTextAlign = 0;
    CStringArray readoutTitles;
    double maxedHoverThreshold = 0.0;
    double maxedOffsetInside = 0.0;
    double maxedOffsetMax = 0.0;
    double maxedOffsetMin = 0.0;
    double maxedWidthIncrement = 0.0;
    CTarget<CMinMax*> minMax;
    CTarget<CView*> readoutMax;
    CTarget<CView*> readoutMaxTitle;
    CTarget<CView*> readoutMin;
    CTarget<CView*> readoutMinTitle;
    std::vector<CView*> labelReadouts;
    CTarget<CView*> ruledView;
    CRulerScale scale;
    CTarget<CValueList*> titles;  // resolved into scale.titles at each update
    double rulerSize = 0.0;
    int32_t scaleParamId = -1;
    int32_t steppingParamId = -1;

private:
    // The label text shown for `text`: the long or the short form of a "long;short" pair.
    static CString labelForm(const CString& text, bool useLong);
    bool chooseLongForms(double boxWidth) const;
    double lastThickness = -1.0;
};

}  // namespace qel
