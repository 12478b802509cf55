// CTextView: clip records of the marks, the remove glyph's place, frame preparation and painting.
// See CTextView.h.
#include <algorithm>
#include <cmath>

#include "Core/CErrorTrace.h"
#include "UI/CPixelBlend.h"
#include "Other/CColor.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"
#include "UI/CDynList.h"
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

// --- Marks ---

void CTextView::updateMarkRects() {
    // Returns before touching the wrapper unless there are at least nine clip records, so the
    // fixed record indices used below stay inside the table; without a wrapper or an area nothing
    // is recorded.
    if (wrapper == nullptr || clipRects.size() < 9 || area == nullptr) return;
    // Brings the lines, paragraph positions and selection rectangles up to date before they are
    // copied into clip records.
    wrapper->update();
    const double width = area->totalRect.width;
    if (area->isScrollable) {
        // The view's own box without the scroll bars' strips, less its inner top and bottom borders; record 0
        // (the visible part) cuts it further. In window pixels: the box stays while the rows scroll, so its
        // edges are snapped where the frame's are; snapped from the scrolled origin, half a pixel of scroll
        // would move them a line down, into the bottom border.
        const double top = area->value(CViewArea::y) + area->value(CViewArea::innerTop);
        const double bottom = area->value(CViewArea::y) + area->value(CViewArea::height) -
                              area->value(CViewArea::scrollerHeight) - area->value(CViewArea::innerBottom);
        const double left = area->value(CViewArea::x);
        const double right = left + area->value(CViewArea::width) - area->value(CViewArea::scrollerWidth);
        setWindowClipRect(contentClipIndex, CRect{left, top, std::max(0.0, right - left), std::max(0.0, bottom - top)});
    } else {
        // Without scrolling, the content record covers the whole laid-out area from the view's own
        // origin.
        setClipRect(contentClipIndex, CRect{0.0, 0.0, width, area->totalRect.height});
    }
    int32_t hover = wrapper->hoverParagraph;
    // A hover index beyond the paragraph count is reset to -1 on the wrapper itself, so later
    // readers see no hover either.
    if (hover >= wrapper->getParagraphCount()) hover = wrapper->hoverParagraph = -1;
    const CTextParagraph* hovered = wrapper->getParagraph(hover);
    // The hover band is empty when the hovered paragraph is the selected one; paintLines fills the
    // hover band after the selection band, so otherwise it would paint over it.
    setClipRect(hoverClipIndex, hover != wrapper->selectedParagraph && hover >= 0
                                    ? CRect{0.0, hovered->y, width, hovered->height}
                                    : CRect{});
    // getParagraph returns the wrapper's empty paragraph for -1 or any index out of range, so with
    // no selection this reads that paragraph's y and height instead of a null pointer.
    const CTextParagraph* selected = wrapper->getParagraph(wrapper->selectedParagraph);
    setClipRect(selectedClipIndex, CRect{0.0, selected->y, width, selected->height});
    // The selection's first, middle and last parts go to the three selection records in that
    // order.
    const CRect rects[3] = {wrapper->selectionRectFirst, wrapper->selectionRectMiddle, wrapper->selectionRectLast};
    for (int32_t i = 0; i < 3; ++i) setClipRect(selectionClipIndex[i], rects[i]);
    // The caret stays empty when the cursor is hidden or when its line y is no longer a key of the
    // line map.
    CRect caret;
    if (wrapper->isCursorShown) {
        auto it = wrapper->lineMap.find(wrapper->cursor.lineY);
        // The caret is 2 units wide at the cursor's x and as tall as the line it sits on.
        if (it != wrapper->lineMap.end()) caret = CRect{wrapper->cursor.x, it->second->y, 2.0, it->second->height};
    }
    setClipRect(cursorClipIndex, caret);
    // This method only ever sets the flag: once any selection part or the caret has had both sides
    // of at least 1e-5, paintLines draws those records from then on.
    if (!hasSelectionMarks) {
        for (const CRect& r : {rects[0], rects[1], rects[2], caret})
            if (r.width >= 1e-5 && r.height >= 1e-5) hasSelectionMarks = true;
    }
}

// --- Frame preparation ---

