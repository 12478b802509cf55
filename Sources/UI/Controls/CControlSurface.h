// CControlSurfaceVisual: the surface's geometry. From each delivered layout area it computes the plot
// rectangle (slider mode keeps half a slider image free at the edges), one point mark per shown point, the
// segments between consecutive points, one slider row per point of an editable layer in slider mode, and
// keeps the point-number labels, one hairline view per slider and the pixel span of every bound ruler in step.
// Painting (CControlSurfacePaint.cpp): the frame's preparation lists render items in drawing order; paint
// replays them into each tile.
//
// CControlSurface ("ui:control-surface") is the concrete class the creator builds.
//
// Threads: UI thread only.
#pragma once
#include "UI/CBitmapEffect.h"
#include "UI/Controls/CBandColor.h"
#include "UI/Controls/CControlSurfaceEvents.h"

namespace qel {

class CBrush;

// One drawing step of a frame: an image (kind 0), a clip-record fill (kind 1) or a polyline (kind 2).
struct CSurfaceRenderItem {
    int32_t kind = 0;
    int32_t x = 0, y = 0;  // image position, window pixels
    int32_t clip = 1;      // clip record bounding the drawing; 1 is the whole area
    bool tileH = false, tileV = false;
    CColor* color = nullptr;  // fill colour or the image's first-layer override (borrowed)
    int32_t gradientIndex = 255;
    std::vector<double> vertices;  // polyline, window pixels
    CBitmapEffect effect;
    CPreparedImage image;
    int32_t imageIndex = -1;
    CString prefix;  // the colour prefix the image was prepared under
    double opacity = 1.0;
};

class CControlSurfaceVisual : public CControlSurfaceEvents {
public:
    [[nodiscard]] CErrorTrace* handleViewAreaUpdate(const CRect& total, const CRect& clip) override;
    [[nodiscard]] CErrorTrace* layoutPoints() override;
    // The frame's preparation: geometry, selection and read-outs brought up to date, then the render list.
    bool preparePaint() override;
    void paint(CRenderTile* tile) override;
    bool isPointHighlighted(const CSurfacePointMark& mark);
    void addPolylineItem(const std::vector<double>& vertices, const CBrush* brush, const CColor* color, int32_t alpha,
                         double opacity);

    std::vector<std::unique_ptr<CSurfaceRenderItem>> renderItems;  // pooled; the first renderItemCount are live
    int32_t renderItemCount = 0;
    CBandColorList bandColors;
    CBandColorEntry addMarkerColor;
    std::vector<int32_t> anchorLineClipIds;
    void updatePlotMargins();
    [[nodiscard]] CErrorTrace* updateSliderHairlines();
    void updateRulerRanges();

protected:
    // The size of image `index` of the view's image set in window pixels (scaled); 0, 0 without a set.
    virtual void pointImageSize(int32_t index, double& width, double& height);

private:
    CSurfaceRenderItem& appendRenderItem(int32_t kind);
    void setPaintPrefix(const CString& prefix);
    void appendImage(int32_t index, int32_t x, int32_t y, int32_t clip, CColor* color, double opacity, bool tileH,
                     bool tileV);
    void appendFill(int32_t clip, int32_t slot);
    CString paintPrefix;
    void ensureSliderRows(int32_t rows);
    void appendSlider(const CSurfacePointMark& mark, bool vertical);
};

class CControlSurface : public CControlSurfaceVisual {
public:
    static CObject* create();
};

}  // namespace qel
