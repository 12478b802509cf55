// CTextWrapper, editing half: hit testing, positions, cursor, selection, pointer, insertion and deletion,
// clipboard and undo states. Keys are in CTextWrapperKeys.cpp. See CTextWrapper.h.
#include "Core/CClipboardText.h"
#include "UI/CTextWrapper.h"

namespace qel {

namespace {

// Appends one code to the text: a narrow text takes a code from 0 to 255 as one byte, and any
// other code goes in as a one-unit wide string built from a two-entry array whose second entry is
// zero.
void appendCode(CString& text, int32_t code) {
    if (code >= 0 && code < 256 && !text.isWide) {
        text.appendChar(static_cast<char>(code));
        return;
    }
    const char32_t units[2] = {static_cast<char32_t>(code), 0};
    CString unit;
    unit.assignWide(units);
    text.append(unit);
}

// Returns a copy of the text with the code inserted before `index`, so "abc", index 1 and 'x' give
// "axbc"; `index` must already lie between 0 and the length, which both callers ensure by
// clamping.
CString withCodeAt(const CString& text, int32_t index, int32_t code) {
    CString inserted;
    appendCode(inserted, code);
    CString result(text, 0, index);
    result.append(inserted);
    result.append(CString(text, index, -1));
    return result;
}

// Like withCodeAt but inserts a whole string: "abc", index 3 and "de" give "abcde".
CString joinedAt(const CString& text, int32_t index, const CString& piece) {
    CString result(text, 0, index);
    result.append(piece);
    result.append(CString(text, index, -1));
    return result;
}

}  // namespace

// --- Hit testing and positions ---

CTextLine* CTextWrapper::findLineAtY(double y, bool includeSeparators) {
    // Lays out first so that lineMap matches the current text and width; the map is searched by
    // the lines' keys, and the result is then checked against each line's y and height.
    update();
    if (lineMap.empty()) return nullptr;
    if (lineMap.size() == 1) {
        CTextLine* line = lineMap.begin()->second;
        // A lone line answers for any y above its bottom, negative y included.
        return y < line->y + line->height ? line : nullptr;
    }
    if (y < 0.0) return nullptr;
    // upper_bound finds the first key above y; stepping back gives the last line starting at or
    // above y, and the range test below rejects a y in the spacing between paragraphs or below the
    // last line.
    auto it = lineMap.upper_bound(y);
    if (it != lineMap.begin()) --it;
    CTextLine* line = it->second;
    if (!(line->y <= y && y < line->y + line->height)) return nullptr;
    if (!includeSeparators && getParagraph(line->paragraphIndex)->text == kSeparatorText) return nullptr;
    return line;
}

bool CTextWrapper::isDisabledAt(double y) {
    // A y on no line counts as disabled, and so does a y on a separator, because separators are
    // excluded from the search.
    CTextLine* line = findLineAtY(y, false);
    return line == nullptr || getParagraph(line->paragraphIndex)->isDisabled;
}

int32_t CTextWrapper::paragraphOf(const CTextPosition& position) {
    // The lookup is exact on lineY, so a position whose key is not among the current lines reports
    // -1.
    update();
    auto it = lineMap.find(position.lineY);
    return it != lineMap.end() ? it->second->paragraphIndex : -1;
}

CRect CTextWrapper::cursorRect() const {
    auto it = lineMap.find(cursor.lineY);
    // The cursor is a bar 2 pixels wide; off every line it has no height, so repainting it
    // invalidates nothing visible.
    if (it == lineMap.end()) return CRect{cursor.x, cursor.lineY, 2.0, 0.0};
    return CRect{cursor.x, it->second->y, 2.0, it->second->height};
}

void CTextWrapper::repaintCursor() {
    if (ownerView != nullptr) ownerView->repaintTextRect(cursorRect());
}

void CTextWrapper::placeInLine(CTextLine* line, CTextPosition& position, bool repaint, bool keepDesiredX, double x) {
    if (line == nullptr) return;
    // Repainting before and after the move erases the bar at the old place and draws it at the new
    // one.
    if (repaint) repaintCursor();
    double x0 = line->x;
    int32_t i = 0;
    for (; i < line->glyphCount; ++i) {
        const CTextGlyph& glyph = line->glyphs[i];
        // A glyph whose middle lies right of x stops the walk before it. With glyphs 10 wide from
        // x 0, a click at 14 stops at glyph 1 (middle 15), giving that glyph's index and x 10.
        if (x0 + glyph.advance * 0.5 > x) break;
        x0 += glyph.advance;
        // Here x fell in the right half of this glyph, so the position goes after it: a click at
        // 16 passes glyph 1's middle, x0 becomes 20, and i becomes 2. The justify gap is not added
        // on this exit.
        if (x0 > x) {
            ++i;
            break;
        }
        if (glyph.isSpace) x0 += line->justifyGap;
    }
    position.lineY = line->mapY;
    if (line->glyphCount == 0) {
        // An empty line still takes a position, at the first character index it stands for.
        position.charIndex = line->firstCharIndex;
    } else {
        // When the walk ran past every glyph, the position is one past the last glyph's text
        // index, which is the end of the line.
        const int32_t k = i < line->glyphCount ? i : line->glyphCount - 1;
        position.charIndex = line->glyphs[k].textIndex + (i >= line->glyphCount ? 1 : 0);
    }
    position.x = x0 > 0.0 ? x0 : 0.0;
    if (keepDesiredX) position.desiredX = position.x;
    if (repaint) repaintCursor();
}

void CTextWrapper::setPosition(int32_t paragraph, int32_t charIndex, CTextPosition& position, bool repaint,
                               bool keepDesiredX, bool preferLineEnd) {
    // Layout comes first, then the paragraph and index are clamped or carried across paragraph
    // breaks, so any pair of numbers gives a real position.
    update();
    if (repaint) repaintCursor();
    normalizePosition(paragraph, charIndex);
    CTextParagraph* target = getParagraph(paragraph);
    const CTextLine* reached = nullptr;
    double x = 0.0;
    for (int32_t j = 0; j < target->lineCount; ++j) {
        const CTextLine* line = target->lines[j];
        // Only lines starting at or before the index are searched; when the index lies past every
        // glyph of the last such line, the loop ends with x at that line's right end and the index
        // unchanged, which is how a position at the paragraph's end is found.
        if (line->firstCharIndex > charIndex) break;
        reached = line;
        x = line->x;
        bool stopped = false;
        for (int32_t k = 0; k < line->glyphCount; ++k) {
            const CTextGlyph& glyph = line->glyphs[k];
            // Without preferLineEnd the position snaps to the first glyph at or after the index,
            // so an index inside hidden markup moves to the next shown glyph. With it, the walk
            // stops at the line's last glyph or at the glyph whose successor lies beyond the
            // index.
            const bool stop = preferLineEnd
                                  ? k == line->glyphCount - 1 || line->glyphs[k + 1].textIndex > charIndex
                                  : glyph.textIndex >= charIndex;
            if (stop) {
                charIndex = glyph.textIndex;
                stopped = true;
                break;
            }
            x += glyph.advance;
            if (glyph.isSpace) x += line->justifyGap;
        }
        if (stopped) break;
    }
    // A paragraph with no lines gives a position on no line.
    position.lineY = reached != nullptr ? reached->mapY : kNoLine;
    position.charIndex = charIndex;
    position.x = x;
    if (keepDesiredX) position.desiredX = x;
    if (repaint) repaintCursor();
}

void CTextWrapper::normalizePosition(int32_t& paragraph, int32_t& charIndex) {
    // Out-of-range paragraphs clamp: a negative one goes to the start of the text, one past the
    // end goes to the end of the last paragraph.
    if (paragraphCount == 0) {
        paragraph = charIndex = 0;
        return;
    }
    if (paragraph < 0) {
        paragraph = charIndex = 0;
        return;
    }
    if (paragraph >= paragraphCount) {
        paragraph = paragraphCount - 1;
        charIndex = paragraphs[paragraph]->text.length;
        return;
    }
    // A negative index moves back through earlier paragraphs, each break counting as one
    // character: with lengths 5 and 3, (1, -2) becomes (0, 4).
    while (charIndex < 0) {
        if (paragraph == 0) {
            charIndex = 0;
            return;
        }
        --paragraph;
        charIndex += paragraphs[paragraph]->text.length + 1;
    }
    // An index beyond the paragraph's length carries into the next one the same way: with lengths
    // 5 and 3, (0, 8) becomes (1, 2); past the last paragraph it clamps to that paragraph's
    // length.
    while (charIndex > paragraphs[paragraph]->text.length) {
        const int32_t length = paragraphs[paragraph]->text.length;
        if (paragraph == paragraphCount - 1) {
            charIndex = length;
            return;
        }
        charIndex -= length + 1;
        ++paragraph;
    }
}

CTextLine* CTextWrapper::stepLines(CTextLine* line, int32_t n) {
    // Steps |n| lines along the next or prev links and stops at the end of the chain, so a request
    // for too many lines returns the farthest line reached; a null line stays null.
    while (line != nullptr && n > 0 && line->next != nullptr) {
        line = line->next;
        --n;
    }
    while (line != nullptr && n < 0 && line->prev != nullptr) {
        line = line->prev;
        ++n;
    }
    return line;
}

// Steps to the next word boundary inside the paragraph: going right to the next space or the paragraph's
// end, going left to just after the previous space or the paragraph's start. At a paragraph's edge one step
// crosses into the neighbour, so repeated word jumps never get stuck.
int32_t CTextWrapper::wordDistance(const CTextPosition& position, int32_t direction) {
    if (direction == 0) return 0;
    // A position on no line is treated as being in the first paragraph.
    int32_t paragraph = paragraphOf(position);
    if (paragraph < 0) paragraph = 0;
    const CString& text = getParagraph(paragraph)->text;
    const int32_t start = position.charIndex;
    if (direction > 0) {
        if (start >= text.length) return 1;
        // Within one character of the end, the step goes straight to the end.
        if (start >= text.length - 1) return text.length - start;
        int32_t index = start;
        // Going right stops on the next space: in "ab cd" from 0, index 1 is 'b' and index 2 is
        // the space, so the result is 2.
        for (int32_t count = 1;; ++count) {
            ++index;
            if (index >= text.length - 1) return count + 1;
            if (text.unitAt(index) == U' ') return count;
        }
    }
    if (start <= 0) return -1;
    int32_t index = start - 1;
    if (index < 1) return -start;
    // Going left stops just after the previous space: in "ab cd" from 5, index 3 is 'c' and index
    // 2 is the space, so the result is -2, landing on 'c' at 3.
    for (int32_t count = 1;; ++count) {
        --index;
        if (index < 1) return -(count + 1);
        if (text.unitAt(index) == U' ') return -count;
    }
}

// --- Cursor ---

void CTextWrapper::showCursor(bool selectAllToo, bool pendingValue) {
    isCursorShown = true;
    // Skipping one blink tick keeps the freshly shown cursor on screen until the next tick.
    isBlinkSkipped = true;
    isEscapePressed = false;
    repaintCursor();
    if (selectAllToo && !isReadOnly) {
        // The pending flag is set before selectAll so that the pointer handlers see it; a
        // read-only text neither selects all nor records it.
        selectAllPending = pendingValue;
        selectAll(true);
    }
}

void CTextWrapper::hideCursor() {
    isCursorShown = false;
    isBlinkSkipped = false;
    // The bar is repainted while the cursor still has its old place, so that place is erased; the
    // selection then collapses onto the reset cursor.
    repaintCursor();
    cursor = CTextPosition{-1.0, 0, 0.0, 0.0};
    collapseSelection(true);
}

void CTextWrapper::blinkCursor() {
    if (isBlinkSkipped) {
        isBlinkSkipped = false;
        return;
    }
    // Each tick after the skipped one toggles visibility and repaints only the bar.
    isCursorShown = !isCursorShown;
    repaintCursor();
}

void CTextWrapper::refreshCursor() {
    // A new layout moves the cursor's character; a cursor on no line is left alone.
    int32_t paragraph = paragraphOf(cursor);
    if (paragraph < 0) return;
    setPosition(paragraph, cursor.charIndex, cursor, true, false, false);
}

// A new layout (width, scale, text) moves the selected characters: both ends are placed again and the
// highlight follows them.
void CTextWrapper::refreshSelection() {
    // A collapsed selection has no highlight to move.
    if (selectionStart.equals(selectionEnd)) return;
    for (CTextPosition* position : {&selectionStart, &selectionEnd}) {
        const int32_t paragraph = paragraphOf(*position);
        if (paragraph >= 0) setPosition(paragraph, position->charIndex, *position, false, false, false);
    }
    updateSelectionRects();
}

// --- Selection ---

void CTextWrapper::selectAll(bool moveCursor) {
    if (moveCursor) {
        const CTextPosition old = cursor;
        CTextLine* first = findLineAtY(0.0, true);
        // A large x runs placeInLine past the glyphs of the first line, putting the cursor at that
        // line's end; if it moved, the old bar is erased and the selection collapsed before the
        // new range is set.
        if (first != nullptr) placeInLine(first, cursor, false, true, 9999.0);
        if (!cursor.equals(old)) {
            repaintCursor();
            collapseSelection(true);
        }
    }
    update();
    // The selection runs from the start of the first paragraph to the end of the last; with no
    // paragraphs, getParagraph returns emptyParagraph.
    setPosition(0, 0, selectionStart, false, true, false);
    const int32_t last = paragraphCount > 0 ? paragraphCount - 1 : 0;
    setPosition(last, getParagraph(last)->text.length, selectionEnd, false, true, false);
    updateSelectionRects();
    if (ownerView != nullptr) ownerView->repaintTextView();
}

void CTextWrapper::collapseSelection(bool repaintOld) {
    if (repaintOld && ownerView != nullptr) {
        // The old highlight rectangles are repainted while they still hold their old values,
        // because updateSelectionRects empties them.
        ownerView->repaintTextRect(selectionRectFirst);
        ownerView->repaintTextRect(selectionRectMiddle);
        ownerView->repaintTextRect(selectionRectLast);
    }
    selectionStart = cursor;
    selectionEnd = cursor;
    updateSelectionRects();
}

void CTextWrapper::extendSelection(const CTextPosition& position) {
    // selectionStart stays the anchor; the whole view is repainted before and after, because the
    // highlight can shrink or grow across many lines.
    if (ownerView != nullptr) ownerView->repaintTextView();
    selectionEnd = position;
    updateSelectionRects();
    if (ownerView != nullptr) ownerView->repaintTextView();
}

void CTextWrapper::updateSelectionRects() {
    selectionRectFirst = selectionRectMiddle = selectionRectLast = CRect{};
    update();
    auto a = lineMap.find(selectionStart.lineY);
    auto b = lineMap.find(selectionEnd.lineY);
    // A read-only text, an end on no line or an empty selection leaves all three rectangles empty.
    if (isReadOnly || a == lineMap.end() || b == lineMap.end() || selectionStart.equals(selectionEnd)) return;
    const CTextPosition* first = &selectionStart;
    const CTextPosition* last = &selectionEnd;
    const CTextLine* firstLine = a->second;
    const CTextLine* lastLine = b->second;
    // The ends are ordered by paragraph, then by character index, so a selection dragged backwards
    // is drawn the same way.
    if (lastLine->paragraphIndex < firstLine->paragraphIndex ||
        (lastLine->paragraphIndex == firstLine->paragraphIndex && last->charIndex < first->charIndex)) {
        std::swap(first, last);
        std::swap(firstLine, lastLine);
    }
    if (firstLine == lastLine) {
        selectionRectFirst = {first->x, firstLine->y, last->x - first->x + 1.0, firstLine->height};
        return;
    }
    const double firstBottom = firstLine->y + firstLine->height;
    // Across lines the highlight is three bands. With lines at y 0 and 40, both 20 high, the first
    // runs from the start's x to areaWidth on y 0, the last from 0 to the end's x plus 1 on y 40,
    // and the middle fills y 20 to 40 at full width.
    selectionRectFirst = {first->x, firstLine->y, areaWidth - first->x, firstLine->height};
    selectionRectLast = {0.0, lastLine->y, last->x + 1.0, lastLine->height};
    // On adjacent lines the middle band has height zero.
    if (lastLine->y - firstBottom >= 0.0) selectionRectMiddle = {0.0, firstBottom, areaWidth, lastLine->y - firstBottom};
}

bool CTextWrapper::setSelectedParagraph(int32_t index) {
    // A click on a disabled paragraph keeps the current selection, or clears it when that one is
    // disabled too; an index out of range tests emptyParagraph.
    if (getParagraph(index)->isDisabled) index = getParagraph(selectedParagraph)->isDisabled ? -1 : selectedParagraph;
    // Returns true only when the selection changed; both the old and the new paragraph are
    // repainted.
    if (!isSelectionEnabled || index == selectedParagraph) return false;
    invalidateParagraph(selectedParagraph);
    selectedParagraph = index;
    invalidateParagraph(index);
    return true;
}

void CTextWrapper::invalidateParagraph(int32_t index) {
    if (index < 0 || index >= paragraphCount || ownerView == nullptr) return;
    update();
    const CTextParagraph* paragraph = paragraphs[index];
    // The repainted band is 4 pixels wider than the area on each side and 1 pixel taller than the
    // paragraph.
    ownerView->repaintTextRect(CRect{-4.0, paragraph->y, areaWidth + 8.0, paragraph->height + 1.0});
}

void CTextWrapper::setAcceptChars(const CString& chars) {
    acceptChars.clear();
    for (int32_t i = 0; i < chars.length; ++i) {
        const int32_t code = static_cast<int32_t>(chars.unitAt(i));
        // Only units from 1 to 0xDFFF are kept; an empty set means that paste filters nothing.
        if (code >= 1 && code <= 0xDFFF) acceptChars.insert(code);
    }
}

// --- Pointer ---

void CTextWrapper::onPointerMove(bool buttonDown, double x, double y) {
    // Hover and drag use only lines under an x inside the area; separators never count.
    CTextLine* line = x >= 0.0 && x <= areaWidth ? findLineAtY(y, false) : nullptr;
    if (isHoverEnabled) {
        int32_t hover = line != nullptr ? line->paragraphIndex : -1;
        if (hover >= 0 && getParagraph(hover)->isDisabled) hover = -1;
        if (hover != hoverParagraph) {
            // The owner places its hover band as it repaints: the new row first, so that a row left for no
            // row (the pointer between rows or outside) is repainted without its band.
            const int32_t old = hoverParagraph;
            hoverParagraph = hover;
            invalidateParagraph(old);
            invalidateParagraph(hover);
        }
    }
    // Dragging moves only the selection's end; while a select-all is pending the drag is ignored.
    if (buttonDown && !selectAllPending && line != nullptr) {
        CTextPosition position = selectionEnd;
        placeInLine(line, position, false, true, x);
        extendSelection(position);
    }
}

void CTextWrapper::onPointerPress(bool doubleClick, double x, double y) {
    CTextLine* line = findLineAtY(y, false);
    if (line == nullptr || getParagraph(line->paragraphIndex)->isDisabled) return;
    if (!isReadOnly) {
        // A double click selects everything; a single click places the cursor and collapses the
        // selection onto it.
        if (doubleClick) {
            selectAll(true);
        } else {
            placeInLine(line, cursor, true, true, x);
            collapseSelection(true);
        }
    }
    // A pending select-all overrides the click's placement.
    if (selectAllPending) selectAll(true);
}

void CTextWrapper::onPointerRelease(double x, double y) {
    (void)x;
    CTextLine* line = findLineAtY(y, false);
    if (line == nullptr || getParagraph(line->paragraphIndex)->isDisabled) return;
    // The pending select-all is carried out once, on release, and then cleared.
    setSelectedParagraph(line->paragraphIndex);
    if (selectAllPending) {
        selectAllPending = false;
        selectAll(true);
    }
}

// --- Insertion and deletion ---

void CTextWrapper::deleteRange(int32_t paragraph1, int32_t index1, int32_t paragraph2, int32_t index2,
                               int32_t& outParagraph, int32_t& outIndex) {
    // Both ends are clamped and then ordered, so the ends may come in either order, or straddle a
    // paragraph break.
    normalizePosition(paragraph1, index1);
    normalizePosition(paragraph2, index2);
    if (paragraph2 < paragraph1 || (paragraph2 == paragraph1 && index2 < index1)) {
        std::swap(paragraph1, paragraph2);
        std::swap(index1, index2);
    }
    // The kept head of the first paragraph is joined to the kept tail of the last: "abc" and "def"
    // with (0, 1) to (1, 2) become "af".
    CString text(getParagraph(paragraph1)->text, 0, index1);
    text.append(CString(getParagraph(paragraph2)->text, index2, -1));
    repaintCursor();
    invalidateParagraph(paragraph1);
    // Paragraphs are removed from the last down so that the indices still to be removed stay
    // valid; each is repainted before it goes.
    for (int32_t i = paragraph2; i > paragraph1; --i) {
        invalidateParagraph(i);
        removeParagraph(i);
    }
    setParagraphText(paragraph1, text);
    invalidateParagraph(paragraph1);
    outParagraph = paragraph1;
    outIndex = index1;
}

void CTextWrapper::deleteChars(CTextPosition& position, int32_t count) {
    const int32_t paragraph = paragraphOf(position);
    if (paragraph < 0) return;
    int32_t resultParagraph = 0, resultIndex = 0;
    // The count may be negative, and an end past the paragraph carries into the next: at (0, 3) in
    // "abc" with count 1 the end becomes (1, 0), joining "abc" and "def".
    deleteRange(paragraph, position.charIndex, paragraph, position.charIndex + count, resultParagraph, resultIndex);
    setPosition(resultParagraph, resultIndex, position, true, true, false);
    collapseSelection(false);
}

void CTextWrapper::deleteSelection(bool saveUndo) {
    // The undo state is taken before the text changes, so restoring it brings back the deleted
    // text.
    if (saveUndo) saveUndoState();
    if (ownerView != nullptr) ownerView->repaintTextView();
    const int32_t a = paragraphOf(selectionStart);
    const int32_t b = paragraphOf(selectionEnd);
    if (a >= 0 && b >= 0 && !selectionStart.equals(selectionEnd)) {
        int32_t paragraph = 0, index = 0;
        deleteRange(a, selectionStart.charIndex, b, selectionEnd.charIndex, paragraph, index);
        setPosition(paragraph, index, cursor, true, true, false);
    }
    collapseSelection(false);
    if (ownerView != nullptr) ownerView->repaintTextView();
}

void CTextWrapper::insertChar(int32_t code, int32_t advance) {
    const int32_t paragraph = paragraphOf(cursor);
    if (paragraph < 0) return;
    const CString& text = paragraphs[paragraph]->text;
    // maxParagraphLength below 1 means no limit; a full paragraph refuses the character.
    if (maxParagraphLength >= 1 && text.length >= maxParagraphLength) return;
    const int32_t index = cursor.charIndex < 0 ? 0 : cursor.charIndex > text.length ? text.length : cursor.charIndex;
    const CString changed = withCodeAt(text, index, code);
    invalidateParagraph(paragraph);
    setParagraphText(paragraph, changed);
    invalidateParagraph(paragraph);
    // The cursor moves by `advance`, so 0 leaves it before the new character.
    setPosition(paragraph, index + advance, cursor, true, true, false);
}

void CTextWrapper::insertText(const CString& text, bool advance) {
    const int32_t paragraph = paragraphOf(cursor);
    if (paragraph < 0) return;
    const CString& current = paragraphs[paragraph]->text;
    const int32_t limit = maxParagraphLength < 1 ? 999999999 : maxParagraphLength;
    if (current.length >= limit) return;
    // Only the room left is inserted: with a limit of 10, a paragraph of 8 and "abcd", "ab" goes
    // in.
    const CString piece(text, 0, limit - current.length < text.length ? limit - current.length : text.length);
    const int32_t index = cursor.charIndex < 0 ? 0 : cursor.charIndex > current.length ? current.length : cursor.charIndex;
    const CString changed = joinedAt(current, index, piece);
    invalidateParagraph(paragraph);
    setParagraphText(paragraph, changed);
    invalidateParagraph(paragraph);
    setPosition(paragraph, index + (advance ? piece.length : 0), cursor, true, true, false);
}

void CTextWrapper::splitParagraph() {
    const int32_t paragraph = paragraphOf(cursor);
    if (paragraph < 0) return;
    // The text is held by value, because the paragraph it belongs to is shifted and rewritten
    // below.
    const CString text = paragraphs[paragraph]->text;
    const int32_t index = cursor.charIndex < 0 ? 0 : cursor.charIndex > text.length ? text.length : cursor.charIndex;
    // The head becomes a new paragraph at the current index, which moves the original to the next
    // index, where it keeps only the tail; the cursor goes to the tail's start.
    insertParagraph(paragraph, CString(text, 0, index));
    setParagraphText(paragraph + 1, CString(text, index, -1));
    invalidateParagraph(paragraph);
    invalidateParagraph(paragraph + 1);
    setPosition(paragraph + 1, 0, cursor, true, true, false);
}

// --- Clipboard ---

void CTextWrapper::copySelection() {
    int32_t a = paragraphOf(selectionStart);
    int32_t b = paragraphOf(selectionEnd);
    if (a < 0 || b < 0 || selectionStart.equals(selectionEnd)) return;
    int32_t i1 = selectionStart.charIndex, i2 = selectionEnd.charIndex;
    normalizePosition(a, i1);
    normalizePosition(b, i2);
    if (b < a || (b == a && i2 < i1)) {
        std::swap(a, b);
        std::swap(i1, i2);
    }
    // Line breaks inside a paragraph are written as "[BR]" and paragraphs are joined by CR LF, so
    // paste can tell the two apart and rebuild both.
    auto marked = [](CString part) {
        part.replaceAll("\n", "[BR]");
        return part;
    };
    CString result;
    if (a == b) {
        result = marked(CString(paragraphs[a]->text, i1, i2 - i1));
    } else {
        result = marked(CString(paragraphs[a]->text, i1, -1));
        for (int32_t i = a + 1; i < b; ++i) {
            result.append(CString("\r\n"));
            result.append(marked(paragraphs[i]->text));
        }
        result.append(CString("\r\n"));
        result.append(marked(CString(paragraphs[b]->text, 0, i2)));
    }
    setClipboardText(result);
}

void CTextWrapper::paste() {
    CString text;
    getClipboardText(text);
    if (!acceptChars.empty()) {
        CString kept;
        for (int32_t i = 0; i < text.length; ++i) {
            // Filtering keeps only units in the accepted set; everything else is dropped before
            // the text is split.
            const int32_t code = static_cast<int32_t>(text.unitAt(i));
            if (code >= 1 && code <= 0xDFFF && acceptChars.count(code) != 0) appendCode(kept, code);
        }
        text = kept;
    }
    // Lines of the clipboard text; a line that is empty once its carriage returns are gone is dropped too.
    CStringArray lines, pieces;
    text.split(lines, '\n', true, true);
    for (int32_t k = 0; k < lines.count(); ++k) {
        CString piece = lines[k];
        piece.replaceAll("\r", "");
        if (!piece.isEmpty()) pieces.add(piece);
    }
    // Each piece goes in at the cursor with "[BR]" turned back into a line break, and a paragraph
    // split between pieces: "ab\r\ncd" gives "ab", a split, then "cd".
    for (int32_t k = 0; k < pieces.count(); ++k) {
        CString piece = pieces[k];
        piece.replaceAll("[BR]", "\n");
        insertText(piece, true);
        if (k + 1 < pieces.count()) splitParagraph();
    }
    collapseSelection(false);
}

// --- Undo ---

void CTextWrapper::dropUndoStatesAfter(int32_t index) {
    while (undoStateCount > index + 1) delete undoStates[--undoStateCount];
}

void CTextWrapper::saveUndoState() {
    update();
    auto* state = new CTextUndoState();
    state->cursor = cursor;
    // The cursor's line is stored as a count of lines before it, because the line keys of a
    // rebuilt layout need not match the saved ones.
    auto it = lineMap.find(cursor.lineY);
    if (it == lineMap.end()) {
        state->lineNumber = -1;
    } else {
        int32_t number = 0;
        for (const CTextLine* line = it->second->prev; line != nullptr; line = line->prev) ++number;
        state->lineNumber = number;
    }
    for (int32_t i = 0; i < paragraphCount; ++i) state->texts.add(paragraphs[i]->text);
    // Saving after an undo discards the states that redo would have reached; undoIndex then names
    // the newly added state.
    dropUndoStatesAfter(undoIndex);
    undoStates.add(undoStateCount, state);
    undoIndex = undoStateCount - 1;
}

void CTextWrapper::restoreUndoState() { restoreUndoStateAt(undoIndex); }

void CTextWrapper::restoreUndoStateAt(int32_t index) {
    if (index < 0 || index >= undoStateCount) return;
    const CTextUndoState* state = undoStates[index];
    // The whole text is rebuilt from the saved paragraphs and laid out again before the cursor is
    // put back.
    clear();
    for (int32_t i = 0; i < state->texts.count(); ++i) addParagraph(state->texts[i]);
    update();
    cursor = state->cursor;
    CTextLine* line = lineMap.empty() ? nullptr : lineMap.begin()->second;
    // The saved line count is walked from the first line of the new layout to find the cursor's
    // line key again.
    for (int32_t n = 0; line != nullptr && n < state->lineNumber; ++n) line = line->next;
    cursor.lineY = line != nullptr ? line->mapY : kNoLine;
    collapseSelection(false);
    updateSelectionRects();
    if (ownerView != nullptr) ownerView->repaintTextView();
}

}  // namespace qel
