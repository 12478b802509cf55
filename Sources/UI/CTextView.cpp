// CTextView: registration, initialisation, sources, title, font and colour settings, selection, focus and
// tab groups. Input is in CTextViewInput.cpp, the edit box and geometry in CTextViewEditBox.cpp, painting in
// CTextViewPaint.cpp. See CTextView.h.
#include "UI/CTextView.h"

#include <cmath>

#include "Core/CClassMeta.h"
#include "Core/CClassRegistry.h"
#include "Core/CErrorTrace.h"
#include "Core/CEventParams.h"
#include "Other/CFontObject.h"
#include "Other/CImageSet.h"
#include "Other/CImageSetObject.h"
#include "UI/CGlobalSettings.h"
#include "UI/CWindowRenderer.h"
#include "UI/CDynList.h"
#include "UI/CValueList.h"
#include "UI/CViewArea.h"
#include "UI/CLayoutExprEngine.h"
#include "UI/CViewColorTable.h"

namespace qel {

// Runs a call that returns a CErrorTrace and, when it is non-null, returns it from the enclosing
// function with this file's path, the line and the view's full name attached. The do/while(0)
// wrapper makes the macro one statement, so it is safe after an unbraced if, as on 109 and 133.
#define QEL_TEXTVIEW_PASS(expr) \
    do { if (CErrorTrace* e_ = (expr)) return passErrorContext(e_, QEL_SOURCE_PATH, __LINE__, getFullName()); } while (0)

CObject* CTextView::create() { return createObject<CTextView>(); }

// Base handlers are registered first, then each attribute name is bound to its handler and each
// event name to its thunk. The name "text-source-update" is the one the source targets forward to
// in initChilds, and "cursor-timer" is the one onFocus maps the caret timer's tick to.
void CTextView::registerEvents(CClassMeta* meta) {
    CView::registerEvents(meta);
    meta->addAttrHandler(CString("font-name"), &attrFontNameThunk);
    meta->addAttrHandler(CString("is-paragraph-hoverable"), &attrIsParagraphHoverableThunk);
    meta->addAttrHandler(CString("is-paragraph-selectable"), &attrIsParagraphSelectableThunk);
    meta->addAttrHandler(CString("is-text-wrapped"), &attrIsTextWrappedThunk);
    meta->addAttrHandler(CString("line-height-modifier"), &attrLineHeightModifierThunk);
    meta->addAttrHandler(CString("max-text-height"), &attrMaxTextHeightThunk);
    meta->addAttrHandler(CString("paragraph-hover-color"), &attrParagraphHoverColorThunk);
    meta->addAttrHandler(CString("paragraph-select-color"), &attrParagraphSelectColorThunk);
    meta->addAttrHandler(CString("paragraph-select-text-color"), &attrParagraphSelectTextColorThunk);
    meta->addAttrHandler(CString("paragraph-spacing"), &attrParagraphSpacingThunk);
    meta->addAttrHandler(CString("text-alignment"), &attrTextAlignmentThunk);
    meta->addAttrHandler(CString("text-alignment-v"), &attrTextAlignmentVThunk);
    meta->addAttrHandler(CString("text-color"), &attrTextColorThunk);
    meta->addAttrHandler(CString("text-color1"), &attrTextColor1Thunk);
    meta->addAttrHandler(CString("text-color2"), &attrTextColor2Thunk);
    meta->addAttrHandler(CString("title"), &attrTitleThunk);
    meta->addEventParamHandler(CString("auto-click"), &onAutoClickThunk);
    meta->addEventHandler(CString("copy"), &onCopyThunk);
    meta->addEventHandler(CString("cursor-timer"), &onCursorTimerThunk);
    meta->addEventParamHandler(CString("editbox-text-changed"), &onEditboxTextChangedThunk);
    meta->addEventHandler(CString("editbox-timer"), &onEditboxTimerThunk);
    meta->addEventHandler(CString("paste"), &onPasteThunk);
    meta->addEventHandler(CString("text-source-update"), &onTextSourceUpdateThunk);
    meta->addEventParamHandler(CString("virtual-keyboard-press"), &onVirtualKeyboardPressThunk);
}

// The view owns the wrapper and deletes it here. init deletes it the same way before creating a
// new one.
CTextView::~CTextView() { delete wrapper; }

// --- Owner interface of the wrapper ---

double CTextView::getTextScale() const { return windowScale(); }

void CTextView::repaintTextRect(const CRect& rect) {
    // The clip records are brought up to date with the wrapper before the invalidation, so the
    // repaint sees the current caret, hover and selection.
    updateMarkRects();
    // The wrapper measures from the text's origin (the total rectangle), which scrolling moves away from the
    // layout area that invalidateRect measures from: a row repainted where it stood before the scroll leaves
    // its hover band behind.
    CRect r = rect;
    // Without an area the rectangle is used unshifted. For example, with totalRect.x = -60, area x
    // = 20 and rect.x = 100, r.x becomes 100 + (-60 - 20) = 20.
    if (area != nullptr) {
        r.x += area->totalRect.x - area->value(CViewArea::x);
        r.y += area->totalRect.y - area->value(CViewArea::y);
    }
    invalidateRect(r);
}

void CTextView::repaintTextView() {
    updateMarkRects();
    invalidate();
}

void CTextView::requestTextGeometryUpdate() {
    // This is a no-op until the view has a layout area with an engine. The area is flagged with
    // forceDelivery before it is queued.
    if (area == nullptr || area->engine == nullptr) return;
    area->forceDelivery = true;
    area->engine->queueAreaUpdate(area);
}

void CTextView::queueCompactSize() {
    // This only queues the request; the engine computes the compact size later, and nothing
    // happens before the view is laid out.
    if (area != nullptr && area->engine != nullptr) area->engine->queueCompactSizeUpdate(area);
}

// --- Initialisation ---

CErrorTrace* CTextView::init() {
    // The base initialisation runs first, and its error returns before any setting is read.
    QEL_TEXTVIEW_PASS(CView::init());
    disabledParagraphOpacity = getAttrDouble("disabled-paragraph-opacity");
    separatorChar = getAttrString("separator-char");
    isAcceptEnter = getAttrBool("is-accept-enter");
    isEditBoxOnDblClick = getAttrBool("is-editbox-on-dblclick");
    // Double-click editing takes precedence. When "is-editbox-on-dblclick" is set, both click
    // flags stay false whatever their own attributes say.
    isEditBoxOnSingleClick = !isEditBoxOnDblClick && getAttrBool("is-editbox-on-singleclick");
    isEditBoxOnClick = !isEditBoxOnDblClick && getAttrBool("is-editbox-on-click");
    isSelectAllOnFocus = getAttrBool("is-select-all-on-focus");
    isVirtualKeyboardAllowed = getAttrBool("is-virtual-keyboard-allowed");
    doSendSameResult = getAttrBool("do-send-same-result");
    doUpdateWhenFocused = getAttrBool("do-update-when-focused");
    maxParagraphLength = getAttrInt("max-paragraph-length");
    paintClipIndex = 1;
    // The tab group is joined only when "tab-group" is non-empty. A failing join aborts init
    // before any clip record or wrapper exists.
    if (!getAttrString("tab-group").isEmpty()) QEL_TEXTVIEW_PASS(joinTabGroup());

    // The order of addClipRect calls fixes each record's index. The indices are stored so
    // updateMarkRects and paint can address each record directly.
    cursorClipIndex = addClipRect();
    hoverClipIndex = addClipRect();
    selectedClipIndex = addClipRect();
    for (int32_t& index : selectionClipIndex) index = addClipRect();
    // A scrolled view's rows pass under its inner borders: it paints only between them, so that a row
    // scrolled half out stays inside the frame drawn around the view.
    contentClipIndex = addClipRect();
    if (isScrollable) paintClipIndex = contentClipIndex;

    // Deleting null on the first init does nothing. The new wrapper gets this view as its owner,
    // which is how repaintTextRect and the other owner callbacks reach it.
    delete wrapper;
    wrapper = new CTextWrapper(this);
    wrapper->isPassword = getAttrBool("is-password");
    wrapper->isReadOnly = getAttrBool("is-read-only");
    wrapper->setAcceptChars(getAttrString("accept-chars"));
    wrapper->activeParagraphPrefix = getAttrString("active-paragraph-prefix");
    wrapper->allowNoParagraphs = getAttrBool("allow-no-paragraphs");
    // The view keeps its own copy of the wrap flag so attrIsTextWrapped can ignore an unchanged
    // value.
    isTextWrapped = getAttrBool("is-text-wrapped");
    wrapper->setWrapped(isTextWrapped);
    wrapper->maxParagraphLength = maxParagraphLength;

    // The global settings are resolved lazily by isVirtualKeyboardShown. The target is marked
    // required.
    globalSettings.bind(this, CString("ui.global-settings"), gEmptyString, this, gEmptyString);
    globalSettings.isRequired = true;
    // The remove glyph is loaded only for views whose paragraphs are removable; its failure fails
    // init.
    if (getAttrBool("is-paragraph-removable")) QEL_TEXTVIEW_PASS(loadRemoveGlyph());
    return nullptr;
}

CErrorTrace* CTextView::loadRemoveGlyph() {
    CImageSetObject* setObject = nullptr;
    // The image set object is found through the "remove-paragraph-image-set" attribute. A missing
    // object or one without an image set is an error.
    QEL_TEXTVIEW_PASS(findObjectByAttr(setObject, CString("remove-paragraph-image-set"), false));
    if (setObject == nullptr || setObject->imageSet == nullptr)
        return QEL_FAIL(CString("@qelstr_CTextView_init_BadRemoveParagraphImageSet Image set not found"));
    // A negative result from findRange is clamped to 0. An index past the set's image count is
    // reported as a missing glyph.
    const int32_t index = std::max(0, setObject->imageSet->findRange(getAttrString("remove-paragraph-glyph")));
    removeGlyph = setObject->imageSet->getImage(index);
    if (index >= setObject->imageSet->imageCount)
        return QEL_FAIL(CString("@qelstr_CTextView_init_BadRemoveGlyph Glyph not found"));
    return nullptr;
}

CErrorTrace* CTextView::joinTabGroup() {
    CString group = getAttrString("tab-group");
    // '.' and '#' are replaced with "--" so the group name fits into one object name. For example,
    // "a.b#c" gives the path ".tab-group-value-list-a--b--c".
    group.replaceAll(".", "--");
    group.replaceAll("#", "--");
    tabGroupListPath = CString(".tab-group-value-list-", group);
    // The list lives under the root view, so every view of the same root and group shares it. A
    // view without a root uses itself.
    CObject* root = rootView != nullptr ? static_cast<CObject*>(rootView) : this;
    auto* list = dynamic_cast<CValueList*>(root->findObject(tabGroupListPath));
    if (list == nullptr) {
        CObject* created = nullptr;
        // When no list exists yet, the first member creates it under the root using the tag from
        // "value-list-manual-tag". The result must be a CValueList or init fails.
        QEL_TEXTVIEW_PASS(root->createChild(created, getAttrString("value-list-manual-tag"),
                                            CString(tabGroupListPath, 1, -1), false, nullptr));
        list = dynamic_cast<CValueList*>(created);
        if (list == nullptr)
            return QEL_FAIL(CString("@qelstr_CTextView_init_FailTabGroupValueList Unable to create tab group value list"));
    }
    // The members are copied, this view's full name is appended, and the whole array is set back.
    // Entries therefore stay in join order.
    CStringArray values = list->values;
    values.add(getFullName());
    QEL_TEXTVIEW_PASS(list->setValues(values));
    return nullptr;
}

// Rebuilds the group list without the first entry equal to this view's full name; later duplicates
// stay. For example, [a, b, a] without a gives [b, a]. Errors are logged and freed because the
// method returns nothing.
void CTextView::leaveTabGroup() {
    CObject* root = rootView != nullptr ? static_cast<CObject*>(rootView) : this;
    auto* list = dynamic_cast<CValueList*>(root->findObject(tabGroupListPath));
    if (list == nullptr) return;
    CStringArray values;
    bool removed = false;
    for (int32_t i = 0; i < list->values.count(); ++i) {
        if (!removed && list->values[i].compare(getFullName()) == 0) {
            removed = true;
            continue;
        }
        values.add(list->values[i]);
    }
    if (CErrorTrace* error = list->setValues(values)) {
        logErrorTrace(error);
        freeErrorTrace(error);
    }
}

void CTextView::detach() {
    // Only a view that joined a group (non-empty tabGroupListPath) leaves it, and it does so
    // before the base detach.
    if (!tabGroupListPath.isEmpty()) leaveTabGroup();
    CView::detach();
}

CErrorTrace* CTextView::initChilds() {
    QEL_TEXTVIEW_PASS(CView::initChilds());
    // Colour names 3 to 5 are set without a repaint, since the view has not painted yet.
    QEL_TEXTVIEW_PASS(setColorName(3, findAttr("text-color"), false));
    QEL_TEXTVIEW_PASS(setColorName(4, findAttr("text-color1"), false));
    QEL_TEXTVIEW_PASS(setColorName(5, findAttr("text-color2"), false));
    // Only a view without a title takes its paragraphs from a source.
    if (getAttrString("title").isEmpty()) {
        wrapper->clear();
        // Both targets resolve the same "text-source" attribute; which one resolves decides
        // between a value list and a dynamic list. Both forward their change events to
        // "text-source-update".
        valueListTarget.bind(this, gEmptyString, gEmptyString, this, CString("text-source"));
        valueListTarget.isRequired = getAttrBool("is-text-source-forced");
        valueListTarget.addListener(CString("values-changed"), CString("text-source-update"));
        dynListTarget.bind(this, gEmptyString, gEmptyString, this, CString("text-source"));
        dynListTarget.addListener(CString("dynamic-list-updated"), CString("text-source-update"));
        if (getDynListSource() != nullptr) findSubListArrow();
        // A resolved list feeds updateTextSource. Otherwise the view's own manual items become
        // paragraphs, one each.
        if (valueListTarget.resolve() != nullptr || getDynListSource() != nullptr) {
            QEL_TEXTVIEW_PASS(updateTextSource());
        } else {
            CStringArray items;
            CValueList::collectManualItems(this, items);
            for (int32_t i = 0; i < items.count(); ++i) wrapper->addParagraph(items[i]);
            QEL_TEXTVIEW_PASS(updateCompactSize());
        }
    }
    // "max-item-count" is turned into "max-text-height" in unscaled units, with room for one line
    // more than the item count. For example, with 3 items, ascent+descent 20, spacing 4 and scale
    // 2: (4·20 + 3·4) / 2 = 46. update() runs first so the metrics are current.
    const int32_t maxItems = getAttrInt("max-item-count");
    if (maxItems > 0) {
        wrapper->update();
        const double height = ((maxItems + 1) * (wrapper->ascent + wrapper->descent) + maxItems * wrapper->paragraphSpacing) /
                              windowScale();
        QEL_TEXTVIEW_PASS(setAttrDouble(CString("max-text-height"), height, true));
    }
    // The initially selected paragraph stays the scroll target for one second from now.
    wrapper->setSelectedParagraph(getAttrInt("selected-paragraph"));
    scrollTargetParagraph = wrapper->selectedParagraph;
    scrollToTargetUntil = getTime() + 1.0;
    queueCompactSize();
    return nullptr;
}

// --- Sources ---

CString CTextView::cutTitle(const CString& text) const {
    // Keeps the text ahead of the last occurrence of separatorChar. Text without it, and any text
    // when the separator is empty, comes back whole.
    if (separatorChar.isEmpty()) return text;
    const int32_t at = text.findLast(separatorChar, -1);
    return at >= 0 ? CString(text, 0, at) : text;
}

CErrorTrace* CTextView::updateTextSource() {
    isShowingNoItems = false;
    CStringArray items;
    if (CValueList* list = valueListTarget.resolve()) {
        sourceTitles = list->values;
        // When "text-source-single-value" is present, only that one title is shown; otherwise the
        // index is -1.
        const int32_t single = findAttr("text-source-single-value") != nullptr ? getAttrInt("text-source-single-value") : -1;
        // An index past the list still adds one empty item, so the view is not disabled. For
        // example, 3 titles with index 5 give one empty paragraph.
        if (single >= 0) items.add(single < sourceTitles.count() ? cutTitle(sourceTitles[single]) : CString());
        else
            for (int32_t i = 0; i < sourceTitles.count(); ++i) items.add(cutTitle(sourceTitles[i]));
    } else if (getDynListSource() != nullptr) {
        collectDynListItems(items);
    }
    // An empty source disables the view and clears the wrapper. The "no-items-title" placeholder
    // is added further down.
    if (items.count() == 0) {
        QEL_TEXTVIEW_PASS(setAttrInt(CString("is-disabled"), 1, true));
        wrapper->clear();
        isShowingNoItems = true;
    } else {
        QEL_TEXTVIEW_PASS(setAttrInt(CString("is-disabled"), 0, true));
    }
    // Unchanged paragraphs keep their layout. Without "allow-no-paragraphs" the wrapper always keeps one
    // paragraph, so the removal stops there instead of chasing an empty list forever.
    const int32_t keep = wrapper->allowNoParagraphs ? 0 : 1;
    wrapper->update();
    // Surplus paragraphs are removed from the end, so the paragraphs that remain keep their
    // indices.
    while (wrapper->getParagraphCount() > items.count() && wrapper->getParagraphCount() > keep)
        wrapper->removeParagraph(wrapper->getParagraphCount() - 1);
    // Existing paragraphs are rewritten only when their source text differs; items past the end
    // are appended.
    for (int32_t j = 0; j < items.count(); ++j) {
        if (j < wrapper->getParagraphCount()) {
            if (wrapper->getParagraph(j)->sourceText.compare(items[j]) != 0) wrapper->setParagraphText(j, items[j]);
        } else {
            wrapper->addParagraph(items[j]);
        }
    }
    if (isShowingNoItems) {
        // After clear, the wrapper may still hold one empty paragraph. The placeholder replaces it
        // rather than adding a second one.
        if (wrapper->getParagraphCount() == 1 && wrapper->getParagraph(0)->text.isEmpty())
            wrapper->setParagraphText(0, getAttrString("no-items-title"));
        else
            wrapper->addParagraph(getAttrString("no-items-title"));
    }
    // The dynamic list's active item is marked, or none while only the placeholder is shown.
    if (CDynList* dyn = getDynListSource()) wrapper->setActiveParagraph(isShowingNoItems ? -1 : dyn->getActiveItem(dynListId));
    QEL_TEXTVIEW_PASS(updateCompactSize());
    updateMarkRects();
    invalidate();
    // "text-source-updated" fires last, after sizing and the repaint request.
    return passErrorContext(fireEvent(CString("text-source-updated"), false), QEL_SOURCE_PATH, __LINE__, getFullName());
}

CErrorTrace* CTextView::onTextSourceUpdate() { return QEL_PASS(updateTextSource()); }

CErrorTrace* CTextView::validateSelection(bool notify) {
    wrapper->update();
    const int32_t s = wrapper->selectedParagraph;
    const int32_t n = wrapper->getParagraphCount();
    // The selection is clamped into 0..n-1, or -1 with no paragraphs. For example, n = 3 and s = 5
    // give 2, and s = -1 gives 0.
    const int32_t c = n == 0 ? -1 : s < 0 ? 0 : std::min(s, n - 1);
    // When the index is already valid and its paragraph enabled, nothing fires.
    if (c == s && !wrapper->getParagraph(c)->isDisabled) return nullptr;
    // The event fires before the wrapper's selection changes.
    if (notify) QEL_TEXTVIEW_PASS(fireEvent(CString("selected-paragraph-changed"), false));
    wrapper->setSelectedParagraph(c);
    return nullptr;
}

// --- Attributes ---

CErrorTrace* CTextView::setColorName(int32_t index, CAttrValue* value, bool repaint) {
    if (colorTable != nullptr) {
        // The name list grows with empty names up to the index, and the table is marked dirty when
        // it grows or a name changes. Without a colour table, only the optional repaint happens.
        while (colorTable->variantNames.count() <= index) {
            colorTable->variantNames.add(CString());
            colorTable->isDirty = true;
        }
        const CString name = readAttrString(value);
        if (colorTable->variantNames[index].compare(name) != 0) {
            colorTable->variantNames[index] = name;
            colorTable->isDirty = true;
        }
    }
    if (repaint) invalidate();
    return nullptr;
}

// Colour table slots are 0 for hover, 1 for select, 2 for select text, and 3 to 5 for the text
// colours that initChilds also sets.
CErrorTrace* CTextView::attrParagraphHoverColor(CAttrValue* value) { return setColorName(0, value, true); }
CErrorTrace* CTextView::attrParagraphSelectColor(CAttrValue* value) { return setColorName(1, value, true); }
CErrorTrace* CTextView::attrParagraphSelectTextColor(CAttrValue* value) { return setColorName(2, value, true); }
CErrorTrace* CTextView::attrTextColor(CAttrValue* value) { return setColorName(3, value, true); }
CErrorTrace* CTextView::attrTextColor1(CAttrValue* value) { return setColorName(4, value, true); }
CErrorTrace* CTextView::attrTextColor2(CAttrValue* value) { return setColorName(5, value, true); }

CErrorTrace* CTextView::attrFontName(CAttrValue* value) {
    const CString name = readAttrString(value);
    // An empty name is an error. A name equal to the current one returns at once without another
    // lookup.
    if (name.isEmpty()) return QEL_FAIL(CString("@qelstr_CTextView_attrFontName_FontNameEmpty Attribute 'font-name' is empty"));
    if (name.compare(fontName) == 0) return nullptr;
    fontName = name;
    // The name is looked up as an object path and must resolve to a CFontObject.
    auto* font = dynamic_cast<CFontObject*>(findObject(name));
    if (font == nullptr) return QEL_FAIL(CString("@qelstr_CTextView_attrFontName_NoFont Font '%1' not found."), name);
    QEL_TEXTVIEW_PASS(wrapper->setFontObject(font));
    // The font change alters the text metrics, so the compact size is recomputed.
    return QEL_PASS(updateCompactSize());
}

CErrorTrace* CTextView::attrIsParagraphHoverable(CAttrValue* value) {
    wrapper->isHoverEnabled = readAttrBool(value);
    return nullptr;
}

CErrorTrace* CTextView::attrIsParagraphSelectable(CAttrValue* value) {
    wrapper->isSelectionEnabled = readAttrBool(value);
    return nullptr;
}

CErrorTrace* CTextView::attrIsTextWrapped(CAttrValue* value) {
    const bool wrapped = readAttrBool(value);
    // An unchanged value does nothing. A change requeues the compact size, since wrapping alters
    // the text height.
    if (wrapped == isTextWrapped) return nullptr;
    isTextWrapped = wrapped;
    wrapper->setWrapped(wrapped);
    queueCompactSize();
    invalidate();
    return nullptr;
}

CErrorTrace* CTextView::attrLineHeightModifier(CAttrValue* value) {
    wrapper->setLineHeightModifier(readAttrDouble(value));
    return nullptr;
}

CErrorTrace* CTextView::attrMaxTextHeight(CAttrValue* value) {
    // The limit is stored, then a geometry update is requested so the layout takes it into
    // account.
    maxTextHeight = readAttrDouble(value);
    requestTextGeometryUpdate();
    return nullptr;
}

CErrorTrace* CTextView::attrParagraphSpacing(CAttrValue* value) {
    wrapper->setParagraphSpacing(readAttrDouble(value));
    return nullptr;
}

CErrorTrace* CTextView::attrTextAlignment(CAttrValue* value) {
    const CString& text = readAttrString(value);
    // The mapping is "left" → 1, "right" → 2, "justify" → 3, and any other text → 0.
    const int32_t alignment = text == "left" ? 1 : text == "right" ? 2 : text == "justify" ? 3 : 0;
    if (alignment != wrapper->textAlignment) {
        wrapper->setTextAlignment(alignment);
        invalidate();
    }
    return nullptr;
}

CErrorTrace* CTextView::attrTextAlignmentV(CAttrValue* value) {
    // Only the exact text "top" aligns to the top; any other value clears it.
    const bool top = readAttrString(value) == "top";
    if (top != wrapper->isAlignedTop) {
        wrapper->setAlignedTop(top);
        invalidate();
    }
    return nullptr;
}

CErrorTrace* CTextView::attrTitle(CAttrValue* value) {
    // While the view has the focus, title updates are ignored unless "do-update-when-focused" is
    // set, so text being edited is not replaced.
    if (isFocused && !doUpdateWhenFocused) return nullptr;
    const CString text = readAttrString(value);
    const CTextParagraph* first = wrapper->getParagraph(0);
    // Nothing changes when the text equals the first paragraph and there is at most one paragraph.
    if (text.compare(first->text) == 0 && wrapper->getParagraphCount() <= 1) return nullptr;
    title = text;
    wrapper->clear();
    wrapper->addParagraph(title);
    QEL_TEXTVIEW_PASS(updateCompactSize());
    invalidate();
    // A focused view selects the new text entirely.
    if (isFocused) wrapper->selectAll(true);
    return passErrorContext(fireEvent(CString("title-changed"), false), QEL_SOURCE_PATH, __LINE__, getFullName());
}

// --- Focus ---

CObject* CTextView::findWindowObject() {
    CObject* root = rootView != nullptr ? static_cast<CObject*>(rootView) : this;
    const CString& path = root->getAttrString("window");
    // The root's "window" attribute is resolved relative to this view; an empty path gives null.
    return path.isEmpty() ? nullptr : findObject(path);
}

CString CTextView::cursorTimerPath() {
    CObject* root = rootView != nullptr ? static_cast<CObject*>(rootView) : this;
    CObject* timer = root->findObject(CString(".window-renderer.cursor-timer"));
    return timer != nullptr ? timer->getFullName() : CString();
}

bool CTextView::isVirtualKeyboardShown() {
    CGlobalSettings* settings = globalSettings.resolve();
    // Both the view's own allowance and the global setting must be set.
    return isVirtualKeyboardAllowed && settings != nullptr && settings->isShowVirtualKeyboard;
}

CErrorTrace* CTextView::changeKeyFocus(const CString& viewName, bool isTab) {
    CObject* window = findWindowObject();
    // Without a window object this succeeds without doing anything.
    if (window == nullptr) return nullptr;
    CEventParams params;
    params.getOrAdd(CString("key-focus-view"))->value.setString(viewName);
    params.getOrAdd(CString("is-tab"))->value.setInt(isTab ? 1 : 0);
    return passErrorContext(window->runEvent(CString("change-key-focus"), params), QEL_SOURCE_PATH, __LINE__,
                            getFullName());
}

CErrorTrace* CTextView::onFocus(CEventParams* params) {
    isFocused = true;
    // The text at focus time is kept so that leaving with Escape can restore it in onBlur.
    textBeforeFocus = wrapper->getParagraph(0)->text;
    const CString timer = cursorTimerPath();
    // Each tick of the window's caret timer reaches onCursorTimer through the "cursor-timer"
    // event.
    if (!timer.isEmpty()) listenObject(timer, CString("tick"), CString("cursor-timer"));
    QEL_TEXTVIEW_PASS(updateLayout());
    wrapper->showCursor(isSelectAllOnFocus || readEventBool(params, "is-tab"), isSelectAllOnFocus);
    if (isVirtualKeyboardShown()) {
        // The keyboard opens at the next geometry delivery; until shortly after, the window keeps the
        // focus here even when the keyboard's pop-up takes the window focus away.
        isVirtualKeyboardRequested = true;
        if (CWindowRenderer* renderer = getWindowRenderer()) renderer->focusKeepDeadline = getTime() + 0.2;
        requestTextGeometryUpdate();
    }
    // The "focus" command runs last, after the layout, caret and keyboard are set up.
    return passErrorContext(runCommand(CString("focus"), params), QEL_SOURCE_PATH, __LINE__, getFullName());
}

CErrorTrace* CTextView::onBlur() {
    // When the on-screen keyboard is in use, "popup-toggle" runs on the view before the focus
    // state is cleared.
    if (isVirtualKeyboardShown()) {
        CEventParams none;
        QEL_TEXTVIEW_PASS(runEvent(CString("popup-toggle"), none));
    }
    isFocused = false;
    wrapper->hideCursor();
    const CString timer = cursorTimerPath();
    if (!timer.isEmpty()) unlistenObject(timer, CString("tick"));
    // The Escape state is read before the "blur" command runs, and it then decides between
    // restoring and notifying.
    const bool escaped = wrapper->isEscapePressed;
    QEL_TEXTVIEW_PASS(runCommand(CString("blur"), nullptr));
    // The text is the user's: restored as it is, never read as brace references.
    if (escaped) QEL_TEXTVIEW_PASS(setAttrStringUnexpanded(CString("title"), textBeforeFocus, true));
    else QEL_TEXTVIEW_PASS(notifyTextChanged());
    CEventParams params;
    // "editbox-text-changed" carries the final text, the view's "paragraph-index", and
    // is-cancelled set to 1 after Escape.
    params.getOrAdd(CString("text"))->value.setFromString(wrapper->getParagraph(0)->text);
    params.getOrAdd(CString("paragraph-index"))->value.setInt(getAttrInt("paragraph-index"));
    params.getOrAdd(CString("is-cancelled"))->value.setInt(escaped ? 1 : 0);
    return passErrorContext(fireEventArgs(CString("editbox-text-changed"), params, false), QEL_SOURCE_PATH, __LINE__,
                            getFullName());
}

CErrorTrace* CTextView::notifyTextChanged() {
    return passErrorContext(fireEvent(CString("text-changed"), false), QEL_SOURCE_PATH, __LINE__, getFullName());
}

CErrorTrace* CTextView::onCursorTimer() {
    wrapper->blinkCursor();
    return nullptr;
}

// The wrapper's metrics are appended to a copy of the caller's extra lines before the base dump
// prints them.
CErrorTrace* CTextView::dumpTree(CObject* object, int32_t level, const CStringArray* extraLines) {
    CStringArray lines;
    if (extraLines != nullptr) lines = *extraLines;
    wrapper->dumpMetrics(lines);
    return QEL_PASS(CView::dumpTree(object, level, &lines));
}

}  // namespace qel
