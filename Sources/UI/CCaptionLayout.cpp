// CCaptionLayout: measuring, placing and drawing one caption line. See CCaptionLayout.h.
#include "UI/CCaptionLayout.h"

#include <cmath>

#include "Core/CErrorTrace.h"
#include "UI/CPixelBlend.h"
#include "Other/CFont.h"
#include "Other/CFontObject.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"
#include "Other/CImageSetObject.h"
#include "UI/CDynamicPalette.h"
#include "UI/CLinearBitmap.h"
#include "UI/CRenderTile.h"
#include "UI/CView.h"
#include "UI/CViewColorTable.h"

namespace qel {

namespace {

double round128(double x) { return roundHalfAwayReal(x * 128.0) / 128.0; }

bool startsAt(const CString& text, int32_t at, const char* word) {
    for (int32_t i = 0; word[i] != '\0'; ++i)
        if (at + i >= text.length || text.unitAt(at + i) != static_cast<unsigned char>(word[i])) return false;
    return true;
}

}  // namespace

const CFont* CCaptionLayout::regularFont() const {
    return font != nullptr ? font->getFont(CFontObject::kRegular) : nullptr;
}

void CCaptionLayout::nextGlyph(const CFont* regular, int32_t& position, CImageLayer*& layer,
                               CString& colourName) const {
    layer = nullptr;
    colourName = CString();
    const char32_t c = text.unitAt(position);
    if (c != U'[') {
        // The glyph of the code, or the stand-in when the slot is missing, empty or beyond the font.
        const CImage* image = regular != nullptr ? regular->getImage(static_cast<int32_t>(c)) : nullptr;
        if ((image == nullptr || image->getFirstLayer() == nullptr) && regular != nullptr &&
            regular->imageCount > CFont::kFallbackGlyph)
            image = regular->getImage(CFont::kFallbackGlyph);
        if (image != nullptr) layer = image->getFirstLayer();
        return;
    }
    if (startsAt(text, position + 1, "IMG=")) {
        const int32_t hash = text.find(CString("#"), position + 5);
        const int32_t close = hash >= 0 ? text.find(CString("]"), hash + 1) : -1;
        int32_t colon = hash >= 0 ? text.find(CString(":"), hash + 1) : -1;
        if (colon > close) colon = -1;  // a colon after the tag belongs to the text
        if (hash >= 0 && close >= 0) {
            const CString path(text, position + 5, hash - position - 5);
            const CString range(text, hash + 1, (colon >= 0 ? colon : close) - hash - 1);
            colourName = colon >= 0 ? CString(text, colon + 1, close - colon - 1) : CString("Text");
            if (CImage* image = CImageSetObject::findImage(path, range, true)) layer = image->getFirstLayer();
            position = close;
            return;
        }
    }
    const CString narrowText = text.narrowed();
    writeLogLinef("Errors in caption: %s", narrowText.narrowText());
    const int32_t close = text.find(CString("]"), position + 1);
    position = close >= 0 ? close : text.length - 1;
}

void CCaptionLayout::measure(double& width, double& height, bool fine) {
    width = height = 0.0;
    const CFont* regular = regularFont();
    if (regular == nullptr || text.length == 0) return;
    const double s = windowScale;
    height = (regular->ascent + regular->descent) * s;
    for (int32_t p = 0; p < text.length; ++p) {
        CImageLayer* layer = nullptr;
        CString colourName;
        nextGlyph(regular, p, layer, colourName);
        if (layer == nullptr) continue;
        if (colourName.isEmpty()) {
            const double advance = layer->advance * s * layer->invScale;
            if (p == text.length - 1) width += fine ? roundHalfAwayReal(advance * 1000.0) / 1000.0 : roundHalfAwayReal(advance);
            else width += std::floor(advance);
        } else {
            width += roundHalfAwayReal((layer->offsetX + layer->width) * s * layer->invScale);
            const double imageHeight = (layer->offsetY + layer->height) * s * layer->invScale;
            if (imageHeight > height) height = imageHeight;
        }
    }
}

bool CCaptionLayout::layout() {
    placementCount = 0;
    if (font == nullptr) return false;
    if (text.length == 0 || ownerView == nullptr) return true;
    if (shadowColourSlot >= 0 && ownerView->colorTable != nullptr) {
        CColor* shadow = ownerView->colorTable->getColor(shadowColourSlot);
        const double outline[4][2] = {{-1, 0}, {0, -1}, {1, 0}, {0, 1}};
        for (const auto& offset : outline) placeRun(offset[0], offset[1], shadow);
        const int32_t n = static_cast<int32_t>(roundHalfAwayReal(windowScale));
        for (int32_t i = 1; i <= n; ++i) {
            const double step = 0.75 * windowScale * i / n;
            placeRun(step, step, shadow);
        }
    }
    placeRun(0.0, 0.0, nullptr);
    return true;
}

void CCaptionLayout::placeRun(double dx, double dy, CColor* colour) {
    const CFont* regular = regularFont();
    if (regular == nullptr) return;
    const double s = windowScale;
    double pen = originX;
    if (alignH == 1) pen += areaWidth - textWidth - rightGap * s - insetRight;
    else if (alignH == 0) pen += std::max(0.0, (areaWidth - textWidth) * 0.5);
    pen += dx;
    double top = originY;
    if (alignV == 1) top += areaHeight - textHeight;
    else if (alignV == 0) top += (areaHeight - textHeight) * 0.5;
    const double ascent = regular->ascent * s;
    const double baseline = round128(top + dy + ascent + (textHeight - ascent - regular->descent * s) * 0.5);
    CViewColorTable* table = ownerView->colorTable;
    if (table != nullptr) table->refresh();  // the table leads to the palette

    for (int32_t p = 0; p < text.length; ++p) {
        CImageLayer* layer = nullptr;
        CString colourName;
        nextGlyph(regular, p, layer, colourName);
        if (layer == nullptr) continue;
        const bool isImage = !colourName.isEmpty();
        CColor* glyphColour = colour;
        if (glyphColour == nullptr && isImage && !(colourName == "Text") && table != nullptr && table->palette != nullptr)
            glyphColour = table->palette->findColor(colourName, 0.0);
        if (glyphColour == nullptr && table != nullptr) glyphColour = table->getColor(colourSlot);

        CGlyphPlacement& placement = placements.addNew(placementCount);
        placement.x = static_cast<int32_t>(roundHalfAwayReal(round128(pen)));
        double advance = 0.0;
        if (isImage) {
            const double imageHeight = (layer->offsetY + layer->height) * s * layer->invScale;
            placement.y = static_cast<int32_t>(roundHalfAwayReal(round128(areaHeight * 0.5 + originY - imageHeight * 0.5)));
            advance = roundHalfAwayReal((layer->offsetX + layer->width) * s * layer->invScale);
        } else {
            placement.y = static_cast<int32_t>(roundHalfAwayReal(baseline));
            const double raw = layer->advance * s * layer->invScale;
            advance = p == text.length - 1 ? roundHalfAwayReal(raw) : std::floor(raw);
        }
        placement.item = nullptr;
        ownerView->prepareImageLayer(placement.item, layer, glyphColour, !isImage, false, 1.0);
        pen += advance;
    }
}

void CCaptionLayout::paint(CRenderTile* tile) const {
    for (int32_t i = 0; i < placementCount; ++i) {
        const CGlyphPlacement& placement = placements[i];
        if (placement.item == nullptr) continue;
        tile->target->drawRenderItem(*placement.item, placement.x - tile->originX, placement.y - tile->originY,
                                     tile->paintRect);
    }
}

}  // namespace qel
