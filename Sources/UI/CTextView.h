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
// Input (CTextViewInput.cpp): keys go to the wrapper, Tab moves through the tab group, the pointer hovers,
// selects and presses the remove glyph, a release in a pop-up list delivers the chosen item to whoever
// opened the list. A view showing a dynamic list (CTextViewDynList.cpp) draws an arrow on items that open a
// sub-list and opens that sub-list as a cascading pop-up beside the item; the choice made at any depth goes
// to the view that opened the first list. Edit box (CTextViewEditBox.cpp): a read-only view edits one paragraph in a temporary
// "temp-editbox" child whose "readout" reports back on blur; also the on-screen keyboard and the geometry
// work (insets, automatic height, scroll ratios, scrolling a paragraph into view).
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
class CGlobalSettings;
class CImage;
class CImageLayer;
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

// One visible line's prepared glyphs, and the arrow of an item that opens a sub-list.
struct CTextLineItems {
    double y = 0.0;
    bool hasRule = false;
    std::vector<CTextGlyphItems> glyphs;
    bool hasSubListArrow = false;
    int32_t arrowX = 0;
    int32_t arrowY = 0;
    CRenderItem* arrowItem = nullptr;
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
    [[nodiscard]] CErrorTrace* onMouseEnter() override;
    [[nodiscard]] CErrorTrace* onMouseExit() override;
    [[nodiscard]] CErrorTrace* onMouseTopExit() override;
    [[nodiscard]] CErrorTrace* onMouseMove(CEventParams* params) override;
    [[nodiscard]] CErrorTrace* onMousePress(CEventParams* params) override;
    [[nodiscard]] CErrorTrace* onMouseRelease(CEventParams* params) override;
    [[nodiscard]] CErrorTrace* onMouseReleaseR(CEventParams* params) override;
    [[nodiscard]] CErrorTrace* onMouseWheel(CEventParams* params) override;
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
    QEL_EVENT_PARAM_HANDLER(CTextView, onAutoClick)
    QEL_EVENT_HANDLER(CTextView, onCopy)
    QEL_EVENT_HANDLER(CTextView, onCursorTimer)
    QEL_EVENT_PARAM_HANDLER(CTextView, onEditboxTextChanged)
    QEL_EVENT_HANDLER(CTextView, onEditboxTimer)
    QEL_EVENT_HANDLER(CTextView, onPaste)
    QEL_EVENT_HANDLER(CTextView, onTextSourceUpdate)
    QEL_EVENT_PARAM_HANDLER(CTextView, onVirtualKeyboardPress)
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
    // The arrow of items with a sub-list: the first layer of "DynListArrow" of the shared "is.button".
    void findSubListArrow();
    // What choosing item `index` of the shown dynamic list carries: the list's item parameters, then
    // "list-id" and "index".
    [[nodiscard]] CErrorTrace* getDynListResultParams(int32_t index, CEventParams& params);
    // Corrects the selected paragraph into the paragraphs (a disabled one becomes -1); with notify,
    // "selected-paragraph-changed" is fired before a change.
    [[nodiscard]] CErrorTrace* validateSelection(bool notify);
    // Refreshes the six clip records from the wrapper.
    void updateMarkRects();
    // Places the remove glyph on the hovered paragraph (removeGlyphRect, window pixels; width 0 = hidden)
    // and, with `prepare`, prepares its render item.
    void placeRemoveGlyph(bool prepare);
    // Runs "change-key-focus" on the view's window with the view name ("" drops the focus).
    [[nodiscard]] CErrorTrace* changeKeyFocus(const CString& viewName, bool isTab);
    // Moves the key focus to the next (previous) member of the tab group that can take it.
    [[nodiscard]] CErrorTrace* moveFocusInTabGroup(bool backwards);
    void updateRemoveGlyphHover(double x, double y);
    // Closes the sub-list pop-up this view has open, then opens the one of the selected paragraph `index`
    // when the dynamic list shown gives it a sub-list (`opened`). Nothing without a dynamic list.
    [[nodiscard]] CErrorTrace* openSubList(int32_t index, bool& opened);
    // Requests the edit box for a paragraph (-1 = the selected one); with `ask`, a rename check runs first.
    [[nodiscard]] CErrorTrace* setEditedParagraph(int32_t index, bool ask);
    [[nodiscard]] CErrorTrace* openEditBox();
    [[nodiscard]] CErrorTrace* closeEditBox();
    // Drops the requested or open edit box without storing its text, and the key focus with it.
    [[nodiscard]] CErrorTrace* cancelEditBox();
    [[nodiscard]] CErrorTrace* updateScrollRatios();
    [[nodiscard]] CErrorTrace* scrollToParagraph(bool fromLayout);

