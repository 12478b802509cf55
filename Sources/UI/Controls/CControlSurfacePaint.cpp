// Painting of the control surface. The frame's preparation decides everything once: which marks show, their
// image indices, colour prefixes, colour overrides and opacities, and lists them as render items (images,
// clip fills, polylines) in drawing order; painting replays the list into each render tile without further
// decisions. Items are pooled: a preparation reuses the records of the previous frames.
#include <algorithm>
#include <cmath>

#include "Core/CErrorTraceMacros.h"
#include "Other/CBrush.h"
#include "Other/CColor.h"
#include "UI/CPixelBlend.h"
#include "UI/CViewArea.h"
#include "UI/CViewColorTable.h"
#include "UI/Controls/CControlSurface.h"

namespace qel {

namespace {

// Colour slots of the surface's colour table.
constexpr int32_t kSlotSelectBackground = 0;
constexpr int32_t kSlotSegment = 2;
constexpr int32_t kSlotCrosshair = 4;
constexpr int32_t kSlotCurrentLines = 5;
constexpr int32_t kSlotBandModifier = 6;

// Image indices the surface draws (see the image-set recipe "csurface").
constexpr int32_t kImageSelectionEdgeH = 50;
constexpr int32_t kImageSelectionEdgeV = 60;

}  // namespace

// Records are pooled: the pool grows only when every record is in use, and preparePaint resets
// renderItemCount to 0 so later frames reuse them. Each record is held by unique_ptr, so the
// returned reference stays valid when a later push_back reallocates the vector. Every field is
// reset here except prefix, image and effect. appendImage and addPolylineItem set those, and paint
// reads none of them for fills.
CSurfaceRenderItem& CControlSurfaceVisual::appendRenderItem(int32_t kind) {
    if (renderItemCount == static_cast<int32_t>(renderItems.size())) renderItems.push_back(std::make_unique<CSurfaceRenderItem>());
    CSurfaceRenderItem& item = *renderItems[static_cast<size_t>(renderItemCount++)];
    item.kind = kind;
    item.x = item.y = 0;
    item.clip = 1;
    item.tileH = item.tileV = false;
    item.color = nullptr;
    item.gradientIndex = 255;
    item.vertices.clear();
    item.imageIndex = -1;
    item.opacity = 1.0;
    return item;
}

// appendImage copies paintPrefix into each item at append time, so this has to be called before
// the images it applies to. A later call leaves items already appended unchanged.
void CControlSurfaceVisual::setPaintPrefix(const CString& prefix) {
    paintPrefix = prefix;
    if (colorTable != nullptr) colorTable->setBaseColorName(prefix);
}

// Resolves the image once, through prepareImage, so that paint only draws the stored image at the
// stored position, clip and tiling.
void CControlSurfaceVisual::appendImage(int32_t index, int32_t x, int32_t y, int32_t clip, CColor* color, double opacity,
                                        bool tileH, bool tileV) {
    CSurfaceRenderItem& item = appendRenderItem(0);
    item.imageIndex = index;
    item.x = x;
    item.y = y;
    item.clip = clip;
    item.tileH = tileH;
    item.tileV = tileV;
    item.color = color;
    item.opacity = opacity;
    item.prefix = paintPrefix;
    prepareImage(item.image, index, false, false, color, opacity);
}

// The colour is looked up from the slot now. Without a colour table it stays null, and paint then
// skips the fill.
void CControlSurfaceVisual::appendFill(int32_t clip, int32_t slot) {
    CSurfaceRenderItem& item = appendRenderItem(1);
    item.clip = clip;
    item.color = colorTable != nullptr ? colorTable->getSlotColor(slot) : nullptr;
    item.gradientIndex = 255;
}

// The vertices are copied into the record's own vector, and effect.points points into that copy,
// so the point data lives as long as the pooled record. Each vertex takes two values: {x0, y0, x1,
// y1} gives pointCount 2, the least paint will draw. The given opacity is multiplied by
// effectiveDrawOpacity, so 1.0 with 0.8 stores 0.8.
void CControlSurfaceVisual::addPolylineItem(const std::vector<double>& vertices, const CBrush* brush, const CColor* color,
                                            int32_t alpha, double opacity) {
    CSurfaceRenderItem& item = appendRenderItem(2);
    item.vertices = vertices;
    item.effect = CBitmapEffect{};
    item.effect.brush = brush;
    item.effect.color = color;
    item.effect.colorIndex = alpha;
    item.effect.opacity = opacity * effectiveDrawOpacity;
    // This has to follow the vertex assignment, because that assignment may reallocate the
    // vector's storage.
    item.effect.points = item.vertices.data();
    item.effect.pointCount = static_cast<int32_t>(item.vertices.size() / 2);
    item.opacity = item.effect.opacity;
    selectEffect(item.effect, false, false, false, false, 1.0, 1.0, 1.0);
}

// A mark is highlighted when it is the current point or is selected. During a rubber-band drag
// (not a zoom rectangle), a mark on an editable, active layer with visible points is also
// highlighted when it lies inside the selection rectangle grown 7 px on each side. For example,
// (100,50) 10×20 becomes (93,43) 24×34. A rectangle under 1e-5 wide or high is not grown.
bool CControlSurfaceVisual::isPointHighlighted(const CSurfacePointMark& mark) {
    if (mark.ref == currentPoint) return true;
    if (selection != nullptr && selection->contains(mark.ref)) return true;
    if (!isSelectionRectDrag || isZoomRect) return false;
    CSurfaceLayerData* l = layerAt(mark.ref.layer);
    if (l == nullptr || l->isInactive || l->isPointsHidden) return false;
    CRect r = selectionRect;
    if (r.width >= 1e-5 && r.height >= 1e-5) r = CRect{r.x - 7.0, r.y - 7.0, r.width + 14.0, r.height + 14.0};
    return l->isEditable && mark.x >= r.x && mark.x <= r.x + r.width && mark.y >= r.y && mark.y <= r.y + r.height;
}

// Returns false when there is nothing to draw. An early return leaves renderItemCount and the
// previous list untouched. Layout, rebuild, selection switch, pending select and readout updates
// all run before the list is built, so the items reflect the updated state.
bool CControlSurfaceVisual::preparePaint() {
    if (isLayoutDirty) logAndFree(layoutPoints());
    // Suppression consumes both flags, so a rebuild pending in this frame is dropped.
    if (isRebuildSuppressed) {
        isRebuildSuppressed = false;
        needsRebuild = false;
    }
    if (needsRebuild) {
        needsRebuild = false;
        logAndFree(updateCurrentGraphPoint(false));
    }
    logAndFree(switchSelection());
    applyPendingSelect();
    logAndFree(updateDbDeltaReadout());
    // The sweep state is read once so that every loop below skips the same main point.
    const bool sweeping = isSweepRunning();
    if (!isSliderMode && !isSelectionRectDrag && !isSimpleXYParamMode && segments.empty() && pointMarks.empty() &&
        !isCrosshairShown)
        return false;
    if (isSimpleXYParamMode && sweeping) return false;
    // While a drag other than a rubber band is active, only highlighted marks are listed and the
    // select outlines are skipped.
    const bool bandHiding = isBandHidingEnabled && drag.isActive && !isSelectionRectDrag;
    const CRect& a = areaRect();
    const double scale = displayScale();
    renderItemCount = 0;

    if (isSliderMode) {
        // Each slider column adds three images at imageBase+2, +3 and +4. Only the +3 image uses
        // the column's own clip. The loop is bounded by both sliderCount and the number of
        // columns.
        setPaintPrefix(CString("CSSliderBarPit"));
        for (int32_t i = 0; i < sliderCount && i < static_cast<int32_t>(sliderColumns.size()); ++i) {
            const CSliderColumn& c = sliderColumns[static_cast<size_t>(i)];
            appendImage(c.imageBase + 2, c.barX, c.barY, 1, nullptr, 1.0, false, false);
            appendImage(c.imageBase + 3, c.barX, c.barY, c.barClip, nullptr, 1.0, false, false);
            appendImage(c.imageBase + 4, c.capX, c.capY, 1, nullptr, 1.0, false, false);
        }
    } else {
        // Crosshair fills are left out while panning, and negative clip ids are skipped.
        if (isCrosshairShown && !isPanning)
            for (int32_t id : crosshairClipIds)
                if (id >= 0) appendFill(id, kSlotCrosshair);
        if (isDrawSegments) {
            if (!segments.empty()) {
                for (size_t i = 0; i < segments.size(); ++i) {
                    const CSurfaceSegment& s = *segments[i];
                    // While a drag has reordered segments, the hovered segment gets no wider
                    // brush.
                    const bool hovered = static_cast<int32_t>(i) == hoverSegment && !isDragSegmentReordered;
                    const double radius = (hovered ? brushSizeHoveredSegment : brushSizeSegment) * scale;
                    addPolylineItem({s.x0, s.y0, s.x1, s.y1}, CBrush::getRoundBrush(radius), s.color, 255, 1.0);
                }
            } else if (isSimpleXYParamMode && !layers.empty()) {
                CSurfaceLayerData* l = currentLayerData();
                if (l != nullptr && l->paramXY != nullptr && l->paramXY->getBridge() != nullptr) {
                    // The horizon sits at the vertical middle of the plot: with a.y 0, plotTop 10
                    // and plotHeight 100, y is 60.
                    const double y = a.y + plotTop + plotHeight / 2.0;
                    addPolylineItem({a.x + plotLeft, y, a.x + plotLeft + plotWidth, y},
                                    CBrush::getRoundBrush(brushSizeHorizonSegment * scale),
                                    colorTable != nullptr ? colorTable->getSlotColor(kSlotSegment) : nullptr, 255, 1.0);
                }
            }
        }
    }

    // Marks are appended in list order, so later marks draw over earlier ones.
    for (size_t i = 0; i < pointMarks.size(); ++i) {
        const CSurfacePointMark& m = *pointMarks[i];
        CSurfaceLayerData* l = layerAt(m.ref.layer);
        if (l == nullptr) continue;
        if (sweeping && m.ref == sweep.mainPoint) continue;
        if (l->isFreeformDrawing || l->isPointsHidden) continue;
        const bool highlighted = isPointHighlighted(m);
        if (bandHiding && !highlighted) continue;
        if (m.isAnchorLine) {
            while (anchorLineClipIds.size() <= i) anchorLineClipIds.push_back(addClipRect());
            const int32_t id = anchorLineClipIds[i];
            setClipRect(id, CRect{m.x, 0.0, 1.0, a.height});  // view pixels: the record adds the area's origin
            appendFill(id, kSlotCurrentLines);
        }
        // During a freeform stroke, every mark on an editable, active layer with visible points
        // counts as hovered.
        const bool hovered = std::find(hoverList.begin(), hoverList.end(), m.ref) != hoverList.end() ||
                             (isFreeformStroke && l->isEditable && !l->isInactive && !l->isPointsHidden);
        CString prefix = m.colorName;
        if (hovered) prefix.append(CString("_Hover"));
        int32_t index = m.imageBase;
        if (isSliderMode) {
            const bool selected = selection != nullptr && selection->contains(m.ref);
            if (selected) {
                index += 1;
            } else if (!isShadowHidden) {
                setPaintPrefix(CString("Shadow"));
                appendImage(m.imageBase + 5, m.pixelX, m.pixelY, 1, nullptr, 1.0, false, false);
            }
        } else if (m.imageBase < 10) {
            // These offsets apply only to imageBase below 10: imageBase 3 becomes 303 when
            // highlighted with band hiding enabled, and 403 for an end point otherwise.
            if (isBandHidingEnabled && highlighted)
                index += 300;
            else if (m.isEndPoint)
                index += 400;
        }
        setPaintPrefix(prefix);
        // The factors combine: an inactive, out-of-range mark outside slider mode draws at 0.25 ×
        // 0.5 = 0.125.
        double opacity = l->isInactive ? 0.25 : 1.0;
        if (!isSliderMode && !m.isInRange) opacity *= 0.5;
        CColor* color = nullptr;
        // The hue comes from the mark's horizontal position in the area. pixelX 150, a.x 50 and
        // width 400 give 0.25. The colour is kept in bandColors entry i, and the item holds a
        // pointer to it.
        if (isColorizedBandsOn && a.width > 0.0 && !m.isOff) {
            bandColors.setCount(static_cast<int32_t>(pointMarks.size()));
            double rgb[3];
            hueToRGB(rgb, (m.pixelX - a.x) / a.width);
            CBandColorEntry& entry = bandColors[static_cast<int32_t>(i)];
            deriveBandColor(entry, rgb, colorTable != nullptr ? colorTable->getSlotColor(kSlotBandModifier) : nullptr, true);
            color = &entry.color;
        }
        appendImage(index, m.pixelX, m.pixelY, 1, color, opacity, false, false);
    }

    // A marker at (0,0) is not drawn. While points are pressed, the marker shows only when adding
    // is armed.
    if (isSnapAddBand && (addMarkerX != 0.0 || addMarkerY != 0.0) && (!isPointsPressed || isAddArmed)) {
        setPaintPrefix(CString("CSPoint"));
        // With addMarkerX 0.5, plotWidth 201, plotLeft 10 and a.x 0, x is 110. With addMarkerY
        // 0.25, plotHeight 100, plotTop 10 and a.y 0, y is 85.
        const int32_t x = static_cast<int32_t>(roundHalfAway(a.x + addMarkerX * (plotWidth - 1.0) + plotLeft));
        const int32_t y = static_cast<int32_t>(roundHalfAway((1.0 - addMarkerY) * plotHeight + plotTop + a.y));
        CColor* color = nullptr;
        if (isColorizedBandsOn && a.width > 0.0) {
            double rgb[3];
            // addMarkerX is already a 0..1 fraction, so it is used as the hue directly.
            hueToRGB(rgb, addMarkerX);
            deriveBandColor(addMarkerColor, rgb, colorTable != nullptr ? colorTable->getSlotColor(kSlotBandModifier) : nullptr,
                            true);
            color = &addMarkerColor.color;
        }
        appendImage(0, x, y, 1, color, 0.5, false, false);
    }

    // Outlines are appended after all marks, so they draw on top of them.
    if (!isSliderMode) {
        setPaintPrefix(CString("CSSelectLine"));
        if (!bandHiding)
            for (const auto& mark : pointMarks) {
                const CSurfacePointMark& m = *mark;
                CSurfaceLayerData* l = layerAt(m.ref.layer);
                if (l == nullptr || l->isFreeformDrawing || (sweeping && m.ref == sweep.mainPoint)) continue;
                if (!isPointHighlighted(m)) continue;
                const bool current = m.ref == currentPoint;
                int32_t index = m.imageBase + 10;
                if (current) {
                    // The current point's outline: 20 for a point; an anchor's (40) moves up to 70.
                    if (m.imageBase < 10) index = m.imageBase + 20;
                    if (index >= 40 && index < 50) index += 30;
                }
                // A non-current imageBase 2 gives 12. That becomes 312 with band hiding enabled,
                // or 412 for an end point.
                if (index >= 10 && index < 30) {
                    if (isBandHidingEnabled)
                        index += 300;
                    else if (m.isEndPoint)
                        index += 400;
                }
                // The current point's outline is opaque and the other outlines are at half
                // opacity.
                appendImage(index, m.pixelX, m.pixelY, 1, nullptr, current ? 1.0 : 0.5, false, false);
            }
        if (isSelectionRectDrag && selectionRectClipId >= 0) {
            // The fill comes first so the edge images draw over it. All of them are clipped to the
            // selection rectangle.
            appendFill(selectionRectClipId, kSlotSelectBackground);
            // Each edge image goes where its own size aligns it: the bottom and right edges sit flush with
            // the rectangle only at the position computed for that image (entries 1 and 3 for image 50,
            // 0 and 2 for image 60).
            const auto& e = selectionRectEdges;
            appendImage(kImageSelectionEdgeH, e[1].first, e[1].second, selectionRectClipId, nullptr, 1.0, true, false);
            appendImage(kImageSelectionEdgeH, e[3].first, e[3].second, selectionRectClipId, nullptr, 1.0, true, false);
            appendImage(kImageSelectionEdgeV, e[0].first, e[0].second, selectionRectClipId, nullptr, 1.0, false, true);
            appendImage(kImageSelectionEdgeV, e[2].first, e[2].second, selectionRectClipId, nullptr, 1.0, false, true);
        }
    }
    return true;
}

// The prepared list is replayed in order with no state checks. Fills without a colour and
// polylines with fewer than two points are skipped.
void CControlSurfaceVisual::paint(CRenderTile* tile) {
    for (int32_t i = 0; i < renderItemCount; ++i) {
        CSurfaceRenderItem& item = *renderItems[static_cast<size_t>(i)];
        switch (item.kind) {
            case 0:
                drawImage(tile, item.image, item.x, item.y, item.clip, item.tileH, item.tileV);
                break;
            case 1:
                if (item.color != nullptr) fillClipRect(tile, item.clip, item.color, item.gradientIndex);
                break;
            default:
                if (item.effect.pointCount >= 2) applyEffect(tile, item.effect);
                break;
        }
    }
}

}  // namespace qel
