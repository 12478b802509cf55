// CView: image set and range, image sizes and positions, render items, drawing images, lines and curve
// passes, and the paint pass with its opacity layer and state cross-fade.
#include <algorithm>
#include <cmath>

#include "Other/CColor.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"
#include "Other/CImageSet.h"
#include "Other/CImageSetObject.h"
#include "UI/CBitmapEffect.h"
#include "UI/CLinearBitmap.h"
#include "UI/CPixelBlend.h"
#include "UI/CRenderTile.h"
#include "UI/CView.h"
#include "UI/CWindowSharedData.h"

namespace qel {

namespace {

// trunc(layer scale x total scale x (offset + size)): one extent of a layer.
int32_t layerExtent(const CImageLayer* layer, double scale, int32_t offset, int32_t size) {
    return int32_t(std::trunc(layer->invScale * scale * double(offset + size)));
}

}  // namespace

// --- Image set ---

CErrorTrace* CView::attrImageSet(CAttrValue*) {
    CImageSetObject* object = nullptr;
    if (CErrorTrace* error = findObjectByAttr(object, CString("image-set"), true))
        return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    imageSet = object->imageSet;
    invalidate();
    return nullptr;
}

CErrorTrace* CView::attrImageSetRange(CAttrValue*) {
    if (CErrorTrace* error = updateCompactSize()) return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    invalidate();
    return nullptr;
}

// The slot of an image: offset by the range of the current look (or the "image-set-range" attribute) when
// asked; -1 when nothing is found.
int32_t CView::imageIndex(int32_t index, bool useRange) {
    if (imageSet == nullptr) return -1;
    if (useRange) {
        const CString& range = stateTable != nullptr && !stateTable->fromLook.imageSetRange.isEmpty()
                                   ? stateTable->fromLook.imageSetRange
                                   : getAttrString("image-set-range");
        index += imageSet->findRange(range);
    }
    CImage* image = imageSet->getImage(index);
    return image != nullptr && image->getFirstLayer() != nullptr ? index : -1;
}

CImageLayer* CView::getImageSize(int32_t index, bool useRange, double& width, double& height, bool scaled) {
    const int32_t slot = imageIndex(index, useRange);
    if (slot < 0) {
        width = height = 0.0;
        return nullptr;
    }
    CImageLayer* layer = imageSet->getImage(slot)->getFirstLayer();
    const double f = scaled ? area->scaleRecord->total : 1.0;
    width = layerExtent(layer, f, layer->offsetX, layer->width);
    height = layerExtent(layer, f, layer->offsetY, layer->height);
    return layer;
}

void CView::getAlignedImageCoords(int32_t index, bool useRange, int32_t alignH, int32_t alignV, int32_t record,
                                  int32_t& x, int32_t& y) {
    if (record == 0) {
        const CString name = getFullName().narrowed();
        if (name.isEmpty()) writeLogLine("getAlignedImageCoords CLIP 0", true);
        else writeLogLinef("getAlignedImageCoords CLIP 0 // %s", name.narrowText());
    }
    const int32_t slot = imageIndex(index, useRange);
    if (slot < 0 || record < 0 || size_t(record) >= clipRects.size()) return;
    CImageLayer* layer = imageSet->getImage(slot)->getFirstLayer();
    const double s = area->scaleRecord->total;
    const int32_t w = layerExtent(layer, s, layer->offsetX, layer->width);
    const int32_t h = layerExtent(layer, s, layer->offsetY, layer->height);
    const CPixelRect& r = clipRects[size_t(record)]->requestedRect;
    x = alignH == 1 ? r.x + r.width - w : (alignH == 0 ? r.x + int32_t(std::round((r.width - w) * 0.5)) : r.x);
    y = alignV == 1 ? r.y + r.height - h : (alignV == 0 ? r.y + int32_t(std::round((r.height - h) * 0.5)) : r.y);
}

void CView::getImageLayerColor(int32_t index, bool useRange, CColor*& color, int32_t& gradientIndex) {
    const int32_t slot = imageIndex(index, useRange);
    if (slot < 0 || colorTable == nullptr) {
        color = nullptr;
        gradientIndex = 0;
        return;
    }
    CImageLayer* layer = imageSet->getImage(slot)->getFirstLayer();
    color = colorTable->getColor(layer->colorSlot);
    gradientIndex = layer->shadeIndex;
}

// --- Render items ---

void CView::prepareImage(CPreparedImage& prepared, int32_t index, bool useRange, bool ignoreColorOpacity,
                         CColor* overrideColor, double opacity) {
    const int32_t slot = imageIndex(index, useRange);
    if (slot < 0) {
        prepared.count = 0;
        return;
    }
    CImage* image = imageSet->getImage(slot);
    const int32_t n = image->layerCount;
    if (prepared.items.size() < size_t(n)) prepared.items.resize(size_t(n), nullptr);
    prepared.count = n;
    if (n == 0) return;
    CColor* disabled = nullptr;
    if (isShownDisabled && colorTable != nullptr) {
        colorTable->refresh();
        disabled = colorTable->disabledColor;
    }
    for (int32_t i = 0; i < n; ++i) {
        CImageLayer* layer = image->layers[i];
        CColor* color = nullptr;
        if (i == 0 && overrideColor != nullptr) color = overrideColor;
        else if (disabled != nullptr) color = disabled;
        else if (colorTable != nullptr) color = colorTable->getSlotColor(layer->colorSlot);
        prepareImageLayer(prepared.items[size_t(i)], layer, color, false, ignoreColorOpacity, opacity);
    }
    CImageLayer* first = image->getFirstLayer();
    const double s = area->scaleRecord->total;
    // The scaled copy of a layer keeps at least one pixel, and so does its step when it is repeated: a thin
    // edge drawn below scale 1 would otherwise truncate to no step and vanish.
    prepared.width = std::max(layerExtent(first, s, first->offsetX, first->width), first->width > 0 ? 1 : 0);
    prepared.height = std::max(layerExtent(first, s, first->offsetY, first->height), first->height > 0 ? 1 : 0);
}

void CView::prepareImageLayer(CRenderItem*& item, CImageLayer* layer, CColor* color, bool isText,
                              bool ignoreColorOpacity, double opacity) {
    item = windowSharedData->renderItems.take();
    if (isShownDisabled && colorTable != nullptr) {
        colorTable->refresh();
        color = isText ? colorTable->disabledTextColor : colorTable->disabledColor;
    }
    windowSharedData->prepareRenderItem(item, layer, color, ignoreColorOpacity, opacity * effectiveDrawOpacity,
                                        area->scaleRecord->total);
}

// --- Drawing ---

namespace {

// Grid positions from `p` in steps of `step` that cover low..high; one position when not repeating.
template <typename F>
void forEachGridPosition(int32_t p, int32_t step, int32_t low, int32_t high, bool repeat, F f) {
    if (!repeat) {
        f(p);
        return;
    }
    for (int32_t v = firstRepeatPosition(p, step, low); v < high; v += step) f(v);
}

}  // namespace

int32_t firstRepeatPosition(int32_t p, int32_t step, int32_t low) {
    int32_t start = p;
    if (p < low) start = p + (low - p) - ((low - p) % step);
    while (start > low) start -= step;
    return start;
}

void CView::drawImage(CRenderTile* tile, const CPreparedImage& prepared, int32_t px, int32_t py, int32_t record,
                      bool repeatH, bool repeatV) {
    if (prepared.count == 0) return;
    CPixelRect clip;
    if (record == 1) clip = tile->paintRect;
    else if (record < 0 || size_t(record) >= clipRects.size() || !intersectClipWithTile(*clipRects[size_t(record)], *tile, clip))
        return;
    if ((repeatH || repeatV) && (prepared.width == 0 || prepared.height == 0)) return;
    forEachGridPosition(py, prepared.height, tile->originY, tile->originY + tile->tileHeight, repeatV, [&](int32_t y) {
        forEachGridPosition(px, prepared.width, tile->originX, tile->originX + tile->tileWidth, repeatH, [&](int32_t x) {
            for (int32_t i = 0; i < prepared.count; ++i)
                tile->target->drawRenderItem(*prepared.items[size_t(i)], x - tile->originX, y - tile->originY, clip);
        });
    });
}

void CView::drawStraightLine(CRenderTile* tile, int32_t ax, int32_t ay, int32_t bx, int32_t by, const CColor* color,
                             int32_t gradientIndex, double weight) {
    const int32_t alpha = toAlpha15(weight * (color != nullptr ? color->opacity : 1.0));
    if (alpha < 129) return;
    const uint8_t* entry = (color != nullptr && gradientIndex >= 0 && gradientIndex <= 255) ? color->entry(gradientIndex)
                                                                                          : nullptr;
    const uint8_t r = entry ? entry[0] : 255, g = entry ? entry[1] : 255, b = entry ? entry[2] : 255;
    const CPixelRect& paint = tile->paintRect;
    if (ax == bx) {
        const int32_t x = ax - tile->originX;
        if (x < paint.x || x >= paint.x + paint.width) return;
        const int32_t y1 = std::max(std::min(ay, by) - tile->originY, paint.y);
        const int32_t y2 = std::min(std::max(ay, by) - tile->originY, paint.y + paint.height - 1);
        if (y1 <= y2) tile->target->drawVLine(x, y1, y2, r, g, b, alpha);
        return;
    }
    const int32_t y = ay - tile->originY;
    if (y < paint.y || y >= paint.y + paint.height) return;
    const int32_t x1 = std::max(std::min(ax, bx) - tile->originX, paint.x);
    const int32_t x2 = std::min(std::max(ax, bx) - tile->originX, paint.x + paint.width - 1);
    if (x1 <= x2) tile->target->drawHLine(x1, x2, y, r, g, b, alpha);
}

void CView::selectEffect(CBitmapEffect& effect, bool brushless, bool perColumn, bool fill, bool alphaGradient,
                         double endFactor, double kneeFactor, double kneePosition) {
    if (effect.pointCount <= 1) {
        effect.routine = &CLinearBitmap::drawCurveNone;
        return;
    }
    effect.opacity *= effectiveDrawOpacity;
    if (!brushless) {
        if (effect.brush == nullptr) effect.routine = &CLinearBitmap::drawCurveNone;
        else effect.routine = perColumn ? &CLinearBitmap::drawBrushCurveColumns : &CLinearBitmap::drawBrushCurve;
        return;
    }
    if (!perColumn) {
        effect.routine = &CLinearBitmap::drawPolyline;
        return;
    }
    if (!fill) {
        effect.routine = &CLinearBitmap::drawColumnCurve;
        return;
    }
    effect.routine = &CLinearBitmap::drawFilledCurve;
    effect.gradientHeight = area->totalRect.height;
    effect.gradientTop = area->totalRect.y;
    effect.endFactor = endFactor;
    effect.kneeFactor = kneeFactor;
    effect.kneePosition = kneePosition;
    effect.alphaGradient = alphaGradient;
}

void CView::applyEffect(CRenderTile* tile, CBitmapEffect& effect) {
    tile->target->runCurvePass(effect, -tile->originX, -tile->originY, tile->paintRect);
}

// --- Frame preparation and the paint pass ---

void CView::prepareRender() {
    isShownDisabled = false;
    for (CView* v = this; v != nullptr; v = v->parentView) isShownDisabled = isShownDisabled || v->isDisabled;
    if (colorTable != nullptr) {
        if (!isColorTableShared) {
            // Both looks' states exist before workers paint, so a pass never has to add one.
            if (stateTable != nullptr) {
                colorTable->addState(stateTable->toLook.colorState);
                colorTable->selectState(stateTable->fromLook.colorState);
            } else {
                colorTable->selectState(CString());
            }
        }
        colorTable->refresh();
    }
    isInCurrentFrame = preparePaint();
}

void CView::paintPass(CRenderTile* tile, const CString& colorState) {
    tile->colorState = (colorTable != nullptr && !isColorTableShared) ? colorTable->findState(colorState) : -1;
    paint(tile);
    tile->colorState = -1;
}

void CView::paintView(CRenderTile* tile) {
    CLinearBitmap* const t = tile->target;
    const double op = effectiveOpacity;
    const CPixelRect rect = tile->paintRect;
    CLinearBitmap* b = t;
    if (op < 0.99) {
        tile->opacityLayer.copyRect(*t, rect);
        b = &tile->opacityLayer;
    }
    tile->target = b;
    const CViewStateTable* s = stateTable;
    if (s == nullptr || !s->isLookMorphRunning) {
        paintPass(tile, s != nullptr ? s->fromLook.colorState : CString());
    } else {
        const double m = s->lookMorphPosition;
        tile->morphFromLayer.copyRect(*b, rect);
        tile->target = &tile->morphFromLayer;
        if (1.0 - m > 0.01) {
            paintPass(tile, s->fromLook.colorState);
            b->blendRect(tile->morphFromLayer, rect, 1.0 - m);
        }
        tile->morphToLayer.copyRect(*b, rect);
        tile->target = &tile->morphToLayer;
        if (m > 0.01) {
            paintPass(tile, s->toLook.colorState);
            b->blendRect(tile->morphToLayer, rect, m);
        }
    }
    tile->target = t;
    if (isDebugArea) drawDebugArea(tile, 1);
    if (op < 0.99) t->blendRect(tile->opacityLayer, rect, op);
}

}  // namespace qel
