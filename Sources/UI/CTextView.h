// CTextView ("ui:textview"): the view that shows text: a label, a message, a selectable list of items and an
// editable field. Its paragraphs live in the owned CTextWrapper (markup, wrapping, caret, selection,
// hover); the view feeds it from one source (the "title" attribute, a value list named by "text-source", or
// its own "ui:textview-p" children), passes its settings on, turns the wrapper's state into events and clip
// records, and paints the visible lines.
//
// Life: init reads the settings, joins its tab group, adds six clip records (caret, hovered paragraph,
// selected paragraph, three text-selection rectangles) and creates the wrapper; scheme attributes then reach
// the handlers; initChilds sets the text colours and picks the source. Each frame preparePaint (UI thread)
// resolves colours and prepares the visible glyphs; paint (render workers) only reads what it prepared.
//
// Colour names 0..5 of the view's colour table: paragraph hover, paragraph select, paragraph select text,
// text, text C1, text C2. All operations run on the UI thread except paint.
#pragma once
#include <cstdint>
#include <vector>

#include "Core/CStringArray.h"
#include "Core/CTarget.h"
#include "UI/CTextWrapper.h"
#include "UI/CView.h"

namespace qel {

class CColor;
class CDynList;
class CEventParams;
class CValueList;

// One prepared glyph of a visible line.
struct CTextGlyphItems {
    double x = 0.0;
    double right = 0.0;
    int32_t pixelX = 0;
    int32_t pixelY = 0;
    CRenderItem* layers[8] = {};
    int32_t layerCount = 0;
};

// One visible line's prepared glyphs.
struct CTextLineItems {
    double y = 0.0;
    bool hasRule = false;
    std::vector<CTextGlyphItems> glyphs;
};

class CTextView : public CView, public CTextWrapperOwner {
public:
    static constexpr int32_t kMaxLayers = 8;

    CTextView() = default;
    ~CTextView() override;

    static CObject* create();
    static void registerEvents(CClassMeta* meta);

    [[nodiscard]] CErrorTrace* init() override;
    [[nodiscard]] CErrorTrace* initChilds() override;
    void detach() override;
    [[nodiscard]] CErrorTrace* onBlur() override;
    [[nodiscard]] CErrorTrace* onFocus(CEventParams* params) override;
    [[nodiscard]] CErrorTrace* onKeyPress(CEventParams* params) override;
    [[nodiscard]] CErrorTrace* onMouseExit() override;
    [[nodiscard]] CErrorTrace* onMouseMove(CEventParams* params) override;
    [[nodiscard]] CErrorTrace* onMousePress(CEventParams* params) override;
    [[nodiscard]] CErrorTrace* onMouseRelease(CEventParams* params) override;
    [[nodiscard]] CErrorTrace* dumpTree(CObject* object, int32_t level, const CStringArray* extraLines) override;
    [[nodiscard]] CErrorTrace* handleViewAreaUpdate(const CRect& total, const CRect& clip) override;
    void paint(CRenderTile* tile) override;
    bool preparePaint() override;

    QEL_ATTR_HANDLER(CTextView, attrFontName)
    QEL_ATTR_HANDLER(CTextView, attrIsParagraphHoverable)
    QEL_ATTR_HANDLER(CTextView, attrIsParagraphSelectable)
    QEL_ATTR_HANDLER(CTextView, attrIsTextWrapped)
    QEL_ATTR_HANDLER(CTextView, attrLineHeightModifier)
    QEL_ATTR_HANDLER(CTextView, attrMaxTextHeight)
    QEL_ATTR_HANDLER(CTextView, attrParagraphHoverColor)
    QEL_ATTR_HANDLER(CTextView, attrParagraphSelectColor)
    QEL_ATTR_HANDLER(CTextView, attrParagraphSelectTextColor)
    QEL_ATTR_HANDLER(CTextView, attrParagraphSpacing)
    QEL_ATTR_HANDLER(CTextView, attrTextAlignment)
    QEL_ATTR_HANDLER(CTextView, attrTextAlignmentV)
    QEL_ATTR_HANDLER(CTextView, attrTextColor)
    QEL_ATTR_HANDLER(CTextView, attrTextColor1)
    QEL_ATTR_HANDLER(CTextView, attrTextColor2)
    QEL_ATTR_HANDLER(CTextView, attrTitle)
    QEL_EVENT_HANDLER(CTextView, onCopy)
    QEL_EVENT_HANDLER(CTextView, onCursorTimer)
    QEL_EVENT_HANDLER(CTextView, onPaste)
    QEL_EVENT_HANDLER(CTextView, onTextSourceUpdate)
    // Fires "text-changed".
    [[nodiscard]] virtual CErrorTrace* notifyTextChanged();
    [[nodiscard]] CErrorTrace* updateCompactSize() override;

