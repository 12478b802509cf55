// The response graph's curve list: which curves a band selection makes, their points in window pixels with
// colour slot, brush and fade opacities, and the two queries the control surface runs on the list.
#include <algorithm>
#include <cmath>

#include "Core/CErrorTraceMacros.h"
#include "UI/CFilterResponse.h"
#include "UI/CMinMax.h"
#include "UI/CViewArea.h"
#include "UI/Controls/CControlNumbers.h"
#include "UI/Controls/CControlSurfaceStructs.h"
#include "UI/Controls/CGraph.h"

namespace qel {

// Builds the graph's curves into a pool that keeps its allocations between rebuilds. rebuildCurves
// restarts curveTotal at zero and calls addCurve once per wanted curve; addCurve takes a slot from
// appendCurve, which grows the pool only when every slot is in use and resets the slot it hands
// out. addCurve maps each sample column to a window point, with x one pixel per column from the
// visible origin and y from the gain range, and sets fade opacities from the current and previous
// band sets. Both queries read only the first curveTotal slots, so stale slots beyond the count
// are never seen.
CGraphCurve& CGraph::appendCurve() {
    if (static_cast<size_t>(curveTotal) == curves.size()) curves.push_back(std::make_unique<CGraphCurve>());
    CGraphCurve& curve = *curves[static_cast<size_t>(curveTotal++)];
    curve.reset();
    return curve;
}

CErrorTrace* CGraph::rebuildCurves() {
    CControlSurfaceExtern* surface = controlSurface.resolve();
    curveTotal = 0;
    CFilterResponse* main = filterResponse.getChecked();
    CFilterResponse* altCurrent = filterResponseAltCurrent.resolve();
    CFilterResponse* altSummary = filterResponseAltSummary.resolve();
    // A one-shot request: the flag is cleared first, then every response present is told to
    // recompute its summary.
    if (isSummaryStale) {
        isSummaryStale = false;
        for (CFilterResponse* r : {main, altCurrent, altSummary})
            if (r != nullptr) r->summaryDirty = true;
    }
    // Response index 0 means the summary, so a band's index is its graph number plus one.
    if (altCurrent != nullptr && altCurrentGroup >= 0 && altCurrentGraph >= 0)
        addCurve(altCurrent, altCurrentGraph + 1, false, -1);
    if (altSummary != nullptr && altSummaryGraph >= 0) addCurve(altSummary, 0, false, -1);
    // The order of appends decides the order of the list; the alternative summary comes before the
    // main one, so getCurveValueAt with key -1 finds it first when it exists.
    if (main != nullptr) {
        if (isUseWeights) {
            if (currentGraph >= 0) addCurve(main, currentGraph + 1, true, -1);
            // The previous weighted curve is skipped when it is the same band as the current one,
            // so no band gets two weighted curves.
            if (previousGraph >= 0 && previousGraph != currentGraph) addCurve(main, previousGraph + 1, true, -1);
        }
        const int32_t bands = bandCount(main);
        // Only these per-band curves carry a key (the band index) that getCurveValueAt can look
        // up; every other curve gets -1.
        for (int32_t i = 0; i < bands; ++i) addCurve(main, i + 1, false, i);
        addCurve(main, 0, false, -1);
    }
    // The surface is told only after the whole list is built; its error goes to the caller.
    if (surface != nullptr)
        if (CErrorTrace* error = surface->onGraphUpdated()) return QEL_PASS_IN(error, this);
    return nullptr;
}

void CGraph::addCurve(CFilterResponse* response, int32_t responseIndex, bool weighted, int32_t key) {
    CMinMax* gain = minMaxGain.getChecked();
    // Nothing is appended without a gain range or view area, or when the range is empty, because
    // span divides every y below.
    if (gain == nullptr || area == nullptr) return;
    const double gMin = gain->minValue, gMax = gain->maxValue;
    if (isControlZero(gMax - gMin)) return;
    const bool isMain = response == filterResponse.resolve();

    const CDoubleArray* samples = nullptr;
    const CDoubleArray* summary = nullptr;
    CGraphCurve* curve = nullptr;
    if (responseIndex == 0) {
        samples = response->getSummary(isSumIgnoresCurrentGraph);
        curve = &appendCurve();
        curve->key = key;
        curve->brushSize = brushSizeSummary;
        curve->isSummary = true;
        curve->colorSlot = isMain ? kSlotSummary : kSlotSummaryAlt;
        curve->isAlternative = !isMain;
    } else {
        const int32_t band = responseIndex - 1;
        const bool inCurrent = contains(currentSet, band), inPrevious = contains(previousSet, band);
        // Unless all graphs are shown, a main band must be in the current or previous set; a
        // weighted curve of a band that has left the current set stays only while fading.
        if (isMain && !isAllGraphsShown) {
            if (!inCurrent && !inPrevious) return;
            if (weighted && !inCurrent && !isFading) return;
        }
        // The response numbers its splines first, so band curves start after them.
        const int32_t index = response->getSplineCount() + band;
        if (!weighted) {
            samples = response->getCurve(index);
            // In relative mode the drawn value becomes summary minus band (see the loop below).
            if (isRelativeToSummary) summary = response->getSummary(false);
            curve = &appendCurve();
            curve->key = key;
            curve->brushSize = brushSizeCurrent;
            curve->colorSlot = isMain ? kSlotCurrent : kSlotCurrentAlt;
            curve->isCurrent = isMain && band == currentGraph;
            curve->isAlternative = !isMain;
        } else {
            samples = response->getWeightedCurve(index);
            curve = &appendCurve();
            curve->key = key;
            curve->colorSlot = kSlotWeighted;
            curve->brushSize = brushSizeWeighted;
        }
        if (isMain) {
            // A weighted curve is shown only for the current graph. Example: with all graphs
            // shown, an unweighted band in neither set fades 0.5 to 0.5, and one leaving the
            // selection fades 1 to 0.5.
            const bool shown = weighted ? band == currentGraph : inCurrent;
            const double base = !weighted && isAllGraphsShown ? 0.5 : 0.0;
            curve->fromAlpha = inPrevious ? 1.0 : base;
            curve->toAlpha = shown ? 1.0 : base;
            curve->isColorized = key >= 0 && (shown || inPrevious);
        }
    }

    const CRect& total = area->totalRect;
    const double x0 = visibleOrigin.x, span = gMax - gMin;
    const int32_t n = samples != nullptr ? samples->count() : 0;
    if (n > 1) {
        const double* s = samples->items();
        const int32_t m = summary != nullptr ? summary->count() : 0;
        const double* sum = summary != nullptr ? summary->items() : nullptr;
        // Flat means every raw sample is zero, checked before the summary subtraction; flat curves
        // are skipped by findNearestCurvePoint.
        curve->isFlat = true;
        curve->points.resize(static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i) {
            double v = s[i];
            if (curve->isFlat && !isControlZero(v)) curve->isFlat = false;
            if (i < m) v = sum[i] - v;
            // Example: gMin -24, gMax 24, v 0 gives a y half way down totalRect; v equal to gMax
            // lands on its top edge.
            curve->points[static_cast<size_t>(i)] = CPoint{x0 + i, total.y + total.height * (1.0 - (v - gMin) / span)};
        }
        // The summary's columns that the band also has; a longer summary has nothing to pair with.
        const int32_t paired = std::min(n, m);
        curve->secondPoints.resize(static_cast<size_t>(paired));
        for (int32_t i = 0; i < paired; ++i)
            curve->secondPoints[static_cast<size_t>(i)] =
                CPoint{x0 + i, total.y + total.height * (1.0 - (sum[i] - gMin) / span)};
        // With no summary, m and paired are 0, so the null sum pointer is never read.
        curve->isPerColumn = true;
        // The summary is never flat, so it always stays a target for the nearest-point query.
        if (curve->isSummary) curve->isFlat = false;
    } else if (isEmptyFilterResponseShown) {
        // With no samples, a placeholder horizontal line at mid-height spans the whole width and
        // counts as a query target.
        const double mid = total.y + total.height / 2.0;
        curve->points = {CPoint{x0, mid}, CPoint{x0 + total.width, mid}};
        curve->isPerColumn = false;
        curve->isFlat = false;
    } else {
        // Too few samples and no placeholder: the curve stays in the list but is marked flat.
        curve->isFlat = true;
    }
}

// --- Queries ---

double CGraph::findNearestCurvePoint(double qx, double qy, double& nearestX, double& nearestY, bool toCurrent,
                                     double largestDistance) {
    nearestX = nearestY = 0.0;
    // The early exit returns largestDistance unscaled, while a searched result starts from it
    // times windowScale.
    if (area == nullptr || area->clipRect.width < 1e-5 || area->clipRect.height < 1e-5 || curveTotal == 0)
        return largestDistance;
    double best = largestDistance * windowScale();
    // The query point and the returned nearest point are relative to totalRect's origin, so each
    // point is shifted by it.
    const double ox = area->totalRect.x, oy = area->totalRect.y;
    for (int32_t c = 0; c < curveTotal; ++c) {
        const CGraphCurve& curve = *curves[static_cast<size_t>(c)];
        if (curve.isAlternative || curve.isFlat || curve.pointCount() < 2) continue;
        // toCurrent keeps only the current band's curve; otherwise only summary curves are
        // searched.
        if (toCurrent ? !curve.isCurrent : !curve.isSummary) continue;
        for (int32_t j = 0; j + 1 < curve.pointCount(); ++j) {
            const CPoint& p = curve.points[static_cast<size_t>(j)];
            const CPoint& q = curve.points[static_cast<size_t>(j + 1)];
            const double ax = p.x - ox, ay = p.y - oy, ex = q.x - ox, ey = q.y - oy;
            const double dx = ex - ax, dy = ey - ay;
            // h is the projection of the query onto the segment scaled by its squared length m.
            // Example: a (0,0), e (10,0), query (4,3): h 40, m 100, closest (4,0), distance 3.
            const double h = (qx - ax) * dx + (qy - ay) * dy;
            double cx = ax, cy = ay;
            // At or before the start the closest point is a; a segment of zero length also gives h
            // 0, so m is never divided by as zero.
            if (!isControlZero(h) && h >= 0.0) {
                const double m = dx * dx + dy * dy;
                if (h < m) {
                    cx = ax + h / m * dx;
                    cy = ay + h / m * dy;
                } else {
                    cx = ex;
                    cy = ey;
                }
            }
            const double dist = std::hypot(qx - cx, qy - cy);
            if (dist < best) {
                best = dist;
                nearestX = cx;
                nearestY = cy;
            }
        }
    }
    return best;
}

double CGraph::getCurveValueAt(int32_t key, bool* found, double x, double defaultValue) {
    if (found != nullptr) *found = false;
    if (area == nullptr || area->clipRect.width < 1e-5 || area->clipRect.height < 1e-5 || curveTotal == 0)
        return defaultValue;
    const CGraphCurve* curve = nullptr;
    for (int32_t c = 0; c < curveTotal && curve == nullptr; ++c) {
        const CGraphCurve& k = *curves[static_cast<size_t>(c)];
        // Key -1 takes the first summary in list order; any other key matches a band curve's
        // index.
        if (key == -1 ? k.isSummary : k.key == key) curve = &k;
    }
    if (curve == nullptr || curve->pointCount() == 0) return defaultValue;
    const CRect& total = area->totalRect;
    const CRect& visible = area->clipRect;
    const int32_t n = curve->pointCount();
    // x is a fraction of totalRect's width, turned into pixels from the visible left and then into
    // a fraction of the columns. Example: width 400, visible equal to total, 400 points, x 0.5
    // gives t 0.5.
    const double t = (x * total.width + total.x - visible.x) * total.width / (visible.width * n);
    // Not a number (a NaN position) would reach the sample index below.
    if (!std::isfinite(t) || total.height < 1e-5) return defaultValue;
    // A t just above 1 is accepted as the last column; further beyond returns the default, and
    // negative t clamps to the first column.
    if (t > 1.0 && std::fabs(t - 1.0) > std::fabs(t) * kControlEpsilon + kControlEpsilon) return defaultValue;
    const double p = (n - 1) * std::max(t, 0.0);
    const double g = std::floor(p);
    const double u = p - g;
    // Continuing the example: p is 199.5, so i is 199 and u is 0.5; the neighbours below repeat
    // the end points at either edge.
    const int32_t i = std::clamp(static_cast<int32_t>(g), 0, n - 1);
    auto y = [curve](int32_t k) { return curve->points[static_cast<size_t>(k)].y; };
    const double y1 = y(i), y0 = y(std::max(i - 1, 0)), y2 = y(std::min(i + 1, n - 1));
    const double y3 = i + 2 < n ? y(i + 2) : y(n - 1);
    // A Catmull-Rom cubic through y1 at u 0 and y2 at u 1, shaped by y0 and y3.
    const double v =
        ((((y1 - y2) * 1.5 + (y3 - y0) * 0.5) * u + (-2.5 * y1 + y0 + 2.0 * y2 - 0.5 * y3)) * u + (y2 - y0) * 0.5) * u +
        y1;
    if (found != nullptr) *found = true;
    // Turns the window y into a height fraction: totalRect's top edge gives 1, its bottom edge 0.
    return 1.0 + (total.y - v) / total.height;
}

}  // namespace qel