CColor* CTextView::glyphLayerColor(const CTextParagraph* paragraph, int32_t paragraphIndex, const CTextGlyph& glyph,
                                   const CImageLayer* layer) {
    // Colour slots from 3 on follow the glyph's colour index (0 plain, 1 under [C1], 2 under
    // [C2]); without a colour table there is no text colour.
    CColor* textColour = colorTable != nullptr ? colorTable->getColor(3 + static_cast<int32_t>(glyph.colourIndex)) : nullptr;
    // In the selected paragraph, characters and images flagged to use the text colour take the
    // select-text colour.
    if (paragraphIndex == wrapper->selectedParagraph && (glyph.isCharacter || glyph.useTextColour))
        return selectTextColor != nullptr ? selectTextColor : textColour;  // no select-text colour: the text's own
    // An image with no colour name of its own follows the text.
    if (glyph.imageColourIndex < 0) return textColour;
    // An index past the paragraph's stored names gives an empty name.
    CString name = glyph.imageColourIndex < paragraph->imageColourNames.count()
                       ? paragraph->imageColourNames[glyph.imageColourIndex]
                       : CString();
    // A layer with a non-zero colour slot looks up the name with the slot in brackets: name "Name"
    // and slot 2 look up "Name[2]".
    if (layer->colorSlot != 0) {
        name.append(CString("["));
        name.append(CString(static_cast<int>(layer->colorSlot)));
        name.append(CString("]"));
    }
    CDynamicPalette* palette = colorTable != nullptr ? colorTable->palette : nullptr;
    // Without a palette the text colour is used.
    return palette != nullptr ? palette->findColor(name, 0.0) : textColour;
}

// --- Remove glyph ---

void CTextView::placeRemoveGlyph(bool prepare) {
    int32_t hovered = wrapper->hoverParagraph;
    if (hovered >= wrapper->getParagraphCount()) hovered = wrapper->hoverParagraph = -1;
    CImageLayer* layer = removeGlyph != nullptr ? removeGlyph->getFirstLayer() : nullptr;
    // A zero rectangle makes its width 0, which paintLines reads as "no glyph shown": nothing is
    // drawn and no text is hidden.
    if (layer == nullptr || hovered < 0 || area == nullptr) {
        for (int32_t& v : removeGlyphRect) v = 0;
        return;
    }
    const bool onSelected = hovered == wrapper->selectedParagraph;
    // The glyph is placed against the clipped pixel rectangle of the band record painted under the
    // paragraph; a record outside the table gives an empty rectangle.
    const size_t record = size_t(onSelected ? selectedClipIndex : hoverClipIndex);
    const CPixelRect reference = record < clipRects.size() ? clipRects[record]->clippedRect : CPixelRect{};
    const double s = windowScale();
    // The size in window pixels covers the layer's offset plus its size, scaled and truncated:
    // invScale 0.5, scale 2, offsetX 2 and width 20 give 22.
    const int32_t w = static_cast<int32_t>(std::trunc(layer->invScale * s * double(layer->offsetX + layer->width)));
    const int32_t h = static_cast<int32_t>(std::trunc(layer->invScale * s * double(layer->offsetY + layer->height)));
    const CTextParagraph* paragraph = wrapper->getParagraph(hovered);
    // Right-aligned 4 scaled pixels inside the band's right edge: band x 10, width 300, w 22 and
    // scale 1 give 284.
    removeGlyphRect[0] = static_cast<int32_t>(std::trunc(reference.x + reference.width - w - 4.0 * s));
    // Centred on the paragraph in window pixels: paragraph y 40.6, area y 100.4, height 24.8 and h
    // 16 give trunc(140.6) = 140, plus (24 - 16) / 2 = 4, so 144.
    removeGlyphRect[1] = pixelPosition(std::trunc(paragraph->y + roundHalfAwayReal(area->totalRect.y)) +
                                       (std::trunc(paragraph->height) - h) / 2.0);
    removeGlyphRect[2] = w;
    removeGlyphRect[3] = h;
    // With prepare false only the rectangle is recomputed; the render item is left as it is.
    if (prepare) {
        // Slot 2, the slot preparePaint reads for the select-text colour, on the selected
        // paragraph, else slot 3, the plain text colour.
        CColor* colour = colorTable != nullptr ? colorTable->getColor(onSelected ? 2 : 3) : nullptr;
        prepareImageLayer(removeGlyphItem, layer, colour, false, false, 1.0);
    }
}

