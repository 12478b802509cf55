// CKnobLabels ("ui:knob-labels"): the ring of scale values a knob shows while the pointer is over it. A
// picture (its background, aligned with the knob's image) that keeps one caption per value of its ".scale"
// value list and places them on a circle of "label-radius" around the knob's centre, evenly over 252
// degrees from the lower left through the top to the lower right. With "use-small-circles" only every third
// value gets a caption and no background is drawn.
//
// The knob creates it on hover from a run-time template and releases it when the pointer leaves. UI thread;
// paint (render workers) only reads the picture's prepared image.
#pragma once
#include <vector>

#include "Core/CTarget.h"
#include "UI/Controls/CPicture.h"

namespace qel {

class CCaption;
class CValueList;

class CKnobLabels : public CPicture {
public:
    CKnobLabels() = default;
    ~CKnobLabels() override;

    static void registerEvents(CClassMeta* meta);
    [[nodiscard]] CErrorTrace* init() override;
    [[nodiscard]] CErrorTrace* initChilds() override;
    [[nodiscard]] CErrorTrace* handleViewAreaUpdate(const CRect& total, const CRect& clip) override;
    void paint(CRenderTile* tile) override;
    QEL_EVENT_HANDLER(CKnobLabels, onScaleValuesChange)
    // Brings the captions in line with the list (when dirty) and places them.
    [[nodiscard]] CErrorTrace* updateLabels();

    bool isLabelsDirty = false;
    double knobCenterX = 0.0, knobCenterY = 0.0;
    std::vector<CCaption*> labels;  // a slot may be empty (small-circle positions)
    double labelRadius = 0.0;
    bool useSmallCircles = false;

private:
    CTarget<CValueList*> scaleList;
};

}  // namespace qel
