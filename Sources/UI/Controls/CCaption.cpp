/*
 * Implements the caption view around its CCaptionLayout. Attribute handlers feed font, text,
 * alignment and colour names into the layout. updateCompactSize measures the text into
 * "compact-width" and "compact-height", and handleViewAreaUpdate copies the placed area and the
 * window scale in. preparePaint and paint hand placing and drawing to the layout. Font and title
 * changes re-measure and invalidate, while alignment and colour changes only invalidate. The
 * window scale links measuring and geometry: geometry arriving at a scale different from the last
 * measurement queues a new compact-size pass.
 */
#include "UI/Controls/CCaption.h"

#include <cmath>

#include "Core/CClassMeta.h"
#include "Core/CErrorTrace.h"
#include "Other/CFontObject.h"
#include "UI/CLayoutExprEngine.h"
#include "UI/CViewArea.h"
#include "UI/CViewColorTable.h"

namespace qel {

void CCaption::registerEvents(CClassMeta* meta) {
    // Base handlers are registered first, then the caption's own attributes.
    CView::registerEvents(meta);
    meta->addAttrHandler(CString("font-name"), &attrFontNameThunk);
    meta->addAttrHandler(CString("text-alignment"), &attrTextAlignmentThunk);
    meta->addAttrHandler(CString("text-alignment-v"), &attrTextAlignmentVThunk);
    meta->addAttrHandler(CString("text-color"), &attrTextColorThunk);
    meta->addAttrHandler(CString("title"), &attrTitleThunk);
}

CErrorTrace* CCaption::init() {
    if (CErrorTrace* error = CView::init()) return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    layout.ownerView = this;
    // The gap is read once at init; later changes of "right-side-gap" are not followed.
    layout.rightGap = getAttrDouble("right-side-gap");
    return nullptr;
}

CErrorTrace* CCaption::initChilds() {
    if (CErrorTrace* error = CView::initChilds())
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    // A fixed size is the compact size too, so measuring never overrides it.
    const CString width = getAttrString("width");
    if (!(width == "compact")) {
        if (CErrorTrace* error = setAttrString(CString("compact-width"), width, true))
            return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    }
    const CString height = getAttrString("height");
    if (!(height == "compact")) {
        if (CErrorTrace* error = setAttrString(CString("compact-height"), height, true))
            return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    }
    // Slot 0 always holds the text colour, even when its name is empty. Slot 1 and
    // layout.shadowColourSlot are set only for a non-empty "shadow-color".
    setNamedColor(0, getAttrString("text-color"));
    layout.colourSlot = 0;
    const CString& shadow = getAttrString("shadow-color");
    if (!shadow.isEmpty()) {
        setNamedColor(1, shadow);
        layout.shadowColourSlot = 1;
    }
    return nullptr;
}

void CCaption::setNamedColor(int32_t index, const CString& name) {
    // Without a colour table the name is dropped. Growing the table pads with empty names, so
    // setting index 1 on an empty table adds two entries and marks it dirty.
    if (colorTable == nullptr) return;
    while (colorTable->variantNames.count() <= index) {
        colorTable->variantNames.add(CString());
        colorTable->isDirty = true;
    }
    // An equal name leaves the dirty flag alone, so repeating the same colour does not make the
    // table resolve again.
    if (colorTable->variantNames[index].compare(name) != 0) {
        colorTable->variantNames[index] = name;
        colorTable->isDirty = true;
    }
}

CErrorTrace* CCaption::attrFontName(CAttrValue* value) {
    const CString name = readAttrString(value);
    // An empty name, or a name that finds no CFontObject, fails the attribute and keeps the
    // current font.
    if (name.isEmpty()) return QEL_FAIL(CString("@qelstr_CCaption_attrFontName_FontNameEmpty Attribute 'font-name' is empty"));
    auto* font = dynamic_cast<CFontObject*>(findObject(name));
    if (font == nullptr) return QEL_FAIL(CString("@qelstr_CCaption_attrFontName_NoFont Font '%1' not found."), name);
    // The same font again causes no re-measure and no repaint.
    if (font == layout.font) return nullptr;
    layout.font = font;
    if (CErrorTrace* error = updateCompactSize()) return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    invalidate();
    return nullptr;
}

namespace {

// "right"/"bottom" -> 1, "center" -> 0, anything else (other spellings included) -> -1.
int32_t alignmentCode(const CString& text, const char* far) {
    if (text == far) return 1;
    if (text == "center") return 0;
    return -1;
}

}  // namespace

CErrorTrace* CCaption::attrTextAlignment(CAttrValue* value) {
    const int32_t code = alignmentCode(readAttrString(value), "right");
    // Only a changed code invalidates. Alignment does not re-measure, because the compact size
    // depends on text and font only.
    if (code != layout.alignH) {
        layout.alignH = code;
        invalidate();
    }
    return nullptr;
}

CErrorTrace* CCaption::attrTextAlignmentV(CAttrValue* value) {
    const int32_t code = alignmentCode(readAttrString(value), "bottom");
    if (code != layout.alignV) {
        layout.alignV = code;
        invalidate();
    }
    return nullptr;
}

CErrorTrace* CCaption::attrTextColor(CAttrValue* value) {
    // Called even when the name is unchanged; setNamedColor then leaves the table untouched, but
    // the view still invalidates.
    setNamedColor(0, readAttrString(value));
    invalidate();
    return nullptr;
}

CErrorTrace* CCaption::attrTitle(CAttrValue* value) {
    const CString text = readAttrString(value);
    // An unchanged title returns here, so "title-changed" fires only on a real change, after the
    // new compact size is set.
    if (text.compare(layout.text) == 0) return nullptr;
    layout.text = text;
    if (CErrorTrace* error = updateCompactSize()) return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    invalidate();
    if (CErrorTrace* error = fireEvent(CString("title-changed"), false))
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    return nullptr;
}

CErrorTrace* CCaption::updateCompactSize() {
    // Measured at the window's scale as it is now: a compact caption measured at the scale of its last
    // geometry (none yet: 0) would stay 0 x 0 and, being empty, never receive the geometry that tells it
    // the scale.
    const double scale = area != nullptr ? area->scaleRecord->total : 1.0;
    // Storing the scale lets handleViewAreaUpdate skip queuing a re-measure when geometry arrives
    // at the same scale.
    layout.windowScale = scale;
    layout.measure(layout.textWidth, layout.textHeight, false);
    // Measured pixels become layout units. Text 150 px wide at scale 1.5 gives "compact-width"
    // 100. Height is rounded up first, so 13.2 px at scale 1.0 gives 14.
    if (getAttrString("width") == "compact") {
        if (CErrorTrace* error = setAttrDouble(CString("compact-width"), layout.textWidth / scale, true))
            return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    }
    if (getAttrString("height") == "compact") {
        if (CErrorTrace* error = setAttrDouble(CString("compact-height"), std::ceil(layout.textHeight) / scale, true))
            return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    }
    return nullptr;
}

CErrorTrace* CCaption::handleViewAreaUpdate(const CRect& total, const CRect& clip) {
    if (CErrorTrace* error = CView::handleViewAreaUpdate(total, clip))
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    // The layout places text within the whole area rectangle; the clip passed in is not used here.
    const CRect& whole = area->totalRect;
    layout.originX = whole.x;
    layout.originY = whole.y;
    layout.areaWidth = whole.width;
    layout.areaHeight = whole.height;
    layout.insetRight = area->value(CViewArea::innerRight);
    const double scale = area->scaleRecord->total;
    // A scale change asks the engine to run compact sizing again instead of measuring here.
    // windowScale is set now, so the same scale arriving again does not queue twice. Without an
    // engine nothing is queued, and the old measurement stays until the next title or font change.
    if (scale != layout.windowScale) {
        layout.windowScale = scale;
        if (area->engine != nullptr) area->engine->queueCompactSizeUpdate(area);
    }
    return nullptr;
}

// The layout's result decides whether the caption takes part in this frame's paint.
bool CCaption::preparePaint() { return layout.layout(); }

void CCaption::paint(CRenderTile* tile) { layout.paint(tile); }

}  // namespace qel
