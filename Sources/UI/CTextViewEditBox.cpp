// CTextView: the in-place edit box (request, rename check, click-to-edit delay, opening, the read-out's
// report, closing), the on-screen keyboard, and the geometry work of a new area or a compact-size request
// (insets, automatic height, wrapper size, scroll ratios, scrolling a paragraph into view). See CTextView.h.
// UI thread only.
#include <algorithm>
#include <cmath>

#include "Core/CErrorTrace.h"
#include "Core/CEventParams.h"
#include "Core/CNumberText.h"
#include "UI/CLayoutExprEngine.h"
#include "UI/CPixelBlend.h"
#include "UI/CTextView.h"
#include "UI/CViewArea.h"

namespace qel {

namespace {


// A number in ten-thousandths, written with exactly four decimals.
CString fourDecimals(double value) {
    CString out;
    // The value is scaled by 10000 and rounded half away from zero, and then the point is set four
    // digits in. So 12.34567 becomes 123456.7, then 123457, then "12.3457".
    formatFixedPoint(out, static_cast<long long>(roundHalfAwayReal(value * 10000.0)), 4);
    return out;
}

}  // namespace

// The macro evaluates the call once. On an error it returns from the enclosing member with the
// error wrapped in this file's path, the line and the view's full name, so it fits only members
// that return CErrorTrace*. The do-while makes it a single statement, which its use under an
// unbraced if needs.
#define QEL_TEXTVIEW_PASS(expr) \
    do { if (CErrorTrace* e_ = (expr)) return passErrorContext(e_, QEL_SOURCE_PATH, __LINE__, getFullName()); } while (0)

// --- Edit box ---

CErrorTrace* CTextView::setEditedParagraph(int32_t index, bool ask) {
    const CString& renameEvent = getAttrString("editbox-can-rename-event");
    // With ask on and a rename event set, the target answers instead of this view. If there is no
    // target path or no object is found, the request is dropped and the paragraph is not marked
    // for editing.
    if (ask && !renameEvent.isEmpty()) {
        // The target decides, and calls back with ask off when renaming is allowed.
        const CString& targetPath = getAttrString("editbox-can-rename-target");
        CObject* target = targetPath.isEmpty() ? nullptr : findObject(targetPath);
        if (target == nullptr) return nullptr;
        return passErrorContext(target->runEvent(renameEvent), QEL_SOURCE_PATH, __LINE__, getFullName());
    }
    // The box is only requested here. On its next run, handleViewAreaUpdate sees
    // isEditBoxRequested, clears it and calls openEditBox, so the box is placed against current
    // geometry. An index of -1 makes openEditBox fall back to the selected paragraph.
    editRequestParagraph = index;
    isEditBoxRequested = true;
    requestTextGeometryUpdate();
    return nullptr;
}

CErrorTrace* CTextView::openEditBox() {
    // Any box already open is closed first, so editBoxName only ever names the newest box.
    QEL_TEXTVIEW_PASS(closeEditBox());
    const int32_t index = editRequestParagraph >= 0 ? editRequestParagraph : wrapper->selectedParagraph;
    // The paragraph is brought into view first, since scrollToParagraph centres it in the clip.
    // The wrapper is then updated before the paragraph's text and y are read.
    scrollTargetParagraph = index;
    QEL_TEXTVIEW_PASS(scrollToParagraph(false));
    editBoxParagraph = index;
    wrapper->update();
    const CTextParagraph* paragraph = wrapper->getParagraph(index);
    // The text is held by value because it becomes both editBoxOpenedText and the box's title, and
    // onEditboxTextChanged later compares against it.
    const CString text = paragraph->text;

    CAttrMap attrs;
    // Every attribute for the new box goes into attrs, which createChild receives. The set helper
    // writes string values; number values are written directly.
    auto set = [&attrs](const char* name, const CString& value) { attrs.getOrAdd(name)->value.setString(value); };
    set("accept-chars", getAttrString("accept-chars"));
    const CString& keyboard = getAttrString("virtual-keyboard-tag");
    set("virtual-keyboard-tag", keyboard.isEmpty() ? CString("ui:virtual-keyboard") : keyboard);
    // onEditboxTextChanged reads a "paragraph-index" from the report it receives, and that says
    // which paragraph the new text belongs to.
    attrs.getOrAdd("max-paragraph-length")->value.setInt(maxParagraphLength);
    attrs.getOrAdd("paragraph-index")->value.setInt(index);
    set("placement", getAttrString("editbox-placement"));
    set("placement-match", getFullName());
    set("readout-placement", getAttrString("editbox-readout-placement"));
    set("readout-placement-match", getFullName());
    set("tab-group", getAttrString("tab-group"));
    // The value "inherit" takes this view's own alignment. Any other value, empty included, passes
    // through as it is, for both axes.
    const CString& alignment = getAttrString("editbox-text-alignment");
    set("text-alignment", alignment == "inherit" ? getAttrString("text-alignment") : alignment);
    const CString& alignmentV = getAttrString("editbox-text-alignment-v");
    set("text-alignment-v", alignmentV == "inherit" ? getAttrString("text-alignment-v") : alignmentV);
    set("temp-editbox-owner", getFullName());
    // The new z-index is clamped to the int32 range, and it sits 10000 above the view's own: a
    // zIndex of 5 gives 10005.
    attrs.getOrAdd("z-index")->value.setInt(static_cast<int32_t>(std::clamp<int64_t>(zIndex + 10000, INT32_MIN, INT32_MAX)));
    // A full box fills the view. Otherwise the box takes a compact size and is placed by an outer
    // border at the view's inner left and the paragraph's top.
    if (getAttrBool("is-editbox-full")) {
        set("width", CString("100%"));
        set("height", CString("100%"));
    } else {
        set("width", CString("compact"));
        set("height", CString("compact"));
        // The border reads "L<left> T<top>", with the paragraph's y divided by the window scale.
        // An inner left of 6 and a y of 40 at scale 2 give "L6.0000 T20.0000".
        const double left = area != nullptr ? area->value(CViewArea::innerLeft) : 0.0;
        CString border("L");
        border.append(fourDecimals(left));
        border.append(CString(" T"));
        border.append(fourDecimals(paragraph->y / windowScale()));
        set("outer-border", border);
    }

    CObject* box = nullptr;
    // The box is created as a child named temp-editbox from the "editbox-popup-tag" attribute,
    // with attrs as its starting attributes.
    QEL_TEXTVIEW_PASS(createChild(box, getAttrString("editbox-popup-tag"), CString("temp-editbox"), true, &attrs));
    // closeEditBox and cancelEditBox test editBoxName for an open box. onEditboxTextChanged
    // compares the reported text with editBoxOpenedText.
    editBoxName = box->getFullName();
    editBoxOpenedText = text;
    const CString readout(editBoxName, ".readout");
    // The paragraph's text is the user's: it is stored as it is, never read as brace references (a
    // substitution would expand "{...}" in it), on the box and on its read-out.
    QEL_TEXTVIEW_PASS(box->setAttrStringUnexpanded(CString("title"), text, true));
    // The read-out is looked up under the box's name. A box without one only gets the title on
    // itself.
    if (CObject* readoutView = findObject(readout))
        QEL_TEXTVIEW_PASS(readoutView->setAttrStringUnexpanded(CString("title"), text, true));
    // The read-out's editbox-text-changed reaches this view under the same name. closeEditBox
    // removes this listener.
    listenObject(readout, CString("editbox-text-changed"), CString("editbox-text-changed"));
    QEL_TEXTVIEW_PASS(changeKeyFocus(readout, true));
    // Passing -1, -1 with no button down clears the wrapper's pointer hover; onMouseExit makes the
    // same call.
    wrapper->onPointerMove(false, -1.0, -1.0);
    invalidate();
    return passErrorContext(fireEvent(CString("editbox-shown"), false), QEL_SOURCE_PATH, __LINE__, getFullName());
}

CErrorTrace* CTextView::closeEditBox() {
    // A box already gone is skipped, but the fields below are reset all the same.
    if (!editBoxName.isEmpty())
        if (CObject* box = findObject(editBoxName)) {
            unlistenObject(CString(editBoxName, ".readout"), CString("editbox-text-changed"));
            // The box may be inside one of its own events (its read-out's blur): it goes afterwards.
            box->requestRelease();
        }
    editBoxName = CString();
    editBoxOpenedText = CString();
    editBoxParagraph = -1;
    invalidate();
    // An error from the editbox-hidden handlers is logged and freed here, so closing never fails
    // its caller. The event fires even when no box was open, as happens on each selection change
    // in onMouseRelease.
    if (CErrorTrace* error = fireEvent(CString("editbox-hidden"), false)) {
        logErrorTrace(error);
        freeErrorTrace(error);
    }
    return nullptr;
}

CErrorTrace* CTextView::cancelEditBox() {
    // The pending request is dropped too, so a box that was asked for but not yet opened by
    // handleViewAreaUpdate never appears.
    isEditBoxRequested = false;
    if (editBoxName.isEmpty()) return nullptr;
    QEL_TEXTVIEW_PASS(closeEditBox());
    // The box's field holds the key focus; its blur now reports to nobody.
    return passErrorContext(changeKeyFocus(CString(), false), QEL_SOURCE_PATH, __LINE__, getFullName());
}

CErrorTrace* CTextView::onEditboxTextChanged(CEventParams* params) {
    // The flag is set even for a cancelled or unchanged box. The next onMouseRelease consumes it
    // and starts no click-to-edit delay.
    skipNextClickEdit = true;
    // The opened text is copied before closeEditBox clears editBoxOpenedText.
    const CString opened = editBoxOpenedText;
    QEL_TEXTVIEW_PASS(closeEditBox());
    if (params == nullptr || readAttrBool(findAttrValue(*params, "is-cancelled"))) return nullptr;
    CString text = params->getString("text");
    // An emptied box yields the "editbox-empty-value" attribute instead, which may itself be
    // empty.
    if (text.isEmpty()) text = getAttrString("editbox-empty-value");
    // A box left as it opened was not edited: its old text must not undo what changed the paragraph while
    // it stood open (a drag or a wheel turn on a read-out, the host's automation).
    if (text.compare(opened) == 0) return nullptr;
    // Views that edit on a single or double click only ever request paragraph 0, in onMousePress
    // and moveFocusInTabGroup, so index 0 is used for them. Other views take the reported index.
    const int32_t index = isEditBoxOnDblClick || isEditBoxOnSingleClick ? 0 : params->getInt("paragraph-index");
    wrapper->update();
    // Text equal to the paragraph's present text changes nothing and fires no event.
    if (text.compare(wrapper->getParagraph(index)->text) == 0) return nullptr;
    wrapper->setParagraphText(index, text);
    // The compact size follows the new text before notifyTextChanged and the scroller update run.
    QEL_TEXTVIEW_PASS(updateCompactSize());
    QEL_TEXTVIEW_PASS(notifyTextChanged());
    invalidate();
    QEL_TEXTVIEW_PASS(updateScroller());
    CEventParams changed;
    changed.getOrAdd(CString("paragraph-index"))->value.setInt(index);
    return passErrorContext(fireEventArgs(CString("paragraph-text-changed"), changed, false), QEL_SOURCE_PATH,
                            __LINE__, getFullName());
}

CErrorTrace* CTextView::onEditboxTimer() {
    // releaseLater defers the timer's release, unlike the immediate destroy that onMouseRelease
    // uses. Index -1 opens the selected paragraph, and ask on lets a rename target refuse.
    stopEditDelayTimer(true);
    return passErrorContext(setEditedParagraph(-1, true), QEL_SOURCE_PATH, __LINE__, getFullName());
}

// --- On-screen keyboard ---

CErrorTrace* CTextView::openVirtualKeyboard() {
    // The keyboard last recorded on the window is closed first, so a second keyboard is not opened
    // over it, whichever view opened the first.
    CObject* window = findWindowObject();
    if (window != nullptr) {
        const CString last = window->getAttrString("last-virtual-keyboard");
        if (CObject* open = last.isEmpty() ? nullptr : findObject(last))
            QEL_TEXTVIEW_PASS(open->runEvent(CString("close-window")));
    }
    CEventParams params;
    params.getOrAdd(CString("popup-tag"))->value.setString(getAttrString("virtual-keyboard-tag"));
    params.getOrAdd(CString("is-popup-toggle-always-create"))->value.setInt(1);
    params.getOrAdd(CString("window-alignment"))->value.setString(CString("bottom-local-center"));
    QEL_TEXTVIEW_PASS(runEvent(CString("popup-toggle"), params));
    // localPopupName is read after the toggle and recorded on the window, and the next call closes
    // that keyboard. Without a window nothing is recorded.
    if (window != nullptr && localPopupName != nullptr)
        QEL_TEXTVIEW_PASS(window->setAttrString(CString("last-virtual-keyboard"), *localPopupName, true));
    return nullptr;
}

CErrorTrace* CTextView::onVirtualKeyboardPress(CEventParams* params) {
    const CString key = params != nullptr ? params->getString("key") : CString();
    // A missing or empty key does nothing. Past this line params is non-null, since a null params
    // gives an empty key.
    if (key.isEmpty()) return nullptr;
    const CString capsPath = params->getString("caps-button");
    CObject* capsButton = capsPath.isEmpty() ? nullptr : findObject(capsPath);
    // Caps counts as on only when the named button exists and its "is-active" is set.
    const bool caps = capsButton != nullptr && capsButton->getAttrBool("is-active");
    int32_t code = 0;
    // OK and Tab send the same values that onKeyPress checks as Return and Tab.
    if (key == "OK") code = 0xE006;
    else if (key == "Cancel") code = 0xE001;
    else if (key == "Bkspace") code = 0xE004;
    else if (key == "Tab") code = 0xE005;
    else if (key == "CAPS") {
        // CAPS flips the button and sends no key. With no button, a key-press with code -1 is
        // still run.
        if (capsButton != nullptr) return passErrorContext(capsButton->setAttrInt(CString("is-active"), caps ? 0 : 1, true),
                                                           QEL_SOURCE_PATH, __LINE__, getFullName());
        code = -1;
    } else {
        // Any other key sends its first unit, and a capital letter is lowered by 32 unless caps is
        // on. So "Q" gives 81, then 113, the code of "q", while digits and symbols pass unchanged.
        code = static_cast<int32_t>(key.unitAt(0));
        if (code >= 'A' && code <= 'Z' && !caps) code += 32;
    }
    CEventParams press;
    press.getOrAdd(CString("is-ctrl"))->value.setInt(0);
    press.getOrAdd(CString("is-shift"))->value.setInt(0);
    // The press goes out as this view's key-press event with ctrl and shift cleared, so a letter's
    // case is carried by the code alone.
    press.getOrAdd(CString("keycode"))->value.setInt(code);
    return passErrorContext(runEvent(CString("key-press"), press), QEL_SOURCE_PATH, __LINE__, getFullName());
}

// --- Geometry ---

CErrorTrace* CTextView::handleViewAreaUpdate(const CRect& total, const CRect& clip) {
    QEL_TEXTVIEW_PASS(CView::handleViewAreaUpdate(total, clip));
    // A new window scale (a pop-up learns its display's scale only once its window exists) measures the
    // text again, and a compact view takes the new size: its compact size is kept in scale-free units.
    const double scale = windowScale();
    if (!textNearlyEqual(scale, laidOutScale)) {
        laidOutScale = scale;
        wrapper->invalidateMetrics();
        queueCompactSize();
    }
    if (area != nullptr) {
        const double left = area->value(CViewArea::innerLeft), right = area->value(CViewArea::innerRight);
        const double top = area->value(CViewArea::innerTop), bottom = area->value(CViewArea::innerBottom);
        // The area's inner insets become the wrapper's. Any difference invalidates the metrics and
        // queues a compact size.
        if (!textNearlyEqual(left, wrapper->insetLeft) || !textNearlyEqual(right, wrapper->insetRight) ||
            !textNearlyEqual(top, wrapper->insetTop) || !textNearlyEqual(bottom, wrapper->insetBottom)) {
            wrapper->insetLeft = left;
            wrapper->insetRight = right;
            wrapper->insetTop = top;
            wrapper->insetBottom = bottom;
            wrapper->invalidateMetrics();
            queueCompactSize();
        }
    }
    // A maxTextHeight above 1 turns on automatic height. The text's pixel height over the scale,
    // plus 0.3, becomes the "height" attribute; once it reaches maxTextHeight + 8 it is capped at
    // maxTextHeight. With a max of 100 at scale 2, 60 pixels give 30.3 and 240 pixels give 100.
    if (maxTextHeight > 1.0) {
        double width = 0.0, height = 0.0;
        wrapper->getTextSize(width, height);
        // The height is compared with the last one, so the attribute is only written when the
        // text's height changes.
        if (!textNearlyEqual(height, lastTextHeight)) {
            lastTextHeight = height;
            const double h = height / windowScale();
            QEL_TEXTVIEW_PASS(setAttrDouble(CString("height"), h < maxTextHeight + 8.0 ? h + 0.3 : maxTextHeight, true));
            queueCompactSize();
        }
    }
    // The view's full width and height go to the wrapper, and each change queues a compact size.
    if (!textNearlyEqual(total.width, wrapper->areaWidth)) {
        wrapper->setWidth(total.width);
        queueCompactSize();
    }
    if (!textNearlyEqual(total.height, wrapper->availableHeight)) {
        wrapper->setAvailableHeight(total.height);
        queueCompactSize();
    }
    updateMarkRects();
    // Requests that wait for current geometry are served last. Each flag is cleared before its
    // call, so an error from that call does not leave the request to run again.
    if (isEditBoxRequested) {
        isEditBoxRequested = false;
        QEL_TEXTVIEW_PASS(openEditBox());
    }
    if (isVirtualKeyboardRequested) {
        isVirtualKeyboardRequested = false;
        QEL_TEXTVIEW_PASS(openVirtualKeyboard());
    }
    return nullptr;
}

CErrorTrace* CTextView::updateCompactSize() {
    // Nothing is done before both the wrapper and the area exist.
    if (wrapper == nullptr || area == nullptr) return nullptr;
    double width = 0.0, height = 0.0;
    wrapper->getTextSize(width, height);
    // The area takes pixels at its current scale and keeps them as scale-free units, as the "compact-width"
    // and "compact-height" attributes give them (units times the window scale). The width counts the glyphs'
    // ink; a wrapped text asks for its lines unwrapped, so that its box grows to the text up to its
    // "max-width" and the lines wrap only past it.
    const double extent = isTextWrapped ? wrapper->getNaturalExtent() : wrapper->getTextExtent();
    // An editable text asks for 2 more than its extent. The height is rounded up, so 20.2 gives
    // 21.
    area->setCompactWidth(extent + (wrapper->isReadOnly ? 0.0 : 2.0));
    area->setCompactHeight(std::ceil(height));
    // Scroll ratios follow the new size before the cursor, selection and mark rectangles are
    // refreshed.
    QEL_TEXTVIEW_PASS(updateScrollRatios());
    wrapper->refreshCursor();
    wrapper->refreshSelection();
    updateMarkRects();
    // Until scrollToTargetUntil passes, each recompute re-centres scrollTargetParagraph with
    // fromLayout on.
    if (getTime() < scrollToTargetUntil) QEL_TEXTVIEW_PASS(scrollToParagraph(true));
    return nullptr;
}

CErrorTrace* CTextView::updateScrollRatios() {
    // Only a scrollable area with at least one pixel of clip height gets ratios.
    if (area == nullptr || !area->isScrollable || area->clipRect.height < 1.0) return nullptr;
    double textWidth = 0.0, textHeight = 0.0;
    wrapper->getTextSize(textWidth, textHeight);
    // The content size adds the inner insets on both sides to the text size, rounded half away
    // from zero.
    const double contentWidth =
        roundHalfAwayReal(area->value(CViewArea::innerLeft) + area->value(CViewArea::innerRight) + textWidth);
    const double contentHeight =
        roundHalfAwayReal(area->value(CViewArea::innerTop) + area->value(CViewArea::innerBottom) + textHeight);
    struct Axis {
        double visible, content;
        CViewArea::LayoutVar offsetVar;
        const char* offsetName;
        const char* ratioName;
    } const axes[2] = {{area->clipRect.width, contentWidth, CViewArea::scrollX, "offset-x", "ratio-x"},
                       {area->clipRect.height, contentHeight, CViewArea::scrollY, "offset-y", "ratio-y"}};
    for (const Axis& axis : axes) {
        // The ratio is the visible part of the content, clamped to 0..1. Content of a pixel or
        // less gives 1, and a ratio above 0.99 snaps to 1, so a nearly fitting text shows no
        // scroll. A clip of 200 over content of 500 gives 0.4, and an offset beyond 0.6 is pulled
        // back to 0.6.
        double ratio = axis.content > 1.0 ? std::clamp(axis.visible / axis.content, 0.0, 1.0) : 1.0;
        if (ratio > 0.99) ratio = 1.0;
        if (area->value(axis.offsetVar) > 1.0 - ratio)
            QEL_TEXTVIEW_PASS(setAttrDouble(CString(axis.offsetName), 1.0 - ratio, true));
        QEL_TEXTVIEW_PASS(setAttrDouble(CString(axis.ratioName), ratio, true));
    }
    // One scroll step is one line as a fraction of the clip height. A lineHeightModifier of 3 at
    // scale 2 gives 6, and an ascent plus descent of 15.2 rounds up to 16. The line is then 22,
    // and a clip of 200 gives 0.11.
    if (CView* scroller = findScrollerV()) {
        wrapper->update();
        const double line = 2.0 * roundHalfAwayReal(0.5 * wrapper->lineHeightModifier * windowScale()) +
                            std::ceil(wrapper->ascent + wrapper->descent);
        QEL_TEXTVIEW_PASS(scroller->setAttrDouble(CString("scroll-step-size"), line / area->clipRect.height, true));
    }
    return passErrorContext(updateScroller(), QEL_SOURCE_PATH, __LINE__, getFullName());
}

CErrorTrace* CTextView::scrollToParagraph(bool fromLayout) {
    const int32_t target = scrollTargetParagraph;
    // With no target, no area, or an area under a pixel high, the scroll stays as it is.
    if (target < 0 || area == nullptr || area->totalRect.height < 1.0) return nullptr;
    // ratioY is the visible fraction. An unscrollable area uses 1, which bounds the offset at 0.
    const double ratio = area->isScrollable ? area->value(CViewArea::ratioY) : 1.0;
    wrapper->update();
    // A target past the last paragraph scrolls to the end.
    if (target >= wrapper->getParagraphCount()) {
        QEL_TEXTVIEW_PASS(setAttrDouble(CString("offset-y"), 1.0 - ratio, true));
        return passErrorContext(updateScroller(), QEL_SOURCE_PATH, __LINE__, getFullName());
    }
    const double y = wrapper->getParagraph(target)->y;
    // When called from layout, a target at y 1 or less is left alone.
    if (fromLayout && y <= 1.0) return nullptr;
    double y2 = wrapper->getParagraph(target + 1)->y;
    // The next paragraph's top ends the target. For the last paragraph, or a next top under 1, the
    // target's own y is used.
    if (target + 1 >= wrapper->getParagraphCount() || y2 < 1.0) y2 = y;
    double textWidth = 0.0, textHeight = 0.0;
    wrapper->getTextSize(textWidth, textHeight);
    // A text of no height has nothing to scroll.
    const double offset = textHeight > 0.0 ? ((y + y2) / 2.0 - area->clipRect.height / 2.0) / textHeight : 0.0;
    // The paragraph's middle is placed at the clip's middle, as a fraction of the text height. A y
    // of 300, a next top of 320, a clip of 200 and a text height of 1000 give (310 - 100) / 1000 =
    // 0.21, which is then clamped to 0..1 - ratio.
    QEL_TEXTVIEW_PASS(setAttrDouble(CString("offset-y"), std::clamp(offset, 0.0, std::max(0.0, 1.0 - ratio)), true));
    return passErrorContext(updateScroller(), QEL_SOURCE_PATH, __LINE__, getFullName());
}

}  // namespace qel
