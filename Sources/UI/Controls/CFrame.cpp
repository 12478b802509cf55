/*
 * Draws a frame from a grid of image pieces: a 3×3 grid of corners, edges and center, plus an
 * extra piece in column 3, row 0 that carries the top edge to the right of a caption. init reads
 * the frame attributes and creates one clip rect per piece. Caption changes and area updates mark
 * the layout dirty. preparePaint lays out and aligns the pieces when the layout is dirty, chooses
 * the center color and prepares the images, and paint then draws them. A frame that is not framed
 * only fills its center color. The status line controller moves itself between the top and bottom
 * each time the pointer enters it.
 */
#include "UI/Controls/CFrame.h"

#include <cmath>

#include "Core/CClassMeta.h"
#include "Core/CErrorTrace.h"
#include "Other/CColor.h"
#include "UI/CViewArea.h"
#include "UI/CViewColorTable.h"

namespace qel {

void CFrame::registerEvents(CClassMeta* meta) {
    CView::registerEvents(meta);
    meta->addEventHandler(CString("caption-changed"), &onCaptionChangedThunk);
}

CErrorTrace* CFrame::init() {
    if (CErrorTrace* error = CView::init()) return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    // A title change on the caption view raises the frame's caption-changed event, which is
    // registered in registerEvents.
    caption.addListener(CString("title-changed"), CString("caption-changed"));
    caption.bind(this, gEmptyString, gEmptyString, nullptr, CString("path-caption"));
    hasBorders = getAttrBool("has-borders");
    hasCenter = getAttrBool("has-center");
    hasCornersOnly = getAttrBool("has-corners-only");
    isFixedFrame = getAttrBool("is-fixed-frame");
    isIgnoreColorOpacity = getAttrBool("is-ignore-color-opacity");
    isTexturedBackground = getAttrBool("is-textured-background");
    texturedBackgroundOffsetX = getAttrInt("textured-background-offset-x");
    // Clip rects are created only for framed frames, and layout and paint use them only on that
    // path.
    if (framed())
        for (int32_t column = 0; column < kColumns; ++column)
            for (int32_t row = 0; row < kRows; ++row) pieceClip[column][row] = addClipRect();
    const CString& second = getAttrString("second-layer-color");
    if (!second.isEmpty() && colorTable != nullptr) {
        // setSlotName marks the table dirty only when a name really changes.
        colorTable->setSlotName(0, CString());
        colorTable->setSlotName(1, CString("/") + second);
    }
    return nullptr;
}

// The caption's width splits the top edge, so a new title needs a new layout.
CErrorTrace* CFrame::onCaptionChanged() {
    isLayoutDirty = true;
    invalidate();
    return nullptr;
}

CErrorTrace* CFrame::handleViewAreaUpdate(const CRect& total, const CRect& clip) {
    if (CErrorTrace* error = CView::handleViewAreaUpdate(total, clip))
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    isLayoutDirty = true;
    return nullptr;
}

// The extra column has only its row 0 piece, and the center piece is used only for a textured
// background.
bool CFrame::isPreparedPiece(int32_t column, int32_t row) const {
    if (column == 3) return row == 0;
    if (column == 1 && row == 1) return isTexturedBackground;
    return true;
}

void CFrame::takeCenterColor() {
    getImageLayerColor(5, true, centerColor, centerGradientIndex);
    // The frame counts as opaque only when a center color exists with opacity above 0.99.
    isOpaque = centerColor != nullptr && centerColor->opacity > 0.99;
}

// Returns whether there is anything to paint. An unframed frame paints only if it has a center
// color, while a framed one returns true even with an invalid layout, after which paint draws
// nothing.
bool CFrame::preparePaint() {
    isOpaque = false;
    if (!framed()) {
        takeCenterColor();
        return centerColor != nullptr;
    }
    if (isLayoutDirty) {
        isLayoutDirty = false;
        layoutFramePieces();
        alignFramePieces();
    }
    if (!isLayoutValid) return true;
    // A textured background draws the center piece as an image, so no fill color is taken.
    if (!hasCenter || isTexturedBackground) centerColor = nullptr;
    else takeCenterColor();
    for (int32_t column = 0; column < kColumns; ++column)
        for (int32_t row = 0; row < kRows; ++row)
            if (isPreparedPiece(column, row))
                prepareImage(pieces[column][row], kPieceImage[column][row], true, isIgnoreColorOpacity, nullptr, 1.0);
    return true;
}

// The edge widths come from the four corner images, taking the larger corner on each side. When
// the two sides exceed the box, each side gives up half of the excess. Example: box width 30 with
// left 20 and right 16 gives an excess of 6, leaving 17 and 13. A fixed frame lays out in its clip
// rect, shifted by that rect's offset within the whole area.
void CFrame::layoutFramePieces() {
    isLayoutValid = false;
    const CRect& whole = area->totalRect;
    const CRect& box = isFixedFrame ? area->clipRect : whole;
    const double w = box.width, h = box.height;
    if (w < 0.1 || h < 0.1) return;
    double size[4][2];  // images 6, 5, 7, 4
    const int32_t corners[4] = {6, 5, 7, 4};
    for (int32_t i = 0; i < 4; ++i) getImageSize(corners[i], true, size[i][0], size[i][1], true);
    double left = std::max(size[0][0], size[3][0]), right = std::max(size[1][0], size[2][0]);
    double top = std::max(size[0][1], size[2][1]), bottom = std::max(size[1][1], size[3][1]);
    if (left + right > w) {
        const double half = (left + right - w) / 2;
        left -= half;
        right -= half;
    }
    if (top + bottom > h) {
        const double half = (top + bottom - h) / 2;
        top -= half;
        bottom -= half;
    }
    const double shiftX = isFixedFrame ? box.x - whole.x : 0.0, shiftY = isFixedFrame ? box.y - whole.y : 0.0;
    const double xs[3] = {0.0, left, w - right}, widths[3] = {left, w - left - right, right};
    const double ys[3] = {0.0, top, h - bottom}, heights[3] = {top, h - top - bottom, bottom};
    CRect regions[kColumns][kRows] = {};
    for (int32_t i = 0; i < 3; ++i)
        for (int32_t j = 0; j < 3; ++j) {
            CRect& r = regions[i][j];
            // A cell with a side of 0.1 or less stays an empty rect but is still shifted.
            if (widths[i] > 0.1 && heights[j] > 0.1) r = CRect{xs[i], ys[j], widths[i], heights[j]};
            r.x += shiftX;
            r.y += shiftY;
        }
    isLayoutValid = widths[0] > 0.1 && heights[0] > 0.1;
    regions[3][0] = CRect{shiftX, shiftY, 0.0, 0.0};
    CView* view = caption.resolve();
    // Example: top edge width 200, caption width 60 and scaled gap 4 give segment 100 - 30 - 4 =
    // 66, so the second part starts at x + 134 with width 66 and ends at x + 200.
    if (view != nullptr && !view->getAttrString("title").isEmpty() && view->area != nullptr) {
        const double gap = kCaptionGap * area->scaleRecord->total;
        const double c = view->area->totalRect.width;
        CRect& first = regions[1][0];
        const double segment = first.width / 2 - c / 2 - gap;
        if (segment > 0.0) {
            first.width = segment;
            regions[3][0] = CRect{first.x + segment + c + 2 * gap, first.y, segment, first.height};
        } else {
            // The caption covers the whole edge: neither segment is drawn.
            first = CRect{first.x, first.y, 0.0, 0.0};
        }
    }
    for (int32_t column = 0; column < kColumns; ++column)
        for (int32_t row = 0; row < kRows; ++row)
            if (column < 3 || row == 0) setClipRect(pieceClip[column][row], regions[column][row]);
}

void CFrame::alignFramePieces() {
    // The texture offset is scaled with the view, rounded, and added to the x of the top and
    // bottom edge pieces only.
    const int32_t shift = int32_t(std::lround(texturedBackgroundOffsetX * area->scaleRecord->total));
    for (int32_t column = 0; column < kColumns; ++column)
        for (int32_t row = 0; row < kRows; ++row) {
            if (!isPreparedPiece(column, row)) continue;
            // With corners only, all edge pieces, including the extra top piece, are skipped.
            if (hasCornersOnly && (column == 1 || column == 3 || row == 1)) continue;
            int32_t& x = piecePosX[column][row];
            int32_t& y = piecePosY[column][row];
            getAlignedImageCoords(kPieceImage[column][row], true, column == 2 ? 1 : -1, row == 2 ? 1 : -1,
                                  pieceClip[column][row], x, y);
            if (column == 1 || column == 3) x += shift;
        }
}

void CFrame::paint(CRenderTile* tile) {
    if (!framed()) {
        // An unframed frame fills only its center color.
        if (centerColor != nullptr) fillClipRect(tile, 1, centerColor, centerGradientIndex);
        return;
    }
    if (!isLayoutValid) return;
    if (centerColor != nullptr) fillClipRect(tile, pieceClip[1][1], centerColor, centerGradientIndex);
    for (int32_t column = 0; column < kColumns; ++column)
        for (int32_t row = 0; row < kRows; ++row) {
            if (!isPreparedPiece(column, row)) continue;
            if (hasCornersOnly && (column == 1 || column == 3 || row == 1)) continue;
            // The two trailing flags are true for the top and bottom edge pieces (columns 1 and 3)
            // and for the middle row of side pieces (row 1).
            drawImage(tile, pieces[column][row], piecePosX[column][row], piecePosY[column][row],
                      pieceClip[column][row], column == 1 || column == 3, row == 1);
        }
}

CErrorTrace* CStatusLineController::onMouseEnter() {
    if (CErrorTrace* error = CViewBaseCtlEvents::onMouseEnter())
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    // Any placement other than "bottom" is switched to "bottom", and "bottom" is switched to
    // "top".
    const bool atBottom = getAttrString("placement") == "bottom";
    if (CErrorTrace* error = setAttrString(CString("placement"), CString(atBottom ? "top" : "bottom"), true))
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    return nullptr;
}

}  // namespace qel