    // Rebuilds the paragraphs from the value list or dynamic list of "text-source", keeping unchanged
    // paragraphs.
    [[nodiscard]] CErrorTrace* updateTextSource();
    // The dynamic list that "text-source" names, or null (CTextViewDynList.cpp).
    CDynList* getDynListSource();
    // The titles of the list shown from the dynamic list: its id from "dynamic-list-parent-id" (-1 when
    // absent: the root list) and "dynamic-list-parent-item", disabled items with the inactive prefix.
    void collectDynListItems(CStringArray& items);
    // What choosing item `index` of the shown dynamic list carries: the list's item parameters, then
    // "list-id" and "index".
    [[nodiscard]] CErrorTrace* getDynListResultParams(int32_t index, CEventParams& params);
    // Corrects the selected paragraph into the paragraphs (a disabled one becomes -1); with notify,
    // "selected-paragraph-changed" is fired before a change.
    [[nodiscard]] CErrorTrace* validateSelection(bool notify);
    // Refreshes the six clip records from the wrapper.
    void updateMarkRects();

    // --- CTextWrapperOwner ---
    double getTextScale() const override;
    void repaintTextRect(const CRect& rect) override;
    void repaintTextView() override;
    void requestTextGeometryUpdate() override;

    int32_t paintClipIndex = 1;
    CTextWrapper* wrapper = nullptr;
    int32_t cursorClipIndex = -1;
    double disabledParagraphOpacity = 0.0;
    bool doUpdateWhenFocused = false;
    CColor* hoverColor = nullptr;
    CColor* selectColor = nullptr;
    CColor* selectTextColor = nullptr;
    CString fontName;
    bool hasSelectionMarks = false;
    int32_t hoverClipIndex = -1;
    bool isFocused = false;
    bool isShowingNoItems = false;
    bool isSelectAllOnFocus = false;
    bool isTextWrapped = false;
    double lastTextHeight = 0.0;
    int32_t maxParagraphLength = 0;
    double maxTextHeight = 0.0;
    CString textBeforeFocus;
    int32_t selectedClipIndex = -1;
    int32_t selectionClipIndex[3] = {-1, -1, -1};
    CString separatorChar;
    CString tabGroupListPath;
    CTarget<CValueList*> valueListTarget;
    CTarget<CObject*> dynListTarget;
    int32_t dynListId = -1;
    CStringArray sourceTitles;
    CString title;
    std::vector<CTextLineItems> lineCache;
    int32_t lineCacheCount = 0;

private:
    [[nodiscard]] CErrorTrace* setColorName(int32_t index, CAttrValue* value, bool repaint);
    [[nodiscard]] CErrorTrace* joinTabGroup();
    void leaveTabGroup();
    void queueCompactSize();
    CString cutTitle(const CString& text) const;
    // The layer colour of one glyph (never null once the view has a palette).
    CColor* glyphLayerColor(const CTextParagraph* paragraph, int32_t paragraphIndex, const CTextGlyph& glyph,
                            const CImageLayer* layer);
};

}  // namespace qel
