// Two views that paint their area directly into the tile instead of drawing images:
// - CColorFill ("ui:color-fill"): fills its visible area with a colour its owner sets in code (white until
//   then); disabled, it paints the view's disabled colour.
// - CGradientBase ("ui:gradient-base"): a vertical three-stop gradient over its whole area, either as
//   opaque colours ("is-rgb-mode") or as a brightness multiplier of what lies beneath it.
//
// Threads: paint runs on render workers and only reads the members, which init and the owner (UI thread)
// write.
#pragma once
#include <cstdint>

#include "Other/CColor.h"
#include "UI/CView.h"

namespace qel {

class CColorFill : public CView {
public:
    void paint(CRenderTile* tile) override;

    CColor fillColor;
};

class CGradientBase : public CView {
public:
    [[nodiscard]] CErrorTrace* init() override;
    void paint(CRenderTile* tile) override;

    // The multiplier of a row at t (0 at the top, 1 at the bottom) for draw opacity d, in 16.16 fixed point.
    int64_t rowFactor(double t, double d) const;

    bool isRgbMode = false;
    double multTop = 0.0, multCenter = 0.0, multBottom = 0.0;
    uint8_t colorTop[3] = {}, colorCenter[3] = {}, colorBottom[3] = {};
};

}  // namespace qel
