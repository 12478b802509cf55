// CTextView: keys, Tab through the tab group, pointer hover, press and release (selection, the remove
// glyph, the pop-up list result, the click-to-edit delay), wheel, auto-click and the whole-text clipboard.
// See CTextView.h. UI thread only.
#include <algorithm>
#include <cmath>

#include "Core/CErrorTrace.h"
#include "Core/CEventParams.h"
#include "UI/CDynList.h"
#include "UI/CTextView.h"
#include "UI/CValueList.h"
#include "UI/CViewArea.h"
#include "UI/CWindowRenderer.h"

namespace qel {

namespace {

// onKeyPress singles out these key codes, and the on-screen keyboard's Tab and OK send the same
// values.
constexpr int32_t kTextViewKeyTab = 0xE005;
constexpr int32_t kTextViewKeyReturn = 0xE006;

}  // namespace

// A macro defined in a .cpp file is visible only there. On an error it returns from the enclosing
// member with the error wrapped in this file's path, the line and the view's full name.
#define QEL_TEXTVIEW_PASS(expr) \
    do { if (CErrorTrace* e_ = (expr)) return passErrorContext(e_, QEL_SOURCE_PATH, __LINE__, getFullName()); } while (0)

// --- Keys ---

CErrorTrace* CTextView::onKeyPress(CEventParams* params) {
    const bool isCtrl = readEventBool(params, "is-ctrl");
    const bool isShift = readEventBool(params, "is-shift");
    // A null params reads as code 0, which goes to the wrapper like any other key.
    const int32_t code = params != nullptr ? params->getInt("keycode") : 0;
    // With isAcceptEnter set, Return ends editing by clearing the key focus instead of reaching
    // the wrapper.
    if (isAcceptEnter && code == kTextViewKeyReturn) return passErrorContext(changeKeyFocus(CString(), false), QEL_SOURCE_PATH,
                                                                     __LINE__, getFullName());
    // Every key except a plain Tab goes to the wrapper, Ctrl+Tab included. A plain Tab moves
    // through the tab group, backwards with Shift.
    if (code != kTextViewKeyTab || isCtrl) {
        bool notHandled = false;
        wrapper->handleKey(code, isCtrl, isShift, notHandled);
        // The size is recomputed after every key, since the key may have changed the text.
        QEL_TEXTVIEW_PASS(updateCompactSize());
        if (notHandled) {
            // Escape: the focus goes at once, whatever the window was told to keep.
            if (CWindowRenderer* renderer = getWindowRenderer()) renderer->focusKeepDeadline = 0.0;
            QEL_TEXTVIEW_PASS(dropKeyFocus());
        }
        return nullptr;
    }
    return passErrorContext(moveFocusInTabGroup(isShift), QEL_SOURCE_PATH, __LINE__, getFullName());
}

CErrorTrace* CTextView::moveFocusInTabGroup(bool backwards) {
    // The read-out of an edit box moves within its owner's group.
    CTextView* source = this;
    // A view carrying "temp-editbox-owner", which openEditBox sets on its boxes, uses its owner's
    // group, root and position.
    const CString& owner = getAttrString("temp-editbox-owner");
    if (!owner.isEmpty())
        if (auto* ownerView = dynamic_cast<CTextView*>(findObject(owner))) source = ownerView;
    if (source->tabGroupListPath.isEmpty()) return nullptr;
    // The group list path is resolved from the source's root view, or from the source itself when
    // it has none.
    CObject* root = source->rootView != nullptr ? static_cast<CObject*>(source->rootView) : source;
    auto* list = dynamic_cast<CValueList*>(root->findObject(source->tabGroupListPath));
    if (list == nullptr) return nullptr;
    const CStringArray members = list->values;
    const int32_t n = members.count();
    // The list needs at least two members with the source among them; otherwise the focus does not
    // move.
    if (n < 2) return nullptr;
    int32_t at = -1;
    for (int32_t i = 0; i < n && at < 0; ++i)
        if (members[i].compare(source->getFullName()) == 0) at = i;
    if (at < 0) return nullptr;
    const int32_t step = backwards ? -1 : 1;
    // The search takes up to 2n steps and wraps both ways: (at + step + n) % n turns 0, with a
    // step of -1 and n of 4, into 3. It passes over missing objects, the source, this view, views
    // that are not effectively visible and views with any disabled ancestor.
    for (int32_t tries = 0; tries < 2 * n; ++tries) {
        at = (at + step + n) % n;
        auto* candidate = dynamic_cast<CView*>(findObject(members[at]));
        if (candidate == nullptr || candidate == source || candidate == this) continue;
        if (candidate->area == nullptr || !candidate->area->isEffectivelyVisible) continue;
        bool disabled = false;
        for (CViewBasePlacement* v = candidate; v != nullptr && !disabled; v = v->parentView) disabled = v->isDisabled;
        if (disabled) continue;
        auto* textView = dynamic_cast<CTextView*>(candidate);
        // A text view that edits on click is asked to open its edit box on paragraph 0 instead of
        // taking the focus itself.
        if (textView != nullptr && (textView->isEditBoxOnDblClick || textView->isEditBoxOnSingleClick))
            return passErrorContext(textView->setEditedParagraph(0, true), QEL_SOURCE_PATH, __LINE__, getFullName());
        return passErrorContext(changeKeyFocus(candidate->getFullName(), true), QEL_SOURCE_PATH, __LINE__,
                                getFullName());
    }
    // When no member qualifies, the focus stays where it is.
    return nullptr;
}

// --- Pointer ---

CErrorTrace* CTextView::onMouseEnter() {
    // The hover state is set before the view's mouse-enter command runs.
    QEL_TEXTVIEW_PASS(setStates(CString("hover"), false));
    return passErrorContext(runCommand(CString("mouse-enter"), nullptr), QEL_SOURCE_PATH, __LINE__, getFullName());
}

CErrorTrace* CTextView::onMouseExit() {
    QEL_TEXTVIEW_PASS(unsetStates(CString("hover"), false));
    QEL_TEXTVIEW_PASS(runCommand(CString("mouse-exit"), nullptr));
    // Passing -1, -1 with no button down clears the wrapper's hover.
    wrapper->onPointerMove(false, -1.0, -1.0);
    return nullptr;
}

CErrorTrace* CTextView::onMouseTopExit() {
    // Only the wrapper's hover is cleared here; the hover state and the mouse-exit command stay
    // untouched.
    wrapper->onPointerMove(false, -1.0, -1.0);
    return nullptr;
}

CErrorTrace* CTextView::onMouseMove(CEventParams* params) {
    // The pointer position kept after a paragraph removal is dropped on the next move.
    pendingPointerX = pendingPointerY = 0.0;
    const int32_t count = wrapper->getParagraphCount();
    // A stale hover index past the last paragraph counts as -1.
    const int32_t hoverBefore = wrapper->hoverParagraph < count ? wrapper->hoverParagraph : -1;
    const double x = readEventDouble(params, "x"), y = readEventDouble(params, "y");
    // The move drags only while a press in this view is held with the left button.
    wrapper->onPointerMove(isPointerDown && readEventBool(params, "is-button-l"), x, y);
    // A hover that moves to another paragraph restarts the window's auto-click.
    if (wrapper->hoverParagraph != hoverBefore)
        if (CObject* window = findWindowObject()) QEL_TEXTVIEW_PASS(window->runEvent(CString("reset-auto-click")));
    updateRemoveGlyphHover(x, y);
    return passErrorContext(runCommand(CString("mouse-move"), params), QEL_SOURCE_PATH, __LINE__, getFullName());
}

void CTextView::updateRemoveGlyphHover(double x, double y) {
    // Without a remove glyph, both flags stay off.
    if (removeGlyph == nullptr) {
        isOverRemoveGlyph = isRemoveGlyphPressed = false;
        return;
    }
    placeRemoveGlyph(false);
    // The pointer is view-local. Adding the area's origin and flooring puts it in the same
    // coordinates as removeGlyphRect, which placeRemoveGlyph has just refreshed.
    const double viewX = area != nullptr ? area->totalRect.x : 0.0, viewY = area != nullptr ? area->totalRect.y : 0.0;
    const int32_t gx = static_cast<int32_t>(std::floor(viewX + x));
    const int32_t gy = static_cast<int32_t>(std::floor(viewY + y));
    const int32_t m = static_cast<int32_t>(std::floor(4.0 * windowScale()));
    const int32_t rx = removeGlyphRect[0], ry = removeGlyphRect[1], rw = removeGlyphRect[2], rh = removeGlyphRect[3];
    // The hit box is the glyph widened by 4 units on each side, in pixels. At scale 1.5 the margin
    // is 6, so a glyph at x 100 that is 12 wide takes pointer x from 94 to 117. A glyph under a
    // pixel wide is never hit.
    const bool over = rw >= 1 && rx - m <= gx && gx < rx + rw + m && ry - m <= gy && gy < ry + rh + m;
    if (over != isOverRemoveGlyph) {
        isOverRemoveGlyph = over;
        wrapper->invalidateParagraph(wrapper->hoverParagraph);
    }
}

CErrorTrace* CTextView::onMousePress(CEventParams* params) {
    const double x = readEventDouble(params, "x"), y = readEventDouble(params, "y");
    updateRemoveGlyphHover(x, y);
    bool isDouble = readEventBool(params, "is-double-click");
    // A double click on the glyph or on a disabled line counts as a single one. params is
    // rewritten so the mouse-press command sees the same.
    if (isDouble && (isOverRemoveGlyph || wrapper->isDisabledAt(y))) {
        isDouble = false;
        if (params != nullptr) params->getOrAdd(CString("is-double-click"))->value.setInt(0);
    }
    isPointerDown = true;
    // A press on the glyph only arms it, and onMouseRelease removes the paragraph. The wrapper
    // never sees this press.
    if (isOverRemoveGlyph) {
        isRemoveGlyphPressed = true;
        wrapper->invalidateParagraph(wrapper->hoverParagraph);
        return nullptr;
    }
    // Read-only views turn clicks into edits. In single-click mode every press except a double one
    // requests an edit. A double click on an enabled line either requests the edit or, when there
    // is a selection, fires paragraph-dbl-clicked.
    if (wrapper->isReadOnly) {
        if (isEditBoxOnSingleClick && !isDouble) QEL_TEXTVIEW_PASS(setEditedParagraph(0, true));
        if (isDouble && !wrapper->isDisabledAt(y)) {
            if (isEditBoxOnDblClick) {
                QEL_TEXTVIEW_PASS(setEditedParagraph(0, true));
            } else {
                // The release that ends this double click must not start the click-to-edit delay.
                skipNextClickEdit = true;
                if (wrapper->selectedParagraph >= 0)
                    QEL_TEXTVIEW_PASS(fireEvent(CString("paragraph-dbl-clicked"), false));
            }
        }
    }
    wrapper->onPointerPress(isDouble, x, y);
    return passErrorContext(runCommand(CString("mouse-press"), params), QEL_SOURCE_PATH, __LINE__, getFullName());
}

CErrorTrace* CTextView::removeHoveredParagraph() {
    CValueList* list = valueListTarget.resolve();
    const int32_t hovered = wrapper->hoverParagraph;
    // Removal needs the value list and a hovered paragraph that is in range.
    if (list == nullptr || hovered < 0 || hovered >= wrapper->getParagraphCount()) return nullptr;
    const bool hasScroll = area != nullptr && area->isScrollable;
    double width = 0.0, height = 0.0;
    wrapper->getTextSize(width, height);
    // The scroll is kept in pixels across the removal. A scrollY of 0.25 over 800 pixels is 200,
    // which over the new 760 pixels becomes about 0.263.
    const double scrolledPixels = (hasScroll ? area->value(CViewArea::scrollY) : 0.0) * height;

    CStringArray values = list->values;
    // A paragraph past the end of the list's values is removed from the text alone, and the values
    // and the selection stay as they are.
    if (hovered < values.count()) {
        CStringArray kept;
        for (int32_t i = 0; i < values.count(); ++i)
            if (i != hovered) kept.add(values[i]);
        values = kept;
        // The selection follows the removal: the removed paragraph is deselected, and a later one
        // moves up by one.
        const int32_t selected = wrapper->selectedParagraph;
        if (hovered == selected) wrapper->setSelectedParagraph(-1);
        else if (hovered < selected) wrapper->setSelectedParagraph(selected - 1);
    }
    wrapper->removeParagraph(hovered);
    wrapper->hoverParagraph = -1;
    // The list receives the values after the wrapper has dropped the paragraph.
    QEL_TEXTVIEW_PASS(list->setValues(values));

    // The content under the pointer keeps its place on the screen.
    if (hasScroll) {
        wrapper->getTextSize(width, height);
        const double limit = 1.0 - area->value(CViewArea::ratioY);
        const double offset = height > 0.0 ? scrolledPixels / height : 0.0;
        QEL_TEXTVIEW_PASS(setAttrDouble(CString("offset-y"), std::clamp(offset, 0.0, std::max(0.0, limit)), true));
    }
    QEL_TEXTVIEW_PASS(updateScroller());
    return nullptr;
}

CErrorTrace* CTextView::deliverResult(CObject* resultTarget) {
    const int32_t selected = wrapper->selectedParagraph;
    const CString& indexAttr = getAttrString("result-target-index-attr");
    // When "result-target-index-attr" is set, the selected index is written to the target under
    // the name it gives.
    if (!indexAttr.isEmpty()) QEL_TEXTVIEW_PASS(resultTarget->setAttrInt(indexAttr, selected, true));
    const CString& redirectAttr = getAttrString("result-target-redirect-attr");
    // Without a redirect attribute, nothing more goes out. With one, the receiver is the object
    // whose path the target holds under that attribute.
    if (redirectAttr.isEmpty()) return nullptr;
    const CString receiverPath = resultTarget->getAttrString(redirectAttr);
    CObject* receiver = receiverPath.isEmpty() ? nullptr : findObject(receiverPath);
    if (receiver == nullptr) return nullptr;
    CEventParams result;
    // A dynamic list fills in its item parameters, list id and index. Otherwise a list id of -1
    // marks a plain list.
    if (getDynListSource() != nullptr) {
        QEL_TEXTVIEW_PASS(getDynListResultParams(selected, result));
    } else {
        result.getOrAdd(CString("list-id"))->value.setInt(-1);
        result.getOrAdd(CString("index"))->value.setInt(selected);
    }
    result.getOrAdd(CString("text"))->value.setString(
        selected >= 0 && selected < sourceTitles.count() ? sourceTitles[selected] : wrapper->getParagraph(selected)->text);
    // source-popup names the root view, or this view when it has none.
    CObject* popupRoot = rootView != nullptr ? static_cast<CObject*>(rootView) : this;
    result.getOrAdd(CString("source-popup"))->value.setString(popupRoot->getFullName());
    return passErrorContext(receiver->runEvent(CString("popup-result"), result), QEL_SOURCE_PATH, __LINE__,
                            getFullName());
}

void CTextView::stopEditDelayTimer(bool releaseLater) {
    // Without a timer there is nothing to stop. The tick listener is removed first, so no tick
    // arrives after this. releaseLater asks for a later release instead of destroying the timer
    // now, and the pointer is cleared either way.
    if (editDelayTimer == nullptr) return;
    unlistenObject(editDelayTimer->getFullName(), CString("tick"));
    if (releaseLater) editDelayTimer->requestRelease();
    else editDelayTimer->destroy();
    editDelayTimer = nullptr;
}

CErrorTrace* CTextView::onMouseRelease(CEventParams* params) {
    isPointerDown = false;
    const double x = readEventDouble(params, "x"), y = readEventDouble(params, "y");
    // A release on a disabled line selects nothing, starts no delay and runs no mouse-release
    // command.
    if (wrapper->isDisabledAt(y)) {
        // A press that began on the remove glyph must not linger until some later release elsewhere.
        isRemoveGlyphPressed = false;
        return nullptr;
    }
    // A release after a glyph press removes the hovered paragraph, wherever the release lands. It
    // stores the pointer in the area's outer coordinates, and onMouseMove clears it.
    if (isRemoveGlyphPressed) {
        isRemoveGlyphPressed = false;
        QEL_TEXTVIEW_PASS(removeHoveredParagraph());
        if (area != nullptr) {
            pendingPointerX = area->totalRect.x + x;
            pendingPointerY = area->totalRect.y + y;
        }
        return nullptr;
    }

    const int32_t before = wrapper->selectedParagraph;
    wrapper->onPointerRelease(x, y);
    const int32_t selected = wrapper->selectedParagraph;
    const int32_t hovered = wrapper->hoverParagraph;
    // hitSelected means the selection stayed on a paragraph and the pointer is over an enabled
    // one.
    const bool hitSelected = selected == before && selected >= 0 && hovered >= 0 &&
                             !wrapper->getParagraph(hovered)->isDisabled;
    // A changed selection, or any release while doSendSameResult is set, counts as a choice. The
    // box closes and a sub-list opens if the item has one; only otherwise does the result go to
    // the target.
    if (selected != before || doSendSameResult) {
        QEL_TEXTVIEW_PASS(fireEvent(CString("selected-paragraph-changed"), false));
        QEL_TEXTVIEW_PASS(closeEditBox());
        const CString& targetPath = getAttrString("result-target");
        CObject* resultTarget = targetPath.isEmpty() ? nullptr : findObject(targetPath);
        bool opened = false;
        QEL_TEXTVIEW_PASS(openSubList(selected, opened));
        if (!opened && resultTarget != nullptr) QEL_TEXTVIEW_PASS(deliverResult(resultTarget));
    }
    // With is-selected-paragraph-click-cancels, a click on the item that is already selected
    // closes the window.
    if (hitSelected && getAttrBool("is-selected-paragraph-click-cancels")) {
        // An item that opens a sub-list keeps the list open: the click is a way into the cascade.
        CDynList* list = getDynListSource();
        if (list == nullptr || list->getSubListId(dynListId, selected) == -1)
            QEL_TEXTVIEW_PASS(runEvent(CString("close-window")));
    }

    // Click-to-edit: a second click on the selected paragraph opens its edit box after a delay, unless a
    // double click or a finished edit claimed this release.
    stopEditDelayTimer(false);
    // Any earlier delay was destroyed just above, so each release starts the delay afresh.
    // skipNextClickEdit is spent on exactly one release.
    if (skipNextClickEdit) {
        skipNextClickEdit = false;
    } else if (hitSelected && isEditBoxOnClick) {
        // The timer gets "paragraph-click-edit-delay" as its interval, and its tick reaches this
        // view as editbox-timer.
        CAttrMap attrs;
        attrs.getOrAdd("interval")->value.setDouble(getAttrDouble("paragraph-click-edit-delay"));
        CObject* timer = nullptr;
        QEL_TEXTVIEW_PASS(createChild(timer, getAttrString("interval-timer-tag"), CString("editbox-timer"), true, &attrs));
        editDelayTimer = timer;
        listenObject(timer->getFullName(), CString("tick"), CString("editbox-timer"));
    }
    return passErrorContext(runCommand(CString("mouse-release"), params), QEL_SOURCE_PATH, __LINE__, getFullName());
}

CErrorTrace* CTextView::onMouseReleaseR(CEventParams* params) {
    // With is-right-click-selects, a right release first does everything a left release does.
    if (getAttrBool("is-right-click-selects")) QEL_TEXTVIEW_PASS(onMouseRelease(params));
    return passErrorContext(runCommand(CString("mouse-release-r"), params), QEL_SOURCE_PATH, __LINE__, getFullName());
}

CErrorTrace* CTextView::onMouseWheel(CEventParams* params) {
    // Turning the wheel ends any editing in the window.
    if (CWindowRenderer* renderer = getWindowRenderer()) renderer->focusKeepDeadline = 0.0;
    QEL_TEXTVIEW_PASS(dropKeyFocus());
    // The focus is dropped before this check, so even a view that does not scroll ends editing.
    // The wheel is forwarded only when isScrollable is set and initState is at least 3.
    if (!isScrollable || initState < 3) return nullptr;
    QEL_TEXTVIEW_PASS(forwardMouseWheel(params));
    // The layout is updated so the hover below is taken against the scrolled text.
    QEL_TEXTVIEW_PASS(updateLayout());
    CPoint p;
    // If the pointer is inside the view, the paragraph now under it becomes the hovered one.
    if (area != nullptr && getMousePosition(p, false, true) && p.x >= 0.0 && p.x < area->totalRect.width &&
        p.y >= 0.0 && p.y < area->totalRect.height)
        wrapper->onPointerMove(false, p.x, p.y);
    return nullptr;
}

CErrorTrace* CTextView::onAutoClick(CEventParams* params) {
    // An auto-click selects like a release but delivers no result and fires no event. Only a
    // changed selection opens a sub-list.
    const int32_t before = wrapper->selectedParagraph;
    wrapper->onPointerRelease(readEventDouble(params, "x"), readEventDouble(params, "y"));
    if (wrapper->selectedParagraph == before) return nullptr;
    bool opened = false;
    return passErrorContext(openSubList(wrapper->selectedParagraph, opened), QEL_SOURCE_PATH, __LINE__, getFullName());
}

// --- Clipboard ---

CErrorTrace* CTextView::onCopy() {
    // The whole text is selected and copied, and then the selection is collapsed.
    wrapper->selectAll(false);
    wrapper->copySelection();
    wrapper->collapseSelection(true);
    return nullptr;
}

CErrorTrace* CTextView::onPaste() {
    // A paste replaces any selection, with the cursor shown for the edit and hidden after it. The
    // size follows before listeners hear of the change.
    wrapper->showCursor(true, true);
    wrapper->deleteSelection(true);
    wrapper->paste();
    wrapper->hideCursor();
    QEL_TEXTVIEW_PASS(updateCompactSize());
    return passErrorContext(notifyTextChanged(), QEL_SOURCE_PATH, __LINE__, getFullName());
}

}  // namespace qel
