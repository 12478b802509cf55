/*
 * init reads the alignment words, the tiling flags and the crop. A crop adds a clip record of its
 * own; otherwise record 1 is used. handleViewAreaUpdate recomputes the crop rectangle and the
 * image position at each geometry change. preparePaint and paint then draw image 0 at that stored
 * position, clipped by the same record. updateCompactSize publishes the image's size as the
 * compact size.
 */
#include "UI/Controls/CPicture.h"

#include "Core/CErrorTrace.h"
#include "UI/CViewArea.h"

namespace qel {

int32_t CPicture::alignmentOf(const CString& text, const char* far) {
    if (text == "center") return 0;
    // For example, with far "right": "center" gives 0, "right" gives 1, and "left", "bottom" or ""
    // give -1.
    return text == far ? 1 : -1;
}

CErrorTrace* CPicture::init() {
    if (CErrorTrace* error = CView::init()) return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    alignH = alignmentOf(getAttrString("pic-alignment-h"), "right");
    alignV = alignmentOf(getAttrString("pic-alignment-v"), "bottom");
    alignmentTarget.bind(this, gEmptyString, gEmptyString, nullptr, CString("pic-alignment-target"));
    cropLeft = cropTop = cropRight = cropBottom = 0.0;
    const CString crop = getAttrString("crop");
    // Any text but "0", the empty one included, makes a crop record (with zero insets it is the area).
    hasCrop = !(crop == "0");
    isTilingX = getAttrBool("is-tiling-x");
    isTilingY = getAttrBool("is-tiling-y");
    if (hasCrop) {
        parseBorder(crop, cropLeft, cropTop, cropRight, cropBottom, false, false);
        // The same record index both clips the drawing and is the rectangle the image aligns in.
        clipRecord = addClipRect();
    } else {
        clipRecord = 1;
    }
    return nullptr;
}

CErrorTrace* CPicture::handleViewAreaUpdate(const CRect& total, const CRect& clip) {
    if (CErrorTrace* error = CView::handleViewAreaUpdate(total, clip))
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    const CRect& whole = area->totalRect;
    if (hasCrop) {
        // The insets follow the window scale, unrounded.
        const double s = area->scaleRecord->total;
        // For example, insets 10, 5, 10, 5 at scale 2 on a 200 by 100 area give the rectangle x
        // 20, y 10, width 160, height 80.
        setClipRect(clipRecord, CRect{cropLeft * s, cropTop * s, whole.width - (cropLeft + cropRight) * s,
                                      whole.height - (cropTop + cropBottom) * s});
    }
    // A cropped picture aligns in its own crop: the target need not have a record of that index.
    CView* reference = hasCrop ? nullptr : alignmentTarget.resolve();
    if (reference == nullptr) reference = this;
    // The reference view aligns image 0 inside its own clipRecord rectangle and writes the result
    // into imageX and imageY, which paint reads.
    reference->getAlignedImageCoords(0, true, alignH, alignV, clipRecord, imageX, imageY);
    return nullptr;
}

CErrorTrace* CPicture::updateCompactSize() {
    double width = 0.0, height = 0.0;
    // The size of image 0. A change of image needs this to run again for the compact size to
    // follow.
    getImageSize(0, true, width, height, false);
    if (CErrorTrace* error = setAttrDouble(CString("compact-width"), width, true))
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    if (CErrorTrace* error = setAttrDouble(CString("compact-height"), height, true))
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    return nullptr;
}

bool CPicture::preparePaint() {
    prepareImage(prepared, 0, true, false, nullptr, 1.0);
    // Always reports that there is something to paint.
    return true;
}

void CPicture::paint(CRenderTile* tile) { drawImage(tile, prepared, imageX, imageY, clipRecord, isTilingX, isTilingY); }

}  // namespace qel
