// CCaption ("ui:caption"): a one-line text label in a bitmap font, aligned inside its area, optionally with
// a one-pixel outline and a soft diagonal shadow in a second colour. Its measured text is its compact size.
// The text may hold inline images ("[IMG=set#image:colour]"). A changed title fires "title-changed", which
// frames use to re-cut their top edge around the caption.
//
// Named colours of the view's table: entry 0 the text colour ("text-color"), entry 1 the outline and shadow
// colour ("shadow-color"); names are suffixes of the view's colour unless they start with "/".
//
// Threads: UI thread; paint (render workers) only reads the placed glyphs.
#pragma once
#include "UI/CCaptionLayout.h"
#include "UI/CView.h"

namespace qel {

class CCaption : public CView {
public:
    CCaption() : layout(this) {}

    static void registerEvents(CClassMeta* meta);

    [[nodiscard]] CErrorTrace* init() override;
    [[nodiscard]] CErrorTrace* initChilds() override;
    QEL_ATTR_HANDLER(CCaption, attrFontName)
    QEL_ATTR_HANDLER(CCaption, attrTextAlignment)
    QEL_ATTR_HANDLER(CCaption, attrTextAlignmentV)
    QEL_ATTR_HANDLER(CCaption, attrTextColor)
    QEL_ATTR_HANDLER(CCaption, attrTitle)
    // Measures the text; "compact-width" / "compact-height" follow it where "width" / "height" are "compact".
    [[nodiscard]] CErrorTrace* updateCompactSize() override;
    [[nodiscard]] CErrorTrace* handleViewAreaUpdate(const CRect& total, const CRect& clip) override;
    // Places the glyphs; false (the caption sits the frame out) without a font.
    bool preparePaint() override;
    void paint(CRenderTile* tile) override;

    // The current text's size without storing it; `fine` keeps the last advance to 1/1000 pixel.
    void measureText(double& width, double& height, bool fine) { layout.measure(width, height, fine); }

    CCaptionLayout layout;

private:
    // Writes named colour `index` when it differs (the table then resolves again).
    void setNamedColor(int32_t index, const CString& name);
};

}  // namespace qel