// --- Sub-list arrow ---

void CTextView::prepareSubListArrow(CTextLineItems& items, const CTextLine& line, CColor* lineTextColour) {
    // The only caller comes here when subListArrow is set and area is non-null, since preparePaint
    // returns early without an area.
    const CImageLayer* layer = subListArrow;
    const double s = windowScale();
    const int32_t w = static_cast<int32_t>(std::trunc(layer->invScale * s * double(layer->offsetX + layer->width)));
    const int32_t h = static_cast<int32_t>(std::trunc(layer->invScale * s * double(layer->offsetY + layer->height)));
    const CRect& total = area->totalRect;
    // Flush with the area's right edge, rounded to a whole pixel.
    items.arrowX = static_cast<int32_t>(roundHalfAwayReal(total.x + total.width - w));
    // Centred in the line's height and moved by the line's baseline offset, as the line's glyphs
    // are, then rounded.
    items.arrowY = static_cast<int32_t>(
        roundHalfAwayReal((line.height - h) / 2.0 + line.y + roundHalfAwayReal(total.y) + line.baselineOffset));
    // A line without text of its own (an image item) and a view without a hover colour: the text colour,
    // so that the arrow is never prepared without one.
    CColor* colour = lineTextColour != nullptr ? lineTextColour : hoverColor;
    if (colour == nullptr && colorTable != nullptr) colour = colorTable->getColor(3);
    // The arrow says what the item does, so a disabled item shows it at full strength.
    prepareImageLayer(items.arrowItem, subListArrow, colour, false, false, 1.0);
}

// --- Frame preparation ---