    // --- CTextWrapperOwner ---
    double getTextScale() const override;
    void repaintTextRect(const CRect& rect) override;
    void repaintTextView() override;
    void requestTextGeometryUpdate() override;

    // The clip record paint draws into: 1 (the total rectangle), or contentClipIndex for a scrollable view.
    int32_t paintClipIndex = 1;
    // The visible part of the view between its inner top and bottom borders (window pixels).
    int32_t contentClipIndex = -1;
    CTextWrapper* wrapper = nullptr;
    int32_t cursorClipIndex = -1;
    double disabledParagraphOpacity = 0.0;
    bool doSendSameResult = false;
    bool doUpdateWhenFocused = false;
    CColor* hoverColor = nullptr;
    CColor* selectColor = nullptr;
    CColor* selectTextColor = nullptr;
    CRenderItem* removeGlyphItem = nullptr;
    int32_t removeGlyphRect[4] = {0, 0, 0, 0};  // x, y, width, height in window pixels
    CString editBoxName;
    CString editBoxOpenedText;  // the paragraph's text when the box opened: the box returning it changes nothing
    int32_t editRequestParagraph = -1;
    CObject* editDelayTimer = nullptr;
    int32_t editBoxParagraph = -1;
    double pendingPointerX = 0.0;
    double pendingPointerY = 0.0;
    CString fontName;
    CTarget<CGlobalSettings*> globalSettings;
    bool hasSelectionMarks = false;
    int32_t hoverClipIndex = -1;
    bool isAcceptEnter = false;
    bool isEditBoxOnClick = false;
    bool skipNextClickEdit = false;
    bool isEditBoxOnDblClick = false;
    bool isEditBoxOnSingleClick = false;
    bool isFocused = false;
    bool isPointerDown = false;
    bool isShowingNoItems = false;
    bool isOverRemoveGlyph = false;
    bool isRemoveGlyphPressed = false;
    bool isSelectAllOnFocus = false;
    bool isTextWrapped = false;
    bool isVirtualKeyboardAllowed = false;
    double lastTextHeight = 0.0;
    // The window scale of the last geometry delivery (0 before the first).
    double laidOutScale = 0.0;
    int32_t maxParagraphLength = 0;
    double maxTextHeight = 0.0;
    bool isEditBoxRequested = false;
    bool isVirtualKeyboardRequested = false;
    CString textBeforeFocus;
    CImage* removeGlyph = nullptr;
    int32_t scrollTargetParagraph = -1;
    double scrollToTargetUntil = 0.0;
    int32_t selectedClipIndex = -1;
    int32_t selectionClipIndex[3] = {-1, -1, -1};
    CString separatorChar;
    CString tabGroupListPath;
    CTarget<CValueList*> valueListTarget;
    CTarget<CObject*> dynListTarget;
    // Drawn at the right end of items that open a sub-list (not owned); null when there is none.
    CImageLayer* subListArrow = nullptr;
    int32_t dynListId = -1;
    CStringArray sourceTitles;
    CString title;
    std::vector<CTextLineItems> lineCache;
    int32_t lineCacheCount = 0;

private:
    [[nodiscard]] CErrorTrace* setColorName(int32_t index, CAttrValue* value, bool repaint);
    [[nodiscard]] CErrorTrace* joinTabGroup();
    [[nodiscard]] CErrorTrace* loadRemoveGlyph();
    [[nodiscard]] CErrorTrace* removeHoveredParagraph();
    [[nodiscard]] CErrorTrace* deliverResult(CObject* resultTarget);
    [[nodiscard]] CErrorTrace* openVirtualKeyboard();
    bool isVirtualKeyboardShown();
    // The caret timer of the view's window (".window-renderer.cursor-timer" from the root view).
    CString cursorTimerPath();
    void stopEditDelayTimer(bool releaseLater);
    // The window object named by the root view's "window", or null.
    CObject* findWindowObject();
    void leaveTabGroup();
    void queueCompactSize();
    CString cutTitle(const CString& text) const;
    // paint's work, within the tile's paint rectangle as paint narrowed it.
    void paintLines(CRenderTile* tile);
    // Places and prepares the arrow of a line whose item opens a sub-list.
    void prepareSubListArrow(CTextLineItems& items, const CTextLine& line, CColor* lineTextColour);
    // The layer colour of one glyph (never null once the view has a palette).
    CColor* glyphLayerColor(const CTextParagraph* paragraph, int32_t paragraphIndex, const CTextGlyph& glyph,
                            const CImageLayer* layer);
};

}  // namespace qel
