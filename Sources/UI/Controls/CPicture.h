// CPicture ("ui:picture"): one image of the view's image set (the first image of its current range),
// aligned inside the view's area or inside an inset of it (the crop), optionally tiled along either axis,
// clipped to that rectangle. Its compact size is the image's size. With "pic-alignment-target" the image
// goes where the target view would align its own first image inside its own area.
//
// Threads: UI thread; paint (render workers) only reads the position and the prepared image.
#pragma once
#include "Core/CTarget.h"
#include "UI/CView.h"

namespace qel {

class CPicture : public CView {
public:
    // A picture alignment word: "center" 0, `far` ("right" or "bottom") 1, any other text -1.
    static int32_t alignmentOf(const CString& text, const char* far);
    [[nodiscard]] CErrorTrace* init() override;
    [[nodiscard]] CErrorTrace* updateCompactSize() override;
    [[nodiscard]] CErrorTrace* handleViewAreaUpdate(const CRect& total, const CRect& clip) override;
    bool preparePaint() override;
    void paint(CRenderTile* tile) override;

    int32_t imageX = 0;
    int32_t imageY = 0;
    CTarget<CView*> alignmentTarget;
    int32_t alignH = -1;
    int32_t alignV = -1;
    // Crop insets in unscaled pixels, scaled at each geometry update.
    double cropLeft = 0.0, cropTop = 0.0, cropRight = 0.0, cropBottom = 0.0;
    bool hasCrop = false;
    bool isTilingX = false;
    bool isTilingY = false;
    int32_t clipRecord = 1;
    CPreparedImage prepared;
};

}  // namespace qel