bool CTextView::preparePaint() {
    // Every path returns true.
    if (wrapper == nullptr || area == nullptr) return true;
    // Both coordinates at 0 count as nothing pending.
    if (pendingPointerX != 0.0 || pendingPointerY != 0.0) {
        // A removal left the pointer over other content: hover what is there now.
        wrapper->onPointerMove(false, pendingPointerX - area->totalRect.x, pendingPointerY - area->totalRect.y);
        pendingPointerX = pendingPointerY = 0.0;
    }
    CViewColorTable* table = colorTable;
    if (table != nullptr) table->refresh();
    // The palette's default colour stands for "no colour set" in the loop below.
    CColor* fallback = table != nullptr && table->palette != nullptr ? &table->palette->defaultColor : nullptr;
    // Variants 0, 1 and 2 fill the hover, select and select-text colours in that order.
    CColor** slots[3] = {&hoverColor, &selectColor, &selectTextColor};
    for (int32_t i = 0; i < 3; ++i) {
        // A variant is used only when its name is set, and a colour equal to the palette's default
        // counts as unset; a hover name that resolves to the default leaves hoverColor null, so no
        // hover band is painted.
        CColor* colour = table != nullptr && i < table->variantNames.count() && !table->variantNames[i].isEmpty()
                             ? table->getColor(i)
                             : nullptr;
        *slots[i] = colour != fallback ? colour : nullptr;
    }

    // The wrapper is updated after the colours are read and before lines are read, so the line map
    // reflects any hover change made above.
    wrapper->update();
    const CRect& total = area->totalRect;
    const CRect& visible = area->clipRect;
    // The visible range is taken into area-relative y, the space of the line map's keys.
    const double visibleTop = visible.y - total.y;
    const double visibleBottom = visibleTop + visible.height;
    // Cache entries are reused from frame to frame: only the count is reset, and each entry is
    // cleared as it is taken.
    lineCacheCount = 0;
    // With no lines the remove glyph is still placed, which zeroes it when nothing is hovered.
    if (wrapper->lineMap.empty()) {
        placeRemoveGlyph(true);
        return true;
    }
    // Stepping back from upper_bound gives the last line starting at or above the visible top, the
    // one that straddles it: with keys 0, 20 and 40 and a top of 25, upper_bound finds 40 and the
    // loop starts at 20.
    auto it = wrapper->lineMap.upper_bound(visibleTop);
    if (it != wrapper->lineMap.begin()) --it;
    const double areaY = roundHalfAwayReal(total.y);
    CDynList* subLists = subListArrow != nullptr ? getDynListSource() : nullptr;
    // Stops at the first line starting at or below the visible bottom; keys are sorted.
    for (; it != wrapper->lineMap.end() && it->second->y < visibleBottom; ++it) {
        const CTextLine* line = it->second;
        // The cache only grows, one entry at a time.
        if (lineCacheCount >= static_cast<int32_t>(lineCache.size())) lineCache.emplace_back();
        CTextLineItems& items = lineCache[static_cast<size_t>(lineCacheCount++)];
        items.y = line->y;
        items.hasRule = false;
        items.glyphs.clear();
        items.hasSubListArrow = false;
        // The open edit box shows the paragraph's text as it is typed: the old text stays out from under it.
        if (!editBoxName.isEmpty() && line->paragraphIndex == editBoxParagraph) continue;
        const CTextParagraph* paragraph = wrapper->getParagraph(line->paragraphIndex);
        // The layers of a disabled paragraph are prepared at disabledParagraphOpacity.
        const double opacity = paragraph->isDisabled ? disabledParagraphOpacity : 1.0;
        items.hasSubListArrow = subLists != nullptr && subLists->getSubListId(dynListId, line->paragraphIndex) != -1;
        const bool isSelected = line->paragraphIndex == wrapper->selectedParagraph;
        CColor* lineTextColour = nullptr;  // the arrow takes the colour of the line's text
        // Glyph x runs in window coordinates: the area's x plus the line's aligned x.
        double x = total.x + line->x;
        bool taking = false;
        for (int32_t k = 0; k < line->glyphCount; ++k) {
            const CTextGlyph& glyph = line->glyphs[k];
            const double right = x + glyph.advance;
            // Glyphs ending left of the visible area are skipped until the first that reaches it,
            // or a rule glyph; after that every glyph is taken.
            if (!taking && (right >= visible.x || glyph.isRule)) taking = true;
            if (glyph.isRule) items.hasRule = true;
            // The line stops at the first taken glyph starting at or past the visible right edge.
            if (taking && x >= visible.x + visible.width) break;
            // Glyphs without an image still move the pen but get no item.
            if (taking && glyph.image != nullptr) {
                CTextGlyphItems& glyphItems = items.glyphs.emplace_back();
                glyphItems.x = x;
                glyphItems.right = right;
                // Positions snap to 1/128 pixel, then to whole pixels; y adds the line's y, the
                // rounded area top, the baseline offset and the glyph's own offset.
                glyphItems.pixelX = pixelPosition(x);
                glyphItems.pixelY = pixelPosition(line->y + areaY + line->baselineOffset + glyph.offsetY);
                // At most kMaxLayers layers of a glyph are prepared.
                glyphItems.layerCount = std::min(glyph.image->layerCount, kMaxLayers);
                // These layers carry the line's text colour: selected text, or plain-coloured text
                // without an image colour name.
                const bool isTextColour = (isSelected && (glyph.isCharacter || glyph.useTextColour)) ||
                                          (glyph.imageColourIndex < 0 && glyph.colourIndex == 0);
                for (int32_t l = 0; l < glyphItems.layerCount; ++l) {
                    CImageLayer* layer = glyph.image->layers[l];
                    CColor* colour = glyphLayerColor(paragraph, line->paragraphIndex, glyph, layer);
                    // The last such layer's colour wins and is handed to the sub-list arrow.
                    if (isTextColour) lineTextColour = colour;
                    prepareImageLayer(glyphItems.layers[l], layer, colour, glyph.isCharacter != 0, false, opacity);
                }
            }
            // Justified lines add the line's justifyGap after each space.
            x = right + (glyph.isSpace ? line->justifyGap : 0.0);
        }
        // The arrow is prepared after the glyphs so that the line's text colour is known.
        if (items.hasSubListArrow) prepareSubListArrow(items, *line, lineTextColour);
    }
    placeRemoveGlyph(true);
    return true;
}

