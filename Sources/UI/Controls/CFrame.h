// CFrame ("ui:frame-base", "ui:shadow"): the framed container view. It draws a nine-slice frame from nine
// images of its image set (four corners, four edges, a centre texture) or, without borders, fills its area
// with the colour of image 5. The top edge may leave a gap for a caption view that sits on it: the edge is
// then drawn as two segments, the second one in the extra grid column 3.
//
// Piece images by grid cell, counted from the first image of the current image-set range:
//     column:   0   1   2   3
//     row 0:    6   3   7   3 (second top segment)
//     row 1:    1   8   2   -
//     row 2:    4   0   5   -
//
// CStatusLineController ("ui:status-line-controller") is a frame that jumps to the opposite window edge
// whenever the pointer enters it.
//
// Threads: everything on the UI thread except paint, which render workers run; paint only reads the piece
// positions, the clip records and the prepared pieces.
#pragma once
#include <cstdint>

#include "Core/CTarget.h"
#include "UI/CView.h"

namespace qel {

class CColor;

class CFrame : public CView {
public:
    static constexpr int32_t kColumns = 4;
    static constexpr int32_t kRows = 3;
    // The image of each grid cell, [column][row]; -1 where column 3 has no piece.
    static constexpr int32_t kPieceImage[kColumns][kRows] = {{6, 1, 4}, {3, 8, 0}, {7, 2, 5}, {3, -1, -1}};
    // Gap between a caption and the two top segments, unscaled pixels.
    static constexpr double kCaptionGap = 5.0;

    CFrame() = default;
    ~CFrame() override = default;

    static void registerEvents(CClassMeta* meta);

    [[nodiscard]] CErrorTrace* init() override;
    QEL_EVENT_HANDLER(CFrame, onCaptionChanged)
    // Cuts the area (or its visible part) into the grid's regions and hands them to the clip records.
    virtual void layoutFramePieces();
    // The aligned top-left position of every piece inside its region.
    virtual void alignFramePieces();
    double getContentOpacity() override { return isOpaque ? 1.0 : 0.0; }
    [[nodiscard]] CErrorTrace* handleViewAreaUpdate(const CRect& total, const CRect& clip) override;
    bool preparePaint() override;
    void paint(CRenderTile* tile) override;

    // Whether preparation and painting handle the piece of a cell (column 3 only in the top row, the centre
    // only when textured).
    bool isPreparedPiece(int32_t column, int32_t row) const;

    bool hasBorders = true;
    bool hasCenter = true;
    bool hasCornersOnly = false;
    bool isFixedFrame = false;
    bool isIgnoreColorOpacity = false;
    bool isTexturedBackground = false;
    int32_t texturedBackgroundOffsetX = 0;
    bool isLayoutDirty = true;
    bool isLayoutValid = false;
    bool isOpaque = false;
    CColor* centerColor = nullptr;
    int32_t centerGradientIndex = 0;
    CTarget<CView*> caption;
    int32_t pieceClip[kColumns][kRows] = {};
    int32_t piecePosX[kColumns][kRows] = {};
    int32_t piecePosY[kColumns][kRows] = {};
    CPreparedImage pieces[kColumns][kRows];

private:
    bool framed() const { return hasBorders || hasCornersOnly; }
    void takeCenterColor();
};

class CStatusLineController : public CFrame {
public:
    // The view's own entry handling, then "placement" flips between "top" and "bottom".
    [[nodiscard]] CErrorTrace* onMouseEnter() override;
};

}  // namespace qel
