// CControlSurfaceVisual: the surface's geometry. From each delivered layout area it computes the plot
// rectangle (slider mode keeps half a slider image free at the edges), one point mark per shown point, the
// segments between consecutive points, one slider row per point of an editable layer in slider mode, and
// keeps the point-number labels, one hairline view per slider and the pixel span of every bound ruler in step.
// Painting is not part of this class yet: the view keeps CView's empty paint, and its frame preparation only
// brings the selection and geometry up to date.
//
// CControlSurface ("ui:control-surface") is the concrete class the creator builds.
//
// Threads: UI thread only.
#pragma once
#include "UI/Controls/CControlSurfaceEvents.h"

namespace qel {

class CControlSurfaceVisual : public CControlSurfaceEvents {
public:
    [[nodiscard]] CErrorTrace* handleViewAreaUpdate(const CRect& total, const CRect& clip) override;
    [[nodiscard]] CErrorTrace* layoutPoints() override;
    // The frame's preparation: the selection of the current key, a pending selection from a layer's
    // selection parameter, the current graph point and a layout the edits left dirty. Draws nothing yet.
    bool preparePaint() override;
    void updatePlotMargins();
    [[nodiscard]] CErrorTrace* updateSliderHairlines();
    void updateRulerRanges();

protected:
    // The size of image `index` of the view's image set in window pixels (scaled); 0, 0 without a set.
    virtual void pointImageSize(int32_t index, double& width, double& height);

private:
    void ensureSliderRows(int32_t rows);
    void appendSlider(const CSurfacePointMark& mark, bool vertical);
};

class CControlSurface : public CControlSurfaceVisual {
public:
    static CObject* create();
};

}  // namespace qel