// --- Painting (render workers: reads only) ---

void CTextView::paint(CRenderTile* tile) {
    // Nothing is painted when the paint record's index lies outside the clip table.
    if (wrapper == nullptr || area == nullptr || size_t(paintClipIndex) >= clipRects.size()) return;
    CPixelRect paintRect;
    // Views whose paint record does not meet the tile draw nothing.
    if (!intersectClipWithTile(*clipRects[size_t(paintClipIndex)], *tile, paintRect)) return;
    // Everything below draws within the paint record: the tile's rectangle is narrowed for this view only.
    const CPixelRect tileRect = tile->paintRect;
    tile->paintRect = paintRect;
    paintLines(tile);
    // Restored so that later views painting into the same tile get its full rectangle.
    tile->paintRect = tileRect;
}

void CTextView::paintLines(CRenderTile* tile) {
    bool disabled = false;
    // The view counts as disabled when it or any ancestor is disabled.
    for (CViewBasePlacement* v = this; v != nullptr; v = v->parentView) disabled = disabled || v->isDisabled;
    // The selection band needs both the hover and the select colours and an enabled view; the
    // hover band needs only its colour.
    if (wrapper->selectedParagraph >= 0 && hoverColor != nullptr && selectColor != nullptr && !disabled)
        fillClipRect(tile, selectedClipIndex, selectColor, 255);
    if (hoverColor != nullptr) fillClipRect(tile, hoverClipIndex, hoverColor, 255);

    // The tile's rows in area-relative coordinates, the space of the cached line y values.
    const double top = tile->tileRect.y - area->totalRect.y;
    const double bottom = top + tile->tileRect.height;
    const int32_t tileRight = tile->tileRect.x + tile->tileRect.width;
    const bool glyphShown = removeGlyphRect[2] > 0;
    const double glyphLeft = removeGlyphRect[0] - 16.0 * windowScale();
    for (int32_t i = 0; i < lineCacheCount; ++i) {
        const CTextLineItems& items = lineCache[size_t(i)];
        // A line is skipped when the next one starts at or above the tile's top, since it then
        // lies wholly above the tile.
        if (i + 1 < lineCacheCount && lineCache[size_t(i + 1)].y <= top) continue;
        // Cached lines are in y order, so the first line below the tile ends the loop.
        if (items.y >= bottom) break;
        for (const CTextGlyphItems& glyph : items.glyphs) {
            // Glyphs wholly left of the tile are skipped unless the line has a rule.
            if (glyph.right < tile->tileRect.x && !items.hasRule) continue;
            // Glyphs are in x order, so the first one past the tile's right edge ends the line.
            if (glyph.x >= tileRight) break;
            // Text does not run under the remove glyph.
            if (glyphShown && glyph.pixelY > removeGlyphRect[1] && glyph.pixelY < removeGlyphRect[1] + removeGlyphRect[3] &&
                glyph.pixelX > glyphLeft)
                continue;
            // Drawn relative to the tile's origin and clipped to the narrowed paint rectangle.
            for (int32_t l = 0; l < glyph.layerCount; ++l)
                if (glyph.layers[l] != nullptr)
                    tile->target->drawRenderItem(*glyph.layers[l], glyph.pixelX - tile->originX, glyph.pixelY - tile->originY,
                                                 tile->paintRect);
        }
        if (items.hasSubListArrow && items.arrowItem != nullptr)
            tile->target->drawRenderItem(*items.arrowItem, items.arrowX - tile->originX, items.arrowY - tile->originY,
                                         tile->paintRect);
    }
    // The selection parts and the caret are drawn over the text.
    if (hasSelectionMarks) {
        for (int32_t index : selectionClipIndex) drawDebugArea(tile, index);
        drawDebugArea(tile, cursorClipIndex);
    }
    // The remove glyph is drawn last, over everything else.
    if (glyphShown && removeGlyphItem != nullptr)
        tile->target->drawRenderItem(*removeGlyphItem, removeGlyphRect[0] - tile->originX,
                                     removeGlyphRect[1] - tile->originY, tile->paintRect);
}

}  // namespace qel
