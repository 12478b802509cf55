// CSpotlightBase ("ui:spotlight-base"): a soft radial light over what lies beneath: every pixel of the
// view's area moves towards one palette colour ("color", looked up directly in the palette) with a weight
// that falls off smoothly with the distance from a centre point. Centre, offset and radius take unscaled
// pixels or percentages ("30%": of the view's, or with "use-window-size-center" the window's, size; of the
// view's position for the offsets; of the larger side for the radius).
//
// Threads: UI thread, except paint (render workers), which only reads the table, centre and colour.
#pragma once
#include "UI/CView.h"

namespace qel {

class CColor;

class CSpotlightBase : public CView {
public:
    static constexpr int32_t kTableSize = 101;

    [[nodiscard]] CErrorTrace* init() override;
    [[nodiscard]] CErrorTrace* handleViewAreaUpdate(const CRect& total, const CRect& clip) override;
    bool preparePaint() override;
    void paint(CRenderTile* tile) override;
    // Centre and radius in window pixels from the attributes and the current geometry.
    void updateGeometry();
    // The weight (1/32768 units, truncated) at a squared-distance step v.
    int32_t weightAt(double v) const;

    double table[kTableSize] = {};
    double brightness = 0.0;
    double centerX = 0.5;
    double centerY = 0.5;
    CColor* color = nullptr;
    bool isGeometryDirty = true;
    double radius = 0.0;
    bool useWindowSizeCenter = false;
    double tableAmplitude = -1.0;
};

}  // namespace qel
