/*
 * Maintains the captions of a knob's scale ring and positions them. init copies the knob's centre
 * fractions from the parent and the ring radius. initChilds binds the ".scale" list, routes its
 * "values-changed" to scale-values-change, and runs one update. A list change marks the captions
 * dirty so they are rebuilt. Each area update only repositions them.
 */
#include "UI/Controls/CKnobLabels.h"

#include <cmath>

#include "Core/CErrorTrace.h"
#include "UI/CPixelBlend.h"
#include "UI/CValueList.h"
#include "UI/CViewArea.h"
#include "UI/Controls/CCaption.h"

namespace qel {

namespace {

// Rounded to 1/128 pixel first, then to a whole pixel (halves away from zero).
double labelsWholePixel(double v) { return roundHalfAwayReal(roundHalfAwayReal(v * 128.0) / 128.0); }

}  // namespace

CKnobLabels::~CKnobLabels() {
    scaleList.reset();
    labels.clear();
}

void CKnobLabels::registerEvents(CClassMeta* meta) {
    CView::registerEvents(meta);
    meta->addEventHandler(CString("scale-values-change"), &onScaleValuesChangeThunk);
}

CErrorTrace* CKnobLabels::init() {
    if (CErrorTrace* error = CPicture::init()) return QEL_PASS_IN(error, this);
    if (parent != nullptr) {
        knobCenterX = parent->getAttrDouble("center-x");
        knobCenterY = parent->getAttrDouble("center-y");
    }
    labelRadius = getAttrDouble("label-radius");
    useSmallCircles = getAttrBool("use-small-circles");
    return nullptr;
}

CErrorTrace* CKnobLabels::initChilds() {
    if (CErrorTrace* error = CView::initChilds()) return QEL_PASS_IN(error, this);
    scaleList.bind(this, CString(".scale"), gEmptyString, this, gEmptyString);
    scaleList.isRequired = true;
    scaleList.addListener(CString("values-changed"), CString("scale-values-change"));
    return passErrorContext(onScaleValuesChange(), QEL_SOURCE_PATH, __LINE__, getFullName());
}

CErrorTrace* CKnobLabels::onScaleValuesChange() {
    isLabelsDirty = true;
    return passErrorContext(updateLabels(), QEL_SOURCE_PATH, __LINE__, getFullName());
}

CErrorTrace* CKnobLabels::handleViewAreaUpdate(const CRect& total, const CRect& clip) {
    if (CErrorTrace* error = CPicture::handleViewAreaUpdate(total, clip)) return QEL_PASS_IN(error, this);
    return passErrorContext(updateLabels(), QEL_SOURCE_PATH, __LINE__, getFullName());
}

void CKnobLabels::paint(CRenderTile* tile) {
    // The background picture is drawn only without small circles.
    if (!useSmallCircles) CPicture::paint(tile);
}

CErrorTrace* CKnobLabels::updateLabels() {
    CValueList* list = scaleList.resolve();
    if (list == nullptr || parent == nullptr) return nullptr;
    const int32_t n = list->titles.count();
    if (isLabelsDirty) {
        isLabelsDirty = false;
        // Surplus captions are released from the end when the list shrinks.
        while (int32_t(labels.size()) > n) {
            if (labels.back() != nullptr) labels.back()->requestRelease();
            labels.pop_back();
        }
        for (int32_t k = int32_t(labels.size()); k < n; ++k) {
            CCaption* label = nullptr;
            // With small circles only every third slot gets a caption and the others stay null.
            // Example: 7 values give captions at slots 0, 3 and 6.
            if (!useSmallCircles || k % 3 == 0) {
                if (CErrorTrace* error =
                        createChild(label, getAttrString("label-tag"), CString("label"), true))
                    return QEL_PASS_IN(error, this);
            }
            labels.push_back(label);
        }
        // Titles are reapplied to every existing caption, not only new ones, since any title may
        // have changed.
        for (int32_t i = 0; i < int32_t(labels.size()); ++i)
            if (labels[size_t(i)] != nullptr)
                if (CErrorTrace* error = labels[size_t(i)]->setAttrString(CString("title"), list->titles[i], true))
                    return QEL_PASS_IN(error, this);
    }
    CView* knob = parentView;
    if (labels.empty() || knob == nullptr || knob->area == nullptr || area == nullptr) return nullptr;
    // The scale factor turns "label-radius" into pixels.
    const double s = area->scaleRecord->total;
    const CRect& p = knob->area->totalRect;
    const CRect& o = area->totalRect;
    // The knob's centre, as a fraction of the knob's rect, is shifted into this view's
    // coordinates.
    const double cx = labelsWholePixel(p.width * knobCenterX + (p.x - o.x));
    const double cy = labelsWholePixel(p.height * knobCenterY + (p.y - o.y));
    const size_t m = labels.size();
    for (size_t i = 0; i < m; ++i) {
        CCaption* label = labels[i];
        if (label == nullptr || label->area == nullptr) continue;
        // Spreads the slots from 0 to 1. Example f 0 gives -36°, f 0.5 gives 90° and f 1 gives
        // 216°.
        const double f = n == 1 ? 0.5 : (m > 1 ? double(i) / double(m - 1) : 0.5);
        const double a = (0.15 + 0.7 * f) * 2.0 * 3.14159265358979323846 - 3.14159265358979323846 / 2.0;
        double w = 0.0, h = 0.0;
        label->measureText(w, h, true);
        // Half the text size is added so the caption's centre, not its corner, sits on the circle.
        // The sine is subtracted below, so f 0.5 with radius 40 and scale 1 centres the caption 40
        // px above the knob centre.
        const double xo = labelsWholePixel(std::cos(a) * labelRadius * s + w / 2.0);
        const double yo = labelsWholePixel(std::sin(a) * labelRadius * s + h / 2.0);
        label->area->setOuterBorderLeft(cx - xo);
        label->area->setOuterBorderTop(cy - yo);
    }
    return nullptr;
}

}  // namespace qel
