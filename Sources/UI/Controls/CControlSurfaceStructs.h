// The control surface's outward interface (CControlSurfaceExtern: what a response graph or a parameter
// controller may ask of a surface) and the records every part of the surface shares: point references,
// points, per-layer records, the slider repaint cache, queued relative moves, the automatic filter-type
// ranges, and the point marks and segments that the geometry pass builds.
//
// Coordinates of points are axis positions: x 0..1 left to right, y 0..1 bottom to top. Each point keeps
// them unclamped (rawX, rawY) and clamped (x, y).
//
// Threads: UI thread only.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "Core/CArray.h"
#include "Core/CString.h"
#include "Core/CTarget.h"
#include "UI/CView.h"

namespace qel {

class CColor;
class CColorSwatch;
class CMinMax;
class CUIParam;

// A layer index and a point index, kept and compared as one 64-bit pair. Either field -1 means none.
struct CSurfacePointRef {
    int32_t layer = -1;
    int32_t point = -1;

    bool isNone() const { return layer == -1 || point == -1; }
    uint64_t key() const { return (uint64_t(uint32_t(layer)) << 32) | uint32_t(point); }
    bool operator==(const CSurfacePointRef& o) const { return key() == o.key(); }
    bool operator!=(const CSurfacePointRef& o) const { return key() != o.key(); }
};

inline constexpr int32_t kSurfacePointKindPoint = 0;
inline constexpr int32_t kSurfacePointKindAnchor = 3;
// The colour slot whose name is empty: an image layer on it takes the colour prefix painting sets.
inline constexpr int32_t kSurfacePrefixSlot = 7;

struct CSurfacePoint {
    double bw = 0.0;
    int32_t numberBase = '1';
    int32_t color = 0;
    int32_t dragItem = 0;
    int32_t filterMode = -1;  // -1 none, 0 off
    double dyn = 0.0;
    double glueWeight = 1.0;
    double gluedY = 0.0;
    int32_t kind = kSurfacePointKindPoint;
    bool isFixedX = false;
    bool isFixedY = false;
    bool warpCursor = false;
    double x = 0.0;
    double y = 0.0;
    double rawX = 0.0;
    double rawY = 0.0;
};

struct CSurfaceLayerData {
    CSurfaceLayerData() = default;
    CSurfaceLayerData(const CSurfaceLayerData&) = delete;
    CSurfaceLayerData& operator=(const CSurfaceLayerData&) = delete;

    // Point i, growing the list with copies of defaultPoint when it holds fewer records. The list never
    // shrinks: records past pointCount keep their values for the next growth.
    CSurfacePoint& pointAt(int32_t i) {
        while (static_cast<int32_t>(points.size()) <= i) points.push_back(std::make_unique<CSurfacePoint>(defaultPoint));
        return *points[static_cast<size_t>(i)];
    }
    int32_t recordCount() const { return static_cast<int32_t>(points.size()); }

    CTarget<CColorSwatch*> colorSwatch;
    CSurfacePoint defaultPoint;
    CString filterModeValueList;
    double freeformDistanceThreshold = 0.05;
    int32_t freeformPointCount = 60;
    bool isInactive = false;
    bool isDragSegments = false;
    bool isEditable = false;
    bool isFreeformDrawing = false;
    bool isPointsHidden = false;
    bool isSorted = false;
    bool isVertical = false;
    bool isVisible = true;
    CString linkedLayer;
    double minDistance = -1.0;
    CTarget<CMinMax*> minMaxX;
    CTarget<CMinMax*> minMaxY;
    CTarget<CMinMax*> minMaxYAlt;
    CString name;
    int32_t pointCount = 0;
    std::vector<int32_t> order;
    CUIParam* paramCount = nullptr;
    CUIParam* paramXY = nullptr;
    CUIParam* paramX = nullptr;
    CUIParam* paramY = nullptr;
    CUIParam* paramBw = nullptr;
    CUIParam* paramDyn = nullptr;
    CUIParam* paramFilterMode = nullptr;
    CUIParam* paramPrevFilterMode = nullptr;
    CUIParam* paramSel = nullptr;
    CUIParam* paramHover = nullptr;
    CUIParam* paramReset = nullptr;
    CUIParam* paramFreeformDrawing = nullptr;
    CUIParam* paramHidePoints = nullptr;
    std::vector<std::unique_ptr<CSurfacePoint>> points;
};

struct CSliderCacheEntry {
    double x = 0.0;
    double y = 0.0;
    CSurfacePointRef ref;
    bool isHighlighted = false;
    bool isSelected = false;
};

struct CPendingMove {
    double dx = 0.0;
    double dy = 0.0;
    bool moveX = false;
    bool moveY = false;
    CSurfacePointRef ref;
};

struct CAddBandAutoType {
    int32_t filterType = 0;
    int32_t lower = 0;
    int32_t upper = 0;
};

struct CSurfacePointMark {
    double x = 0.0;
    double y = 0.0;
    CString colorName;
    int32_t pixelX = 0;
    int32_t pixelY = 0;
    bool isAnchorLine = false;
    int32_t imageBase = 0;
    bool isEndPoint = false;
    bool isOff = false;
    bool isInRange = false;
    CSurfacePointRef ref;
    CRect hitRect;
};

struct CSurfaceSegment {
    CColor* color = nullptr;  // borrowed from the view's colour table
    CSurfacePointRef from;
    CSurfacePointRef to;
    double x0 = 0.0, y0 = 0.0, x1 = 0.0, y1 = 0.0;  // the two vertices in window pixels
};

// One slider row's drawing part.
struct CSliderColumn {
    int32_t imageBase = 0;
    int32_t capX = 0, capY = 0;
    int32_t barClip = -1;
    int32_t barX = 0, barY = 0;
};

// What other views may ask of a surface.
class CControlSurfaceExtern : public CView {
public:
    // True while nothing is selected; otherwise whether element `element` of `param` is a selected point.
    virtual bool isPointSelected(CUIParam* param, int32_t element) = 0;
    virtual bool isColorizedBandsEnabled() = 0;
    virtual double getPointX(int32_t point) = 0;
    virtual bool updateSelectedPoints(int32_t currentPoint, std::vector<int32_t>& selected, std::vector<int32_t>& previous) = 0;
    [[nodiscard]] virtual CErrorTrace* onGraphUpdated() = 0;
};

class CControlSurfaceStructs : public CControlSurfaceExtern {};

// What the surface needs of a ruler beside it: the pixel span of the ruled axis, kept by the ruler's own
// layout pass (its external-positions mode), and the ruler's orientation.
class CSurfaceRulerLink {
public:
    virtual ~CSurfaceRulerLink() = default;
    virtual bool isRulerVertical() const = 0;
    virtual void setExternalRange(double start, double end) = 0;
};

}  // namespace qel
