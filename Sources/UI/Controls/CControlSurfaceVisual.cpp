/*
 * Turns the surface's layers of points into drawable geometry and keeps the child views that
 * follow it in step. An area update first sets the plot margins. layoutPoints then maps each
 * ordered point to a mark, a slider row in slider mode, and a segment to the next point, and it
 * places the point-number labels. updateSliderHairlines then gives each slider a hairline view
 * with two rulers. Rulers receive the plot's pixel span whenever the margins or the set of
 * hairlines change. The slider arrays, sliderCount and pointMarks are shared by these steps, so
 * the order in handleViewAreaUpdate matters.
 */
#include <algorithm>
#include <cmath>

#include "Core/CClassRegistry.h"
#include "Core/CErrorTraceMacros.h"
#include "UI/CColorSwatch.h"
#include "UI/CPixelBlend.h"
#include "UI/CLayoutExprEngine.h"
#include "UI/CViewArea.h"
#include "UI/CViewColorTable.h"
#include "UI/Controls/CControlSurface.h"
#include "UI/Controls/CControlNumbers.h"

namespace qel {

namespace {

// Rounds half away from zero.

double snap128(double v) { return roundHalfAwayReal(v * 128.0) / 128.0; }

}  // namespace

CObject* CControlSurface::create() { return createObject<CControlSurface>(); }

void CControlSurfaceVisual::pointImageSize(int32_t index, double& width, double& height) {
    getImageSize(index, false, width, height, true);
}

CErrorTrace* CControlSurfaceVisual::handleViewAreaUpdate(const CRect& total, const CRect& clip) {
    if (CErrorTrace* error = CView::handleViewAreaUpdate(total, clip))
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    // Margins come first because layoutPoints maps points into the plot rectangle they set.
    // Hairlines come last because they read sliderCount and sliderRects, which layoutPoints fills.
    updatePlotMargins();
    if (CErrorTrace* error = layoutPoints()) return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    return passErrorContext(updateSliderHairlines(), QEL_SOURCE_PATH, __LINE__, getFullName());
}

void CControlSurfaceVisual::updatePlotMargins() {
    double marginX = 0.0, marginY = 0.0;
    // Only slider mode reserves margins. They are half the largest slider image's width and height
    // over all points. X counts if a vertical layer has two or more points, or if a horizontal
    // layer's image raised the width; Y counts the other way round.
    if (isSliderMode && !layers.empty()) {
        double mx = 0.0, my = 0.0;
        bool useX = false, useY = false;
        for (const auto& l : layers) {
            if (l->isVertical && l->pointCount >= 2) useX = true;
            if (!l->isVertical && l->pointCount >= 2) useY = true;
            for (int32_t i = 0; i < l->pointCount; ++i) {
                double w = 0.0, h = 0.0;
                // Every point measures the same image: 100 for a vertical layer, 200 for a
                // horizontal one.
                pointImageSize(l->isVertical ? 100 : 200, w, h);
                if (w / 2.0 > mx) {
                    mx = w / 2.0;
                    if (!l->isVertical) useX = true;
                }
                if (h / 2.0 > my) {
                    my = h / 2.0;
                    if (l->isVertical) useY = true;
                }
            }
        }
        marginX = useX ? mx : 0.0;
        marginY = useY ? my : 0.0;
    }
    const double left = marginX, top = marginY;
    // With an area width of 300 and a widest image of 20, left is 10 and width is 280. The 0.001
    // floor keeps the plot size positive when the margins take the whole area.
    const double width = std::max(0.001, areaRect().width - 2.0 * left);
    const double height = std::max(0.001, areaRect().height - 2.0 * top);
    // Rulers are only fed again when the plot rectangle actually changes.
    if (isSameControlValue(left, plotLeft) && isSameControlValue(top, plotTop) && isSameControlValue(width, plotWidth) &&
        isSameControlValue(height, plotHeight))
        return;
    plotLeft = left;
    plotTop = top;
    plotWidth = width;
    plotHeight = height;
    updateRulerRanges();
}

void CControlSurfaceVisual::updateRulerRanges() {
    for (const auto& target : rulers) {
        auto* ruler = dynamic_cast<CSurfaceRulerLink*>(target->resolve());
        if (ruler == nullptr) continue;
        // The span is in inclusive pixels: a plot 280 wide starting at 10 gives 10..289.
        if (ruler->isRulerVertical()) ruler->setExternalRange(plotTop, plotTop + plotHeight - 1.0);
        else ruler->setExternalRange(plotLeft, plotLeft + plotWidth - 1.0);
        if (auto* view = dynamic_cast<CViewBasePlacement*>(target->resolve()); view != nullptr && view->area != nullptr) {
            // The ruler's area is marked and queued for an area update, so it lays itself out
            // again with the new range.
            view->area->forceDelivery = true;
            if (view->area->engine != nullptr) view->area->engine->queueAreaUpdate(view->area);
        }
    }
}

void CControlSurfaceVisual::ensureSliderRows(int32_t rows) {
    // The four arrays grow together and never shrink, so the size of sliderRefs stands for all of
    // them.
    if (rows <= static_cast<int32_t>(sliderRefs.size())) return;
    const size_t n = static_cast<size_t>(rows);
    sliderColumns.resize(n);
    sliderPixelPos.resize(n);
    sliderRects.resize(n);
    sliderRefs.resize(n);
}

void CControlSurfaceVisual::appendSlider(const CSurfacePointMark& mark, bool vertical) {
    // The new row is slider sliderCount. Rows outlive a layout, so their clip records are reused.
    const int32_t i = sliderCount;
    ensureSliderRows(i + 1);
    double w2 = 0.0, h2 = 0.0, w4 = 0.0, h4 = 0.0;
    pointImageSize(mark.imageBase + 2, w2, h2);
    pointImageSize(mark.imageBase + 4, w4, h4);
    const CRect& a = areaRect();
    CSliderColumn& column = sliderColumns[static_cast<size_t>(i)];
    CRect clip;
    if (vertical) {
        // A vertical slider is a column centred on the mark and spanning the plot height. Its
        // width is 2*round(w2/2), so it is even: w2 of 15 gives 16.
        sliderRects[static_cast<size_t>(i)] = CRect{mark.x - w2 / 2.0, plotTop, 2.0 * roundHalfAwayReal(w2 / 2.0), plotHeight};
        column.capX = mark.pixelX;
        // In window pixels, the cap sits at the plot bottom and the bar starts at the plot top.
        column.capY = static_cast<int32_t>(roundHalfAwayReal(a.y + plotTop + plotHeight));
        column.barX = mark.pixelX;
        column.barY = static_cast<int32_t>(roundHalfAwayReal(a.y + plotTop));
        // The bar clip starts h2/2 below the plot top and is (h2+h4)/2 shorter than the plot.
        clip = CRect{0.0, plotTop + h2 / 2.0, a.width, plotHeight - (h2 + h4) / 2.0};
    } else {
        sliderRects[static_cast<size_t>(i)] = CRect{plotLeft, mark.y - h2 / 2.0, plotWidth, 2.0 * roundHalfAwayReal(h2 / 2.0)};
        column.capX = static_cast<int32_t>(roundHalfAwayReal(a.x + plotLeft + plotWidth));
        column.capY = mark.pixelY;
        column.barX = static_cast<int32_t>(roundHalfAwayReal(a.x + plotLeft));
        column.barY = mark.pixelY;
        clip = CRect{plotLeft + w2 / 2.0, 0.0, plotWidth - (w2 + w4) / 2.0, a.height};
    }
    column.imageBase = mark.imageBase;
    // Each row allocates its clip record once and reuses it on later layouts.
    if (column.barClip < 0) column.barClip = addClipRect();
    setClipRect(column.barClip, clip);  // view pixels: the record adds the area's origin
    sliderRefs[static_cast<size_t>(i)] = mark.ref;
    sliderPixelPos[static_cast<size_t>(i)] = {mark.pixelX, mark.pixelY};
    ++sliderCount;
}

CErrorTrace* CControlSurfaceVisual::layoutPoints() {
    // sliderCount restarts at 0, so appendSlider refills rows from the first one. The old count
    // decides whether slider-count-changed fires.
    const int32_t oldSliderCount = sliderCount;
    sliderCount = 0;
    pointMarks.clear();
    segments.clear();
    const CRect& a = areaRect();
    const double scale = displayScale();
    // Layers are walked from last to first, so pointMarks holds the last layer's marks first.
    for (int32_t li = static_cast<int32_t>(layers.size()) - 1; li >= 0; --li) {
        CSurfaceLayerData& l = *layers[static_cast<size_t>(li)];
        CColorSwatch* swatch = l.colorSwatch.resolve();
        // A layer without its own swatch uses the view's. The check runs before the visibility
        // test, so hidden layers need a swatch too.
        if (swatch == nullptr) swatch = colorSwatch.resolve();
        if (swatch == nullptr)
            return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, getFullName(),
                                   CString("Unable to locate color swatch"));
        if (!l.isVisible || l.order.empty()) continue;
        for (size_t k = 0; k < l.order.size(); ++k) {
            const int32_t index = l.order[k];
            CSurfacePoint& p = l.pointAt(index);
            lastVertical = l.isVertical ? 1 : 0;
            auto mark = std::make_unique<CSurfacePointMark>();
            // The image base is 100 for a vertical slider and 200 for a horizontal one; otherwise
            // it is ten per point kind, e.g. 30 for an anchor.
            const int32_t base = isSliderMode ? (l.isVertical ? 100 : 200) : p.kind * 10;
            double w = 0.0, h = 0.0;
            pointImageSize(base, w, h);
            // In point mode marks shrink to 85%. Sliders shrink to 65% across their track only.
            // Anchors then shrink a further 70%.
            if (!isSliderMode) {
                w *= 0.85;
                h *= 0.85;
            } else if (l.isVertical) {
                w *= 0.65;
            } else {
                h *= 0.65;
            }
            if (p.kind == kSurfacePointKindAnchor) {
                w *= 0.7;
                h *= 0.7;
            }
            double px = p.x;
            // While glued values are valid, both the drawn y and the range test use gluedY.
            double py = isGluedValid ? p.gluedY : p.y;
            const double ry = isGluedValid ? p.gluedY : p.rawY;
            // The test allows 0.00001 of slack beyond 0..1, so points exactly on an edge still
            // count as in range.
            mark->isInRange = p.rawX > -0.00001 && p.rawX < 1.00001 && ry > -0.00001 && ry < 1.00001;
            // In simple-xy mode the first and last points in order are marked as end points and
            // drawn 1.3 times larger.
            if (isSimpleXYParamMode && (k == 0 || k + 1 == l.order.size())) {
                mark->isEndPoint = true;
                w *= 1.3;
                h *= 1.3;
            }
            // Clamping comes after the range test, so an out-of-range point is drawn on the plot
            // edge.
            px = std::clamp(px, 0.0, 1.0);
            py = std::clamp(py, 0.0, 1.0);
            // x spans plotWidth-1 pixels and y spans the full plotHeight, inverted. With plotLeft
            // 10 and plotWidth 281, px 0.5 gives x 150; py 1 gives plotTop.
            double x = px * (plotWidth - 1.0) + plotLeft;
            double y = (1.0 - py) * plotHeight + plotTop;
            if (p.kind == kSurfacePointKindAnchor) {
                mark->isAnchorLine = true;
                // A fixed-y anchor is pinned 15 scaled pixels above the plot bottom.
                if (p.isFixedY) y = plotTop + plotHeight - 15.0 * scale;
            }
            const CString* name = swatch->findName(p.color);
            mark->colorName = name != nullptr ? *name : CString();
            // A filter mode of 0 means off: the mark takes the name of swatch entry 0 and is
            // flagged isOff.
            if (l.paramFilterMode != nullptr && l.paramFilterMode->getValue(index, -1)[0] == 0.0) {
                const CString* off = swatch->findName(0);
                mark->colorName = off != nullptr ? *off : CString();
                mark->isOff = true;
            }
            // Snaps to a 1/128 pixel: 10.3 becomes 1318/128, which is 10.296875.
            x = snap128(x);
            y = snap128(y);
            mark->x = x;
            mark->y = y;
            mark->pixelX = static_cast<int32_t>(roundHalfAwayReal(a.x + x));
            mark->pixelY = static_cast<int32_t>(roundHalfAwayReal(a.y + y));
            mark->hitRect = CRect{x - w / 2.0, y - h / 2.0, w, h};
            mark->imageBase = base;
            mark->ref = CSurfacePointRef{li, index};
            if (isSliderMode && l.isEditable) appendSlider(*mark, l.isVertical);
            // A segment joins a point to the next one in order, but only when that next index is
            // below pointCount. Its ends are in window pixels and, unlike the mark, are not
            // snapped.
            if (l.isDragSegments && k + 1 < l.order.size() && l.order[k + 1] < l.pointCount) {
                const CSurfacePoint& q = l.pointAt(l.order[k + 1]);
                auto segment = std::make_unique<CSurfaceSegment>();
                // Colour slot 2 is used for editable layers and 3 for the rest; the colour is null
                // without a colour table.
                segment->color = colorTable != nullptr ? colorTable->getSlotColor(l.isEditable ? 2 : 3) : nullptr;
                segment->from = mark->ref;
                segment->to = CSurfacePointRef{li, l.order[k + 1]};
                segment->x0 = px * (plotWidth - 1.0) + a.x + plotLeft;
                segment->y0 = (1.0 - py) * plotHeight + a.y + plotTop;
                segment->x1 = std::clamp(q.x, 0.0, 1.0) * (plotWidth - 1.0) + a.x + plotLeft;
                segment->y1 = (1.0 - std::clamp(q.y, 0.0, 1.0)) * plotHeight + a.y + plotTop;
                segments.push_back(std::move(segment));
            }
            pointMarks.push_back(std::move(mark));
        }
    }
    // Label views are created as needed, one per mark, and are never released; views with no label
    // text stay hidden.
    if (maxPointNumberShown > 0 && !getAttrString("point-num-tag").isEmpty()) {
        while (pointNumberViews.size() < pointMarks.size()) {
            CObject* made = nullptr;
            if (CErrorTrace* error = createChild(made, getAttrString("point-num-tag"), CString("point-num"), false))
                return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
            auto target = std::make_unique<CTarget<CObject*>>();
            target->bind(this, made->getFullName(), gEmptyString, nullptr, gEmptyString);
            pointNumberViews.push_back(std::move(target));
        }
        for (size_t i = 0; i < pointNumberViews.size(); ++i) {
            CObject* label = pointNumberViews[i]->resolve();
            if (label == nullptr) continue;
            // A label past the current marks, or one whose text is empty, is hidden.
            const CString text = i < pointMarks.size() ? getPointLabel(pointMarks[i]->ref) : CString();
            if (text.isEmpty()) {
                if (CErrorTrace* error = label->setAttrInt(CString("is-hidden"), 1, true))
                    return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
                continue;
            }
            if (CErrorTrace* error = label->setAttrString(CString("title"), text, true))
                return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
            if (CErrorTrace* error = label->setAttrInt(CString("is-hidden"), 0, true))
                return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
            if (auto* view = dynamic_cast<CViewBasePlacement*>(label); view != nullptr && view->area != nullptr) {
                // The label's outer borders place it at the mark's pixel, measured from the area's
                // origin.
                view->area->setOuterBorderLeft(pointMarks[i]->pixelX - a.x);
                view->area->setOuterBorderTop(pointMarks[i]->pixelY - a.y);
            }
        }
    }
    // slider-count-changed fires only when the number of sliders differs from the previous layout.
    if (sliderCount != oldSliderCount)
        if (CErrorTrace* error = fireEvent(CString("slider-count-changed"), false))
            return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    isLayoutDirty = false;
    requestExportedReadouts();
    return nullptr;
}

