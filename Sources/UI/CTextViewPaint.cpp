// CTextView: geometry delivery, compact size, clip records of the marks, frame preparation and painting.
// See CTextView.h.
#include <cmath>

#include "Core/CErrorTrace.h"
#include "UI/CPixelBlend.h"
#include "Other/CColor.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"
#include "UI/CDynamicPalette.h"
#include "UI/CLayoutExprEngine.h"
#include "UI/CLinearBitmap.h"
#include "UI/CRenderTile.h"
#include "UI/CTextView.h"
#include "UI/CViewArea.h"
#include "UI/CViewClipRect.h"
#include "UI/CViewColorTable.h"

namespace qel {

namespace {

// 1/128-pixel steps first, then whole pixels.
int32_t pixelPosition(double p) { return static_cast<int32_t>(roundHalfAwayReal(roundHalfAwayReal(p * 128.0) / 128.0)); }

}  // namespace

// --- Geometry ---

CErrorTrace* CTextView::handleViewAreaUpdate(const CRect& total, const CRect& clip) {
    if (CErrorTrace* error = CView::handleViewAreaUpdate(total, clip))
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    if (area != nullptr) {
        const double left = area->value(CViewArea::innerLeft), right = area->value(CViewArea::innerRight);
        const double top = area->value(CViewArea::innerTop), bottom = area->value(CViewArea::innerBottom);
        if (!textNearlyEqual(left, wrapper->insetLeft) || !textNearlyEqual(right, wrapper->insetRight) ||
            !textNearlyEqual(top, wrapper->insetTop) || !textNearlyEqual(bottom, wrapper->insetBottom)) {
            wrapper->insetLeft = left;
            wrapper->insetRight = right;
            wrapper->insetTop = top;
            wrapper->insetBottom = bottom;
            wrapper->invalidateMetrics();
        }
    }
    if (maxTextHeight > 1.0) {
        double width = 0.0, height = 0.0;
        wrapper->getTextSize(width, height);
        if (!textNearlyEqual(height, lastTextHeight)) {
            lastTextHeight = height;
            const double h = height / windowScale();
            if (CErrorTrace* error = setAttrDouble(CString("height"), h < maxTextHeight + 8.0 ? h + 0.3 : maxTextHeight, true))
                return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
            queueCompactSize();
        }
    }
    if (!textNearlyEqual(total.width, wrapper->areaWidth)) {
        wrapper->setWidth(total.width);
        queueCompactSize();
    }
    if (!textNearlyEqual(total.height, wrapper->availableHeight)) {
        wrapper->setAvailableHeight(total.height);
        queueCompactSize();
    }
    updateMarkRects();
    return nullptr;
}

CErrorTrace* CTextView::updateCompactSize() {
    if (wrapper == nullptr || area == nullptr) return nullptr;
    double width = 0.0, height = 0.0;
    wrapper->getTextSize(width, height);
    const double s = windowScale();
    if (!isTextWrapped) area->setCompactWidth((width + (wrapper->isReadOnly ? 0.0 : 2.0)) / s);
    area->setCompactHeight(std::ceil(height) / s);
    wrapper->refreshCursor();
    return nullptr;
}

// --- Marks ---

void CTextView::updateMarkRects() {
    if (wrapper == nullptr || clipRects.size() < 8 || area == nullptr) return;
    wrapper->update();
    const double width = area->totalRect.width;
    int32_t hover = wrapper->hoverParagraph;
    if (hover >= wrapper->getParagraphCount()) hover = wrapper->hoverParagraph = -1;
    const CTextParagraph* hovered = wrapper->getParagraph(hover);
    setClipRect(hoverClipIndex, hover != wrapper->selectedParagraph && hover >= 0
                                    ? CRect{0.0, hovered->y, width, hovered->height}
                                    : CRect{});
    const CTextParagraph* selected = wrapper->getParagraph(wrapper->selectedParagraph);
    setClipRect(selectedClipIndex, CRect{0.0, selected->y, width, selected->height});
    const CRect rects[3] = {wrapper->selectionRectFirst, wrapper->selectionRectMiddle, wrapper->selectionRectLast};
    for (int32_t i = 0; i < 3; ++i) setClipRect(selectionClipIndex[i], rects[i]);
    CRect caret;
    if (wrapper->isCursorShown) {
        auto it = wrapper->lineMap.find(wrapper->cursor.lineY);
        if (it != wrapper->lineMap.end()) caret = CRect{wrapper->cursor.x, it->second->y, 2.0, it->second->height};
    }
    setClipRect(cursorClipIndex, caret);
    if (!hasSelectionMarks) {
        for (const CRect& r : {rects[0], rects[1], rects[2], caret})
            if (r.width >= 1e-5 && r.height >= 1e-5) hasSelectionMarks = true;
    }
}

// --- Frame preparation ---

CColor* CTextView::glyphLayerColor(const CTextParagraph* paragraph, int32_t paragraphIndex, const CTextGlyph& glyph,
                                   const CImageLayer* layer) {
    CColor* textColour = colorTable != nullptr ? colorTable->getColor(3 + static_cast<int32_t>(glyph.colourIndex)) : nullptr;
    if (paragraphIndex == wrapper->selectedParagraph && (glyph.isCharacter || glyph.useTextColour))
        return selectTextColor != nullptr ? selectTextColor : textColour;  // no select-text colour: the text's own
    if (glyph.imageColourIndex < 0) return textColour;
    CString name = glyph.imageColourIndex < paragraph->imageColourNames.count()
                       ? paragraph->imageColourNames[glyph.imageColourIndex]
                       : CString();
    if (layer->colorSlot != 0) {
        name.append(CString("["));
        name.append(CString(static_cast<int>(layer->colorSlot)));
        name.append(CString("]"));
    }
    CDynamicPalette* palette = colorTable != nullptr ? colorTable->palette : nullptr;
    return palette != nullptr ? palette->findColor(name, 0.0) : textColour;
}

bool CTextView::preparePaint() {
    if (wrapper == nullptr || area == nullptr) return true;
    CViewColorTable* table = colorTable;
    if (table != nullptr) table->refresh();
    CColor* fallback = table != nullptr && table->palette != nullptr ? &table->palette->defaultColor : nullptr;
    CColor** slots[3] = {&hoverColor, &selectColor, &selectTextColor};
    for (int32_t i = 0; i < 3; ++i) {
        CColor* colour = table != nullptr && i < table->variantNames.count() && !table->variantNames[i].isEmpty()
                             ? table->getColor(i)
                             : nullptr;
        *slots[i] = colour != fallback ? colour : nullptr;
    }

    wrapper->update();
    const CRect& total = area->totalRect;
    const CRect& visible = area->clipRect;
    const double visibleTop = visible.y - total.y;
    const double visibleBottom = visibleTop + visible.height;
    lineCacheCount = 0;
    if (wrapper->lineMap.empty()) return true;
    auto it = wrapper->lineMap.upper_bound(visibleTop);
    if (it != wrapper->lineMap.begin()) --it;
    const double areaY = roundHalfAwayReal(total.y);
    for (; it != wrapper->lineMap.end() && it->second->y < visibleBottom; ++it) {
        const CTextLine* line = it->second;
        if (lineCacheCount >= static_cast<int32_t>(lineCache.size())) lineCache.emplace_back();
        CTextLineItems& items = lineCache[static_cast<size_t>(lineCacheCount++)];
        items.y = line->y;
        items.hasRule = false;
        items.glyphs.clear();
        const CTextParagraph* paragraph = wrapper->getParagraph(line->paragraphIndex);
        const double opacity = paragraph->isDisabled ? disabledParagraphOpacity : 1.0;
        double x = total.x + line->x;
        bool taking = false;
        for (int32_t k = 0; k < line->glyphCount; ++k) {
            const CTextGlyph& glyph = line->glyphs[k];
            const double right = x + glyph.advance;
            if (!taking && (right >= visible.x || glyph.isRule)) taking = true;
            if (glyph.isRule) items.hasRule = true;
            if (taking && x >= visible.x + visible.width) break;
            if (taking && glyph.image != nullptr) {
                CTextGlyphItems& glyphItems = items.glyphs.emplace_back();
                glyphItems.x = x;
                glyphItems.right = right;
                glyphItems.pixelX = pixelPosition(x);
                glyphItems.pixelY = pixelPosition(line->y + areaY + line->baselineOffset + glyph.offsetY);
                glyphItems.layerCount = std::min(glyph.image->layerCount, kMaxLayers);
                for (int32_t l = 0; l < glyphItems.layerCount; ++l) {
                    CImageLayer* layer = glyph.image->layers[l];
                    prepareImageLayer(glyphItems.layers[l], layer, glyphLayerColor(paragraph, line->paragraphIndex, glyph, layer),
                                      glyph.isCharacter != 0, false, opacity);
                }
            }
            x = right + (glyph.isSpace ? line->justifyGap : 0.0);
        }
    }
    return true;
}

// --- Painting (render workers: reads only) ---

void CTextView::paint(CRenderTile* tile) {
    if (wrapper == nullptr || area == nullptr || size_t(paintClipIndex) >= clipRects.size()) return;
    CPixelRect paintRect;
    if (!intersectClipWithTile(*clipRects[size_t(paintClipIndex)], *tile, paintRect)) return;
    bool disabled = false;
    for (CViewBasePlacement* v = this; v != nullptr; v = v->parentView) disabled = disabled || v->isDisabled;
    if (wrapper->selectedParagraph >= 0 && hoverColor != nullptr && selectColor != nullptr && !disabled)
        fillClipRect(tile, selectedClipIndex, selectColor, 255);
    if (hoverColor != nullptr) fillClipRect(tile, hoverClipIndex, hoverColor, 255);

    const double top = tile->tileRect.y - area->totalRect.y;
    const double bottom = top + tile->tileRect.height;
    const int32_t tileRight = tile->tileRect.x + tile->tileRect.width;
    for (int32_t i = 0; i < lineCacheCount; ++i) {
        const CTextLineItems& items = lineCache[size_t(i)];
        if (i + 1 < lineCacheCount && lineCache[size_t(i + 1)].y <= top) continue;
        if (items.y >= bottom) break;
        for (const CTextGlyphItems& glyph : items.glyphs) {
            if (glyph.right < tile->tileRect.x && !items.hasRule) continue;
            if (glyph.x >= tileRight) break;
            for (int32_t l = 0; l < glyph.layerCount; ++l)
                if (glyph.layers[l] != nullptr)
                    tile->target->drawRenderItem(*glyph.layers[l], glyph.pixelX - tile->originX, glyph.pixelY - tile->originY,
                                                 tile->paintRect);
        }
    }
    if (hasSelectionMarks) {
        for (int32_t index : selectionClipIndex) drawDebugArea(tile, index);
        drawDebugArea(tile, cursorClipIndex);
    }
}

}  // namespace qel
