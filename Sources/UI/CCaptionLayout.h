// CCaptionLayout: one line of caption text with optional inline images ("[IMG=set#range:colour]"), laid out
// in its owner's area and drawn glyph by glyph, optionally inside a one-pixel outline and a diagonal drop
// shadow in a second colour. No wrapping and no style markup: the regular font only; other tags are logged
// and skipped.
//
// The owner (the caption view, the ruler's scale) copies its area geometry and window scale into the
// fields, calls measure when it computes its compact size, layout in preparePaint (UI thread: colours are
// resolved and render items prepared here) and paint in paint (render workers: only reads the placements).
#pragma once
#include <cstdint>

#include "Core/CArray.h"
#include "Core/CString.h"

namespace qel {

class CColor;
class CFont;
class CFontObject;
class CImageLayer;
class CView;
struct CRenderItem;
struct CRenderTile;

// One prepared glyph at whole window pixels.
struct CGlyphPlacement {
    int32_t x = 0;
    int32_t y = 0;
    CRenderItem* item = nullptr;
};

class CCaptionLayout {
public:
    explicit CCaptionLayout(CView* owner) : ownerView(owner) {}

    // The text's size at the window scale; 0 x 0 without a font or text. `fine` keeps the last character's
    // advance to 1/1000 pixel instead of a whole pixel.
    void measure(double& width, double& height, bool fine);
    // Rebuilds the placements (outline and shadow runs first, then the text); false without a font.
    bool layout();
    // Draws every placement into the tile, clipped to the tile's paint rectangle.
    void paint(CRenderTile* tile) const;
    // The glyph layer at `position` (moved to the closing bracket of a tag) and, for an image, its colour
    // name ("Text" when it names none); an empty colour name marks a character.
    void nextGlyph(const CFont* regular, int32_t& position, CImageLayer*& layer, CString& colourName) const;

    int32_t colourSlot = -1;
    int32_t shadowColourSlot = -1;
    CFontObject* font = nullptr;
    double rightGap = 0.0;
    CString text;
    int32_t alignH = -1;  // 0 centre, 1 right, -1 left
    int32_t alignV = -1;  // 0 centre, 1 bottom, -1 top
    double textWidth = 0.0, textHeight = 0.0;
    double originX = 0.0, originY = 0.0;
    double areaWidth = 0.0, areaHeight = 0.0;
    double insetRight = 0.0;
    double windowScale = 0.0;
    CArrayStorage<CGlyphPlacement> placements;
    int32_t placementCount = 0;
    CView* ownerView;

private:
    void placeRun(double dx, double dy, CColor* colour);
    const CFont* regularFont() const;
};

}  // namespace qel
