// The surface's three coordinate systems (view pixels, axis positions, parameter-normalised values), the
// hit tests on point marks and segments, the hover state, point labels, draw order and the automatic filter
// type of a new band. Nothing here allocates or fails.
#include <algorithm>
#include <cmath>
#include <map>

#include "UI/CMinMax.h"
#include "UI/CParamBridge.h"
#include "UI/Controls/CControlSurfaceBase.h"

namespace qel {

namespace {

// Relative tolerance for nearlyEqual: 2.2204460492503131e-16 is the spacing of doubles just above
// 1.0.
constexpr double kMachineEpsilon = 2.2204460492503131e-16;

// Relative comparison: 1.0 and 1.0 + 2.2e-16 count as equal, and two zeros count as equal. Zero
// against any nonzero value never does, because the tolerance then scales with that value alone.
bool nearlyEqual(double a, double b) { return std::fabs(a - b) <= (std::fabs(a) + std::fabs(b)) * kMachineEpsilon; }

}  // namespace

// The min-max object and the parameter (with its value index) behind one axis of a layer; false when either
// is missing, and the axis then maps one to one.
static bool axisParts(CSurfaceLayerData* l, int32_t axis, CMinMax*& range, CUIParam*& param, int32_t& valueIndex) {
    if (l == nullptr) return false;
    range = axis == 0 ? l->minMaxX.resolve() : l->minMaxY.resolve();
    // A combined XY parameter carries both axes, so the axis number is its value index (0 for x, 1
    // for y). Separate parameters each use index 0, and any axis other than 1 takes paramX.
    if (l->paramXY != nullptr) {
        param = l->paramXY;
        valueIndex = axis;
    } else {
        param = axis == 1 ? l->paramY : l->paramX;
        valueIndex = 0;
    }
    return range != nullptr && param != nullptr;
}

// Maps a parameter-normalised value to an axis position. p is interpolated between the parameter's
// display values at 0 and 1 (geometrically on a log range), that value is placed within the
// min-max range, and scalePower is applied last. Example: log display 20..20000, log range
// 20..20000, p = 0.5 gives v = 20 * sqrt(1000) ≈ 632.5 and b = log(31.6) / log(1000) = 0.5.
double CControlSurfaceBase::normalizedToPosition(int32_t axis, int32_t layer, double p) {
    if (isSimpleXYParamMode && isSimpleXYIgnoreMinMax) return p;
    CMinMax* range = nullptr;
    CUIParam* param = nullptr;
    int32_t vi = 0;
    if (!axisParts(layerAt(layer), axis, range, param, vi)) return p;
    const double lo = param->normalizedToDisplay(vi, 0.0);
    const double hi = param->normalizedToDisplay(vi, 1.0);
    double v = lo;
    // On a log range whose display bounds are not both positive, v stays at lo.
    if (!range->isLog) v = lo + (hi - lo) * p;
    else if (lo > 0.0 && hi > 0.0) v = std::exp(std::log(hi / lo) * p + std::log(lo));
    const double mn = range->minValue, mx = range->maxValue;
    double b = 0.0;
    if (range->isLog) {
        // A display range touching 0 gives v = 0, whose logarithm is no position: it maps to 0 like a range
        // that touches 0 itself.
        if (mn > 0.0 && mx > 0.0 && v > 0.0) b = std::log(v / mn) / std::log(mx / mn);
    } else if (!(mx == mn)) {
        // A range with equal min and max has no span and leaves the position at 0.
        b = (v - mn) / (mx - mn);
    }
    // A negative b maps to 0 here instead of being raised to a fractional power.
    if (!nearlyEqual(range->scalePower, 1.0)) return b < 0.0 ? 0.0 : std::pow(b, range->scalePower);
    return b;
}

// Inverse of normalizedToPosition, applied in the reverse order: scalePower is undone first, then
// the min-max range gives a display value, which is located within the parameter's display span.
double CControlSurfaceBase::positionToNormalized(int32_t axis, int32_t layer, double x) {
    if (isSimpleXYParamMode && isSimpleXYIgnoreMinMax) return x;
    CMinMax* range = nullptr;
    CUIParam* param = nullptr;
    int32_t vi = 0;
    if (!axisParts(layerAt(layer), axis, range, param, vi)) return x;
    const double lo = param->normalizedToDisplay(vi, 0.0);
    const double hi = param->normalizedToDisplay(vi, 1.0);
    const double mn = range->minValue, mx = range->maxValue;
    double v = mn;
    // A log range with a bound at or below zero cannot be interpolated, so v stays at the range
    // minimum.
    if (!range->isLog || (mn > 0.0 && mx > 0.0)) {
        // Undoes the power curve. Example: scalePower 2 and x = 0.25 give 0.5.
        if (!nearlyEqual(range->scalePower, 1.0)) x = std::pow(x, 1.0 / range->scalePower);
        v = range->isLog ? std::exp(std::log(mx / mn) * x + std::log(mn)) : mn + (mx - mn) * x;
    }
    // A parameter whose display values at 0 and 1 are equal has no span and maps to 0.
    if (!range->isLog) return hi == lo ? 0.0 : (v - lo) / (hi - lo);
    return lo > 0.0 && hi > 0.0 ? std::log(v / lo) / std::log(hi / lo) : 0.0;
}

void CControlSurfaceBase::clampPosition(double& x, double& y) const {
    // In glued mode positions are left unbounded.
    if (isGluedValid) return;
    x = std::clamp(x, 0.0, 1.0);
    y = std::clamp(y, 0.0, 1.0);
}

// Returns null for a reference that fails isValidRef. Otherwise it points into the layer's own
// point storage.
CSurfacePoint* CControlSurfaceBase::getPoint(CSurfacePointRef ref) {
    if (!isValidRef(ref)) return nullptr;
    return &layers[static_cast<size_t>(ref.layer)]->pointAt(ref.point);
}

bool CControlSurfaceBase::isMarkLayerHittable(int32_t layer) const {
    const CSurfaceLayerData* l = layerAt(layer);
    return l != nullptr && l->isEditable && !l->isInactive && !l->isPointsHidden;
}

// Scans backward, and only a strictly smaller distance replaces the best. On a tie the mark with
// the highest index wins. Callers pass 1e10 as an effectively unlimited radius. The mark's hit
// rectangle still has to contain the pointer unless ignoreRect or xOnly is set, and xOnly measures
// horizontal distance alone.
int32_t CControlSurfaceBase::findPointMarkAt(bool editableOnly, bool xOnly, bool ignoreRect, double x, double y,
                                             double maxDistance) {
    double best = maxDistance * displayScale();
    int32_t found = -1;
    for (int32_t i = static_cast<int32_t>(pointMarks.size()) - 1; i >= 0; --i) {
        const CSurfacePointMark& m = *pointMarks[static_cast<size_t>(i)];
        if (editableOnly && !isMarkLayerHittable(m.ref.layer)) continue;
        double d;
        if (xOnly) {
            d = std::fabs(m.x - x);
        } else {
            const CRect& r = m.hitRect;
            if (!ignoreRect && !(x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height)) continue;
            d = std::hypot(m.x - x, m.y - y);
        }
        if (d < best) {
            best = d;
            found = i;
        }
    }
    return found;
}

int32_t CControlSurfaceBase::findSegmentAt(bool editableOnly, double x, double y) {
    // Segment ends are stored with the area origin included, so the query point is shifted into
    // the same frame.
    const double qx = x + areaRect().x, qy = y + areaRect().y;
    const double r = minDistToSegmentVertex * displayScale();
    double best = maxDistToSegment * displayScale();
    int32_t found = -1;
    for (int32_t i = 0; i < static_cast<int32_t>(segments.size()); ++i) {
        const CSurfaceSegment& s = *segments[static_cast<size_t>(i)];
        if (editableOnly && !isMarkLayerHittable(s.from.layer)) continue;
        double d;
        // A query within r of either end scores 1e10. The segment then wins only if the distance
        // limit exceeds that.
        if (std::hypot(qx - s.x0, qy - s.y0) <= r || std::hypot(qx - s.x1, qy - s.y1) <= r) {
            d = 1e10;
        } else {
            const double dx = s.x1 - s.x0, dy = s.y1 - s.y0;
            // t is the unnormalised dot product. A t at or below zero projects before the start, t
            // >= len2 projects past the end, and otherwise the foot lies at t / len2 along the
            // segment. Example: segment (0,0)-(10,0) and query (4,3) give t = 40, len2 = 100, foot
            // (4,0), d = 3.
            const double t = (qx - s.x0) * dx + (qy - s.y0) * dy;
            const double len2 = dx * dx + dy * dy;
            if (std::fabs(t) <= std::fabs(t) * kMachineEpsilon || t < 0.0) d = std::hypot(qx - s.x0, qy - s.y0);
            else if (t >= len2) d = std::hypot(qx - s.x1, qy - s.y1);
            else if (len2 == 0.0) d = 1e10;
            else d = std::hypot(qx - (s.x0 + dx * t / len2), qy - (s.y0 + dy * t / len2));
        }
        if (d < best) {
            best = d;
            found = i;
        }
    }
    return found;
}

// x and y are area-relative, so the segment start is shifted back by the area origin. For the
// clamped t in [0, 1], fraction equals t. A segment shorter than 0.001 yields fraction 0.
void CControlSurfaceBase::projectOnSegment(const CSurfaceSegment& segment, double x, double y, double& fraction,
                                           double& length) const {
    const double x0 = segment.x0 - areaRect().x, y0 = segment.y0 - areaRect().y;
    const double dx = segment.x1 - segment.x0, dy = segment.y1 - segment.y0;
    length = std::hypot(dx, dy);
    fraction = 0.0;
    if (length < 0.001) return;
    const double t = std::clamp(((x - x0) * dx + (y - y0) * dy) / (length * length), 0.0, 1.0);
    fraction = std::hypot(dx * t, dy * t) / length;
}

// Returns the view-pixel position of the dragged point. During a segment drag with exactly two
// segment ends, it returns the spot at dragSegmentFraction along that segment instead. Returns
// false when a needed point is missing.
bool CControlSurfaceBase::getCurrentPointPosition(double& x, double& y) {
    const std::vector<CSurfacePointRef>* ends = selection != nullptr ? &selection->segmentEnds : nullptr;
    double px = 0.0, py = 0.0;
    if (dragSegment < 0 || ends == nullptr || ends->size() != 2) {
        CSurfacePoint* p = getPoint(dragPoint);
        if (p == nullptr) return false;
        px = std::clamp(p->x, 0.0, 1.0);
        py = isGluedValid ? p->gluedY : p->y;
    } else {
        CSurfacePoint* a = getPoint((*ends)[0]);
        CSurfacePoint* b = getPoint((*ends)[1]);
        if (a == nullptr || b == nullptr) return false;
        double f = dragSegmentFraction;
        bool sameWay = false;
        if (dragSegment < static_cast<int32_t>(segments.size())) {
            const CSurfaceSegment& s = *segments[static_cast<size_t>(dragSegment)];
            // The segment's from/to may run opposite to the selection's segment ends. In that case
            // the fraction is mirrored so it still measures from the same end.
            sameWay = s.from == (*ends)[0] || s.to == (*ends)[1];
        }
        if (!sameWay) f = 1.0 - f;
        const double ay = isGluedValid ? a->gluedY : a->y, by = isGluedValid ? b->gluedY : b->y;
        px = std::clamp(a->x + (b->x - a->x) * f, 0.0, 1.0);
        py = ay + (by - ay) * f;
    }
    py = std::clamp(py, 0.0, 1.0);
    x = px * plotWidth + plotLeft;
    // Normalised y grows upward and view y downward. Example: plotHeight 200, plotTop 10 and py
    // 0.25 give y = 0.75 * 200 + 10 = 160.
    y = (1.0 - py) * plotHeight + plotTop;
    return true;
}

bool CControlSurfaceBase::pointsDiffer(double x0, double y0, double x1, double y1) {
    return !nearlyEqual(x0, x1) || !nearlyEqual(y0, y1);
}

bool CControlSurfaceBase::isInsideSelectionRect(double x, double y) const {
    CRect r = selectionRect;
    // A non-degenerate rectangle gains 7 pixels on every side, the same margin the release applies
    // when it collects marks.
    if (r.width >= 1e-5 && r.height >= 1e-5) {
        r.x -= 7.0;
        r.y -= 7.0;
        r.width += 14.0;
        r.height += 14.0;
    }
    return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
}

void CControlSurfaceBase::updateHover(double x, double y) {
    hoverSegment = -1;
    // Point marks take precedence. The pointer must be inside a mark's hit rectangle, and only
    // layers that are editable, active and have visible points count.
    const int32_t mark = findPointMarkAt(true, false, false, x, y, 1e10);
    hoverList.clear();
    if (mark >= 0) {
        hoverPoint = pointMarks[static_cast<size_t>(mark)]->ref;
        hoverList.push_back(hoverPoint);
    } else {
        hoverPoint = noPoint;
    }
    repaint();
    // Segments are searched only when no point is hovered. Slider rectangles are searched
    // regardless, and the first one containing the pointer wins.
    if (hoverList.empty()) hoverSegment = findSegmentAt(true, x, y);
    hoverSliderPoint = noPoint;
    for (int32_t i = 0; i < sliderCount; ++i) {
        const CRect& r = sliderRects[static_cast<size_t>(i)];
        if (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height) {
            hoverSliderPoint = sliderRefs[static_cast<size_t>(i)];
            break;
        }
    }
    // The add-point marker shows only when nothing at all is hovered.
    if (!hoverList.empty() || hoverSegment != -1 || (hoverSliderPoint.layer != -1 && hoverSliderPoint.point != -1)) {
        addMarkerX = 0.0;
        addMarkerY = 0.0;
    } else {
        updateAddMarker();
    }
}

CString CControlSurfaceBase::getPointLabel(CSurfacePointRef ref) {
    CSurfacePoint* p = getPoint(ref);
    if (p == nullptr) return CString();
    const int32_t group = getLayerGroup(ref.layer);
    // A label is only given to layers whose group is in range and to point indices below
    // maxPointNumberShown. Otherwise the result is an empty string.
    if (group < 0 || group >= maxPointNumberShownGroups || ref.point >= maxPointNumberShown) return CString();
    CString label;
    // The label is the single code point ref.point + numberBase. For example, point 2 with base B
    // yields code point B + 2.
    const char32_t units[2] = {static_cast<char32_t>(ref.point + p->numberBase), 0};
    label.assignWide(units);
    return label;
}

void CControlSurfaceBase::rebuildPointOrder(int32_t layer) {
    CSurfaceLayerData* l = layerAt(layer);
    if (l == nullptr) return;
    l->order.clear();
    // Unsorted layers keep index order 0..pointCount-1.
    if (!l->isSorted) {
        for (int32_t i = 0; i < l->pointCount; ++i) l->order.push_back(i);
        return;
    }
    std::multimap<double, int32_t> byKey;  // equal keys keep insertion (index) order
    for (int32_t i = 0; i < l->pointCount; ++i) {
        const CSurfacePoint& p = l->pointAt(i);
        // Vertical layers sort by y, the others by x. Example: x values 0.5, 0.2, 0.5 give order
        // 1, 0, 2.
        byKey.emplace(l->isVertical ? p.y : p.x, i);
    }
    for (const auto& [key, index] : byKey) l->order.push_back(index);
}

double CControlSurfaceBase::autoFilterTypeAt(int32_t layer, double normalizedX) {
    CSurfaceLayerData* l = layerAt(layer);
    if (l == nullptr || addBandAutoTypes.empty()) return 0.0;
    CUIParam* param = isSimpleXYParamMode ? l->paramXY : l->paramX;
    if (param == nullptr || param->getBridge() == nullptr) return 0.0;
    // The normalised x is turned into the parameter's real value (value index 0) through its
    // bridge and rounded. The first entry whose inclusive bounds contain it decides the type, and
    // 0 means no match.
    const int32_t f = roundToInt32(param->getBridge()->normalizedToValue(0, normalizedX));
    for (const CAddBandAutoType& t : addBandAutoTypes)
        if (t.lower <= f && f <= t.upper) return t.filterType;
    return 0.0;
}

int32_t CControlSurfaceBase::findLayerByName(const CString& name) const {
    for (size_t i = 0; i < layers.size(); ++i)
        if (layers[i]->name.compare(name) == 0 && layers[i]->name.length == name.length) return static_cast<int32_t>(i);
    return -1;
}

int32_t CControlSurfaceBase::getLayerGroup(int32_t layer) const {
    const CSurfaceLayerData* l = layerAt(layer);
    if (l == nullptr) return -1;
    // The group comes from paramX first, then paramY, then paramXY; a layer with none of them has
    // group -1.
    if (l->paramX != nullptr) return l->paramX->getCurrentGroup();
    if (l->paramY != nullptr) return l->paramY->getCurrentGroup();
    if (l->paramXY != nullptr) return l->paramXY->getCurrentGroup();
    return -1;
}

}  // namespace qel
