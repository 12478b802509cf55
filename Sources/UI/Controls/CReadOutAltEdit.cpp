// CReadOutAlt: focus and blur, keys, mouse selection, the box's own undo history, the clipboard, the commit
// to the parameter, the tab order and the on-screen keyboard.
#include <algorithm>

#include "Core/CClipboardText.h"
#include "Core/CErrorTrace.h"
#include "Core/CEventParams.h"
#include "UI/CGlobalSettings.h"
#include "UI/CLayoutExprEngine.h"
#include "UI/CUIParam.h"
#include "UI/CValueList.h"
#include "UI/CViewArea.h"
#include "UI/CWindowRenderer.h"
#include "UI/CWindowSharedData.h"
#include "UI/Controls/CReadOutAlt.h"

namespace qel {

namespace {

// Editing commands use codes in a private range above 0xDFFF. onKeyPress treats any keycode from 1
// to 0xDFFF as a typed character and anything higher as a command.
enum : int32_t {
    kBoxEscape = 0xE001, kBoxDelete = 0xE003, kBoxBackspace = 0xE004, kBoxTab = 0xE005, kBoxReturn = 0xE006,
    kBoxHome = 0xE007, kBoxEnd = 0xE008, kBoxPageUp = 0xE009, kBoxPageDown = 0xE00A, kBoxLeft = 0xE00B,
    kBoxRight = 0xE00C, kBoxUp = 0xE00D, kBoxDown = 0xE00E, kBoxSelectAll = 0xE014, kBoxCut = 0xE015,
    kBoxCopy = 0xE016, kBoxPaste = 0xE017, kBoxUndo = 0xE018, kBoxRedo = 0xE019,
};

// A null params block reads as false, so callers can pass a missing event without checking it
// first.
bool valueBoxFlag(CEventParams* params, const char* name) {
    return params != nullptr && readAttrBool(findAttrValue(*params, name));
}

}  // namespace

// --- Caret and history ---

void CReadOutAlt::setCaret(int32_t newCaret, int32_t start, int32_t end, bool keepScroll) {
    // Clamps the caret and both selection ends to -1..n, where -1 means none. For example, with
    // "abc", setCaret(7, 0, 9) gives caret 3 and selection 0..3. When the caret really moves and
    // keepScroll is set on scrolled text, the scroll offset shifts by the x distance between the
    // old and new glyph boundaries. Indices past glyphX use its last entry.
    const int32_t n = int32_t(editText.size());
    if (newCaret != caret) {
        isCaretVisible = true;
        // Setting isCaretHold makes the next cursor-timer tick skip its blink toggle, so the caret
        // stays visible right after it moves.
        isCaretHold = true;
        if (keepScroll && scrollOffset != 0.0 && caret >= 0) {
            const auto boundary = [&](int32_t i) { return glyphX[size_t(std::clamp(i, 0, int32_t(glyphX.size()) - 1))]; };
            scrollOffset += boundary(newCaret) - boundary(caret);
            invalidate();
        }
    }
    caret = std::clamp(newCaret, -1, n);
    selectionStart = std::clamp(start, -1, n);
    selectionEnd = std::clamp(end, -1, n);
    updateCaret(false);
    updateSelectionRect();
}

// Moves one step forward and cuts off every entry beyond it, so a push after an undo drops the
// redo branch. Starting from -1, the first push lands at index 0. Each entry stores the caret and
// a copy of the text.
void CReadOutAlt::pushUndoState() {
    ++historyPosition;
    history.resize(size_t(historyPosition) + 1);
    history[size_t(historyPosition)] = CUndoEntry{caret, editText};
}

CErrorTrace* CReadOutAlt::undoStep(int32_t direction) {
    // Going back from the newest entry keeps the present state first, for redo to return to.
    if (direction < 0 && historyPosition >= 0 && historyPosition == int32_t(history.size()) - 1) pushUndoState();
    // Entries whose text equals the current text are skipped, so steps that only moved the caret
    // cost no keypress. For example, history ["a","ab","ab"] at position 2 with text "ab" undoes
    // straight to "a".
    int32_t p = historyPosition;
    do {
        p += direction;
    } while (p >= 0 && p < int32_t(history.size()) && history[size_t(p)].text == editText);
    // Running off either end leaves the text unchanged and is not an error.
    if (p < 0 || p >= int32_t(history.size())) return nullptr;
    const CUndoEntry entry = history[size_t(p)];
    // If setText fails, p is not adopted as the history position.
    if (CErrorTrace* error = setText(entry.text)) return QEL_PASS_IN(error, this);
    setCaret(entry.caret, -1, -1, false);
    historyPosition = p;
    return nullptr;
}

// Collects every index where a non-break character follows a break character or the text start,
// then picks one relative to position. With "ab cd" and a space break, the starts are {0,3}.
// Backward from 4 gives 3, backward from 3 gives 0, and forward from 1 gives 3.
int32_t CReadOutAlt::findWordStart(int32_t position, int32_t direction) const {
    const int32_t n = int32_t(editText.size());
    auto isBreak = [&](int32_t i) { return wordBreakChars.find(editText[size_t(i)]) != std::u32string::npos; };
    std::vector<int32_t> starts;
    for (int32_t i = 0; i < n; ++i)
        if (!isBreak(i) && (i == 0 || isBreak(i - 1))) starts.push_back(i);
    int32_t k = -1;  // the word that begins at or before the position
    for (size_t i = 0; i < starts.size(); ++i)
        if (starts[i] <= position) k = int32_t(i);
    // A position before the first word, or text with no words, goes back to 0 or forward to the
    // first word start, or to n when there is none.
    if (k < 0) return direction < 0 ? 0 : (starts.empty() ? n : starts[0]);
    if (direction < 0) {
        if (position > starts[size_t(k)]) return starts[size_t(k)];
        return k > 0 ? starts[size_t(k - 1)] : 0;
    }
    return size_t(k + 1) < starts.size() ? starts[size_t(k + 1)] : n;
}

// --- Focus ---

bool CReadOutAlt::isKeyboardWanted() {
    // Both the box's own permission and the global setting are needed. A missing settings object
    // counts as no.
    if (!isVirtualKeyboardAllowed) return false;
    CGlobalSettings* settings = globalSettings.getChecked();
    return settings != nullptr && settings->isShowVirtualKeyboard;
}

CErrorTrace* CReadOutAlt::onFocus(CEventParams* params) {
    // This snapshot is what Escape restores and what blur compares against to decide whether to
    // commit.
    committedText = editText;
    isFocused = true;
    const bool byTab = valueBoxFlag(params, "is-tab");
    // Tab focus always selects everything. Select-all-on-focus also sets pressKeepsSelection, so
    // the mouse press that gave the focus does not collapse the selection in onMousePress.
    if (isSelectAllOnFocus || byTab) {
        const int32_t n = int32_t(editText.size());
        setCaret(n, 0, n, false);
        if (!byTab) pressKeepsSelection = true;
    }
    // The history starts empty. The first real key press pushes the starting state and saves it
    // for Escape.
    history.clear();
    historyPosition = -1;
    isHistoryResetPending = true;
    invalidate();
    // Subscribes to the window's cursor-timer tick to blink the caret. onBlur unsubscribes using
    // the same name.
    if (rootView != nullptr) {
        CString timer = rootView->getAttrString("window");
        timer.append(CString(".cursor-timer"));
        listenObject(rootView->resolveFullName(timer), CString("tick"), CString("cursor-timer"));
    }
    // The keyboard is only marked pending here, and openPendingKeyboard consumes the flag. The
    // renderer's focus-keep deadline is set 0.2 past the shared update clock, or 0.2 when there is
    // no shared data.
    if (isKeyboardWanted()) {
        isKeyboardPending = true;
        if (CWindowRenderer* renderer = getWindowRenderer())
            renderer->focusKeepDeadline = (windowSharedData != nullptr ? windowSharedData->updateClock() : 0.0) + 0.2;
        if (area != nullptr && area->engine != nullptr) area->engine->queueAreaUpdate(area);
    }
    return passErrorContext(runCommand(CString("focus"), params), QEL_SOURCE_PATH, __LINE__, getFullName());
}

// Order matters. It toggles the keyboard popup, clears the focus state, stops the blink timer,
// runs the blur command, hides the caret and copies the text into the title. Only then does it
// commit and fire editbox-text-changed, and only if the text differs from the focus snapshot.
CErrorTrace* CReadOutAlt::onBlur() {
    if (isKeyboardWanted()) {
        CEventParams none;
        if (CErrorTrace* error = runEvent(CString("popup-toggle"), none)) return QEL_PASS_IN(error, this);
    }
    isFocused = false;
    invalidate();
    if (rootView != nullptr) {
        CString timer = rootView->getAttrString("window");
        timer.append(CString(".cursor-timer"));
        unlistenObject(rootView->resolveFullName(timer), CString("tick"));
    }
    if (CErrorTrace* error = runCommand(CString("blur"), nullptr)) return QEL_PASS_IN(error, this);
    setCaret(-1, -1, -1, false);
    if (CErrorTrace* error = setAttrString(CString("title"), readoutAltFromU32(editText), false))
        return QEL_PASS_IN(error, this);
    if (editText == committedText) return nullptr;
    committedText = editText;
    if (CErrorTrace* error = commitValue()) return QEL_PASS_IN(error, this);
    CEventParams changed;
    changed.getOrAdd(CString("text"))->value.setString(readoutAltFromU32(editText));
    changed.getOrAdd(CString("paragraph-index"))->value.setInt(0);
    changed.getOrAdd(CString("is-cancelled"))->value.setInt(0);
    return passErrorContext(fireEventArgs(CString("editbox-text-changed"), changed, false), QEL_SOURCE_PATH, __LINE__,
                            getFullName());
}

// Empty typed text falls back to the default-value attribute. Text equal to the parameter's
// current display is not written. Otherwise the write is wrapped in beginChange/endChange. This
// method always returns null.
CErrorTrace* CReadOutAlt::commitValue() {
    if (uiParam == nullptr) return nullptr;
    const CString shown = valueText();
    CString typed = readoutAltFromU32(editText);
    if (typed.isEmpty()) typed = getAttrString("default-value");
    if (typed.compare(shown) == 0) return nullptr;
    uiParam->beginChange(false, -1, nullptr, false);
    uiParam->setValueText(element, typed, 0);
    uiParam->endChange(false);
    return nullptr;
}

CErrorTrace* CReadOutAlt::finishEditing() {
    // Return and Escape end here. Clearing the deadline comes before focus is dropped.
    if (CWindowRenderer* renderer = getWindowRenderer()) renderer->focusKeepDeadline = 0.0;
    return passErrorContext(dropKeyFocus(), QEL_SOURCE_PATH, __LINE__, getFullName());
}

CErrorTrace* CReadOutAlt::onCursorTimer() {
    // The first tick after a caret move only releases the hold. Later ticks toggle visibility.
    if (isCaretHold) {
        isCaretHold = false;
        return nullptr;
    }
    isCaretVisible = !isCaretVisible;
    updateCaret(true);
    return nullptr;
}

// --- Pointer ---

CErrorTrace* CReadOutAlt::onMouseEnter() {
    isHovered = true;
    invalidate();
    return nullptr;
}

CErrorTrace* CReadOutAlt::onMouseExit() {
    isHovered = false;
    invalidate();
    return nullptr;
}

CErrorTrace* CReadOutAlt::onMousePress(CEventParams* params) {
    isSelecting = true;
    // While the focusing press keeps its select-all, the caret is left alone. A double-click
    // selects everything. Otherwise caret and selection collapse to the character boundary under
    // x.
    if (!pressKeepsSelection) {
        const int32_t n = int32_t(editText.size());
        if (valueBoxFlag(params, "is-double-click")) {
            setCaret(n, 0, n, false);
        } else {
            const int32_t at = hitTest(params != nullptr ? readAttrDouble(findAttrValue(*params, "x")) : 0.0);
            setCaret(at, at, at, false);
        }
    }
    // A new undo group means the next typed character pushes the state before it.
    isNewUndoGroup = true;
    return nullptr;
}

CErrorTrace* CReadOutAlt::onMouseMove(CEventParams* params) {
    // A drag extends from selectionStart, the anchor set at press, to the position under the
    // pointer.
    if (!isFocused || !isSelecting || pressKeepsSelection) return nullptr;
    const int32_t at = hitTest(params != nullptr ? readAttrDouble(findAttrValue(*params, "x")) : 0.0);
    setCaret(at, selectionStart, at, false);
    return nullptr;
}

CErrorTrace* CReadOutAlt::onMouseRelease(CEventParams* params) {
    (void)params;
    isSelecting = false;
    // Clearing the keep flag lets later presses place the caret again.
    pressKeepsSelection = false;
    return nullptr;
}

// --- Clipboard ---

CErrorTrace* CReadOutAlt::onCopy() {
    // Copies the whole text whatever is selected, unlike the copy key, which copies only the
    // selection.
    setClipboardText(readoutAltFromU32(editText));
    return nullptr;
}

// Replaces the whole text with the clipboard, hides the caret and commits at once. Unlike the
// paste key, it does not filter by acceptedChars or push undo.
CErrorTrace* CReadOutAlt::onPaste() {
    CString text;
    getClipboardText(text);
    if (CErrorTrace* error = setText(readoutAltToU32(text))) return QEL_PASS_IN(error, this);
    setCaret(-1, -1, -1, false);
    return passErrorContext(commitValue(), QEL_SOURCE_PATH, __LINE__, getFullName());
}

// --- Keys ---

void CReadOutAlt::insertText(const std::u32string& text) {
    // With a selection, the range lo..hi is replaced and the caret lands after the new text. For
    // example, "hello" with selection 1..3 and "X" gives "hXlo" with the caret at 2. Without a
    // selection, the text goes in at the caret clamped to 0..n, so a caret of -1 inserts at the
    // start. setText errors are logged and freed so the caret still moves.
    const int32_t n = int32_t(editText.size());
    const int32_t at = std::clamp(caret, 0, n);
    if (hasSelection()) {
        const int32_t lo = std::min(selectionStart, selectionEnd), hi = std::max(selectionStart, selectionEnd);
        std::u32string next = editText.substr(0, size_t(lo)) + text + editText.substr(size_t(hi));
        if (CErrorTrace* error = setText(next)) {
            logErrorTrace(error);
            freeErrorTrace(error);
        }
        setCaret(lo + int32_t(text.size()), -1, -1, false);
        return;
    }
    std::u32string next = editText.substr(0, size_t(at)) + text + editText.substr(size_t(at));
    if (CErrorTrace* error = setText(next)) {
        logErrorTrace(error);
        freeErrorTrace(error);
    }
    setCaret(at + int32_t(text.size()), -1, -1, true);
}

// With Shift, the anchor is the existing selection start, else the caret. For example, caret 2
// with Shift+End in five characters selects 2..5.
void CReadOutAlt::moveTo(int32_t target, bool shift) {
    const int32_t n = int32_t(editText.size());
    target = std::clamp(target, 0, n);
    if (!shift) {
        setCaret(target, -1, -1, false);
        return;
    }
    const int32_t anchor = hasSelection() ? selectionStart : caret;
    setCaret(target, anchor, target, false);
}

CErrorTrace* CReadOutAlt::onKeyPress(CEventParams* params) {
    const int32_t k = params != nullptr ? readAttrInt(findAttrValue(*params, "keycode")) : 0;
    const bool shift = valueBoxFlag(params, "is-shift"), ctrl = valueBoxFlag(params, "is-ctrl");
    // A missing or non-positive keycode does nothing.
    if (k < 1) return nullptr;
    // The first real key after focus stores the starting state and snapshots the history for
    // Escape.
    if (isHistoryResetPending) {
        isHistoryResetPending = false;
        pushUndoState();
        savedHistory = history;
        savedHistoryPosition = historyPosition;
    }
    const int32_t n = int32_t(editText.size());
    if (k <= 0xDFFF) {
        // At maxLength, typed characters are dropped. A maxLength of zero or less means no limit,
        // and an empty acceptedChars accepts any character.
        if (maxLength > 0 && n >= maxLength) return nullptr;
        if (!acceptedChars.empty() && acceptedChars.count(k) == 0) return nullptr;
        // A word-break character opens a new group, so the next ordinary character pushes the
        // state. Typing "ab cd" pushes before 'a' and before 'c', and one undo then removes "cd".
        if (wordBreakChars.find(char32_t(k)) != std::u32string::npos) {
            isNewUndoGroup = true;
        } else if (isNewUndoGroup) {
            isNewUndoGroup = false;
            pushUndoState();
        }
        insertText(std::u32string(1, char32_t(k)));
        return nullptr;
    }
    const bool selected = hasSelection();
    const int32_t lo = std::min(selectionStart, selectionEnd), hi = std::max(selectionStart, selectionEnd);
    // Pushes the state before emptying the selection, so the removal can be undone.
    auto removeSelection = [&]() {
        pushUndoState();
        isNewUndoGroup = true;
        insertText(std::u32string());
    };
    switch (k) {
        case kBoxEscape:
            // Back to the text the box had when it took the focus, or to a value that arrived meanwhile.
            history = savedHistory;
            historyPosition = savedHistoryPosition;
            if (CErrorTrace* error = setText(committedText)) return QEL_PASS_IN(error, this);
            return passErrorContext(finishEditing(), QEL_SOURCE_PATH, __LINE__, getFullName());
        case kBoxBackspace:
        case kBoxDelete: {
            if (selected) {
                removeSelection();
                return nullptr;
            }
            // Without Ctrl, one character before or after the caret is removed. With Ctrl, the
            // range reaches a word start. In "ab cd" with the caret at 5, Ctrl+Backspace uses
            // findWordStart(4,-1)=3 and removes "cd". At 0, Ctrl+Delete uses findWordStart(1,+1)=3
            // and removes "ab ".
            const int32_t at = std::clamp(caret, 0, n);
            const bool back = k == kBoxBackspace;
            int32_t from = back ? at - 1 : at, to = back ? at : at + 1;
            if (ctrl) {
                pushUndoState();
                isNewUndoGroup = true;
                if (back) from = findWordStart(at - 1, -1);
                else to = findWordStart(at + 1, +1);
            }
            // Plain single-character deletions push no undo state. At either end, or on an empty
            // range, nothing changes.
            if (from < 0 || to > n || from >= to) return nullptr;
            if (CErrorTrace* error = setText(editText.substr(0, size_t(from)) + editText.substr(size_t(to))))
                return QEL_PASS_IN(error, this);
            setCaret(from, -1, -1, false);
            return nullptr;
        }
        case kBoxTab: return passErrorContext(moveFocusInTabGroup(shift), QEL_SOURCE_PATH, __LINE__, getFullName());
        case kBoxReturn: return passErrorContext(finishEditing(), QEL_SOURCE_PATH, __LINE__, getFullName());
        // Up, Down, PageUp and PageDown map to Home and End.
        case kBoxHome:
        case kBoxPageUp:
        case kBoxUp: moveTo(0, shift); return nullptr;
        case kBoxEnd:
        case kBoxPageDown:
        case kBoxDown: moveTo(n, shift); return nullptr;
        case kBoxLeft:
        case kBoxRight: {
            const int32_t dir = k == kBoxLeft ? -1 : 1;
            // With a selection and no Shift, an arrow collapses to the selection's near edge
            // without moving further. Ctrl steps between word starts.
            if (selected && !shift) {
                moveTo(dir < 0 ? lo : hi, false);
                return nullptr;
            }
            moveTo(ctrl ? findWordStart(caret, dir) : caret + dir, shift);
            return nullptr;
        }
        case kBoxSelectAll: setCaret(n, 0, n, false); return nullptr;
        case kBoxCut:
            if (!selected) return nullptr;
            setClipboardText(readoutAltFromU32(editText.substr(size_t(lo), size_t(hi - lo))));
            removeSelection();
            return nullptr;
        case kBoxCopy:
            if (selected) setClipboardText(readoutAltFromU32(editText.substr(size_t(lo), size_t(hi - lo))));
            return nullptr;
        case kBoxPaste: {
            CString text;
            getClipboardText(text);
            const std::u32string pasted = filterAcceptedChars(readoutAltToU32(text));
            if (pasted.empty()) return nullptr;
            // Filtered text that comes out empty changes nothing. Otherwise the insertion is its
            // own undo step.
            isNewUndoGroup = true;
            pushUndoState();
            insertText(pasted);
            return nullptr;
        }
        case kBoxUndo: return passErrorContext(undoStep(-1), QEL_SOURCE_PATH, __LINE__, getFullName());
        case kBoxRedo: return passErrorContext(undoStep(+1), QEL_SOURCE_PATH, __LINE__, getFullName());
        default: return nullptr;
    }
}

// --- Tab order ---

CErrorTrace* CReadOutAlt::moveFocusInTabGroup(bool backwards) {
    // The tab group is a CValueList of full names, looked up from the root view. The box takes the
    // last matching entry as its index and walks the list in the chosen direction, wrapping
    // around. It skips names that don't resolve, itself, and any view with a disabled or hidden
    // ancestor.
    if (tabGroupPath.isEmpty()) return nullptr;
    CView* top = rootView != nullptr ? rootView : this;
    auto* list = dynamic_cast<CValueList*>(top->findObject(tabGroupPath));
    if (list == nullptr) return nullptr;
    const int32_t count = list->values.count();
    int32_t self = -1;
    for (int32_t i = 0; i < count; ++i)
        if (list->values[i].compare(getFullName()) == 0) self = i;
    // A box that is not in its own group moves nothing.
    if (self < 0) return nullptr;
    int32_t i = self;
    for (int32_t step = 0; step < 2 * count; ++step) {
        // The double modulo keeps the index non-negative. For example, count 4 going backwards
        // from 0 gives ((-1)%4+4)%4 = 3.
        i = ((i + (backwards ? -1 : 1)) % count + count) % count;
        auto* view = dynamic_cast<CView*>(top->findObject(list->values[i]));
        if (view == nullptr || view == this) continue;
        bool usable = true;
        for (CView* v = view; v != nullptr && usable; v = v->parentViewAsView())
            usable = !v->isDisabled && !v->getAttrBool("is-hidden");
        if (!usable) continue;
        CObject* window = top->findObject(top->getAttrString("window"));
        if (window == nullptr) return nullptr;
        CEventParams p;
        // is-tab=1 makes onFocus on the target select its whole text.
        p.getOrAdd(CString("key-focus-view"))->value.setString(view->getFullName());
        p.getOrAdd(CString("is-tab"))->value.setInt(1);
        return passErrorContext(window->runEvent(CString("change-key-focus"), p), QEL_SOURCE_PATH, __LINE__,
                                getFullName());
    }
    return nullptr;
}

// --- On-screen keyboard ---

CErrorTrace* CReadOutAlt::openPendingKeyboard() {
    // The flag is cleared before any step that can fail, so a failed open is not retried.
    if (!isKeyboardPending) return nullptr;
    isKeyboardPending = false;
    CView* top = rootView != nullptr ? rootView : this;
    CObject* window = top->findObject(top->getAttrString("window"));
    if (window == nullptr) return nullptr;
    // Any keyboard recorded on the window is closed first. Afterwards this box's popup name is
    // recorded, so the next box can close it.
    const CString last = window->getAttrString("last-virtual-keyboard");
    if (!last.isEmpty())
        if (CObject* open = findObject(last))
            if (CErrorTrace* error = open->runEvent(CString("close-window"))) return QEL_PASS_IN(error, this);
    CEventParams p;
    p.getOrAdd(CString("popup-tag"))->value.setString(getAttrString("virtual-keyboard-tag"));
    p.getOrAdd(CString("is-popup-toggle-always-create"))->value.setInt(1);
    p.getOrAdd(CString("window-alignment"))->value.setString(CString("bottom-local-center"));
    if (CErrorTrace* error = runEvent(CString("popup-toggle"), p)) return QEL_PASS_IN(error, this);
    return passErrorContext(window->setAttrString(CString("last-virtual-keyboard"),
                                                  localPopupName != nullptr ? *localPopupName : CString(), true),
                            QEL_SOURCE_PATH, __LINE__, getFullName());
}

CErrorTrace* CReadOutAlt::onVirtualKeyboardPress(CEventParams* params) {
    // The on-screen labels OK, Cancel, Bkspace and Tab map to box command codes, and CAPS flips
    // the caps button's is-active. Any other key sends its first code unit, with A-Z lowered by 32
    // when caps is off, so "Q" becomes 'q' (81+32=113). The result is dispatched as a key-press
    // event with Ctrl and Shift off.
    const CString key = params != nullptr ? params->getString("key") : CString();
    if (key.isEmpty()) return nullptr;
    // params is not null here, because an empty key already returned.
    const CString capsPath = params->getString("caps-button");
    CObject* caps = capsPath.isEmpty() ? nullptr : findObject(capsPath);
    const bool capsOn = caps != nullptr && caps->getAttrBool("is-active");
    int32_t code = 0;
    if (key.compare(CString("OK")) == 0) code = kBoxReturn;
    else if (key.compare(CString("Cancel")) == 0) code = kBoxEscape;
    else if (key.compare(CString("Bkspace")) == 0) code = kBoxBackspace;
    else if (key.compare(CString("Tab")) == 0) code = kBoxTab;
    else if (key.compare(CString("CAPS")) == 0) {
        if (caps == nullptr) return nullptr;  // a keyboard without the caps key types nothing
        return passErrorContext(caps->setAttrInt(CString("is-active"), capsOn ? 0 : 1, true), QEL_SOURCE_PATH,
                                __LINE__, getFullName());
    } else {
        code = int32_t(key.unitAt(0));
        if (code >= 'A' && code <= 'Z' && !capsOn) code += 32;
    }
    CEventParams press;
    press.getOrAdd(CString("keycode"))->value.setInt(code);
    press.getOrAdd(CString("is-ctrl"))->value.setInt(0);
    press.getOrAdd(CString("is-shift"))->value.setInt(0);
    return passErrorContext(runEvent(CString("key-press"), press), QEL_SOURCE_PATH, __LINE__, getFullName());
}

}  // namespace qel