static bool sameTargetName(CTarget<CObject*>& target, const CString& name) {
    const CString& bound = target.getBoundName();
    // The lengths are compared first, so compare only runs on names of equal length.
    return bound.length == name.length && bound.compare(name) == 0;
}

CErrorTrace* CControlSurfaceVisual::updateSliderHairlines() {
    // Without a hairline template the sliders have no hairline views (an empty tag names no template).
    if (!isSliderMode || getAttrString("hairlines-tag").isEmpty()) return nullptr;
    bool changed = false;
    // Each slider that lacks a hairline gets one. It is given min-max, ruler-stepping and the
    // slider width divided by the display scale.
    while (static_cast<int32_t>(hairlineViews.size()) < sliderCount) {
        const size_t i = hairlineViews.size();
        CAttrMap attrs;
        attrs.getOrAdd("min-max")->value.setString(getAttrString("min-max"));
        attrs.getOrAdd("ruler-stepping")->value.setString(getAttrString("ruler-stepping"));
        attrs.getOrAdd("width")->value.setDouble(sliderRects[i].width / displayScale());
        CObject* made = nullptr;
        if (CErrorTrace* error = createChild(made, getAttrString("hairlines-tag"), CString("hairlines"), false, &attrs))
            return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
        const CString full = made->getFullName();
        auto view = std::make_unique<CTarget<CObject*>>();
        view->bind(this, full, gEmptyString, nullptr, gEmptyString);
        hairlineViews.push_back(std::move(view));
        // A hairline's two rulers are bound by name into rulers, so updateRulerRanges feeds them
        // the plot span.
        for (const char* suffix : {".ruler1", ".ruler2"}) {
            auto ruler = std::make_unique<CTarget<CObject*>>();
            ruler->bind(this, CString(full, suffix), gEmptyString, nullptr, gEmptyString);
            rulers.push_back(std::move(ruler));
        }
        changed = true;
    }
    // Surplus hairlines are dropped from the back together with their two ruler targets, and their
    // views are asked to release.
    while (static_cast<int32_t>(hairlineViews.size()) > sliderCount) {
        CTarget<CObject*>& last = *hairlineViews.back();
        const CString full = last.getBoundName();
        for (const char* suffix : {".ruler1", ".ruler2"}) {
            const CString name(full, suffix);
            auto it = std::find_if(rulers.begin(), rulers.end(),
                                   [&name](const std::unique_ptr<CTarget<CObject*>>& r) { return sameTargetName(*r, name); });
            if (it != rulers.end()) rulers.erase(it);
        }
        if (CObject* view = last.resolve()) view->requestRelease();
        hairlineViews.pop_back();
        changed = true;
    }
    if (changed) updateRulerRanges();
    // Centres each hairline on its slider: pixelX 150, area x 40 and slider width 20 give a left
    // border of 100.
    for (int32_t i = 0; i < sliderCount; ++i) {
        auto* view = dynamic_cast<CViewBasePlacement*>(hairlineViews[static_cast<size_t>(i)]->resolve());
        if (view == nullptr || view->area == nullptr) continue;
        view->area->setOuterBorderLeft(sliderPixelPos[static_cast<size_t>(i)].first - areaRect().x -
                                       sliderRects[static_cast<size_t>(i)].width / 2.0);
    }
    return nullptr;
}

}  // namespace qel
