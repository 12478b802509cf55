// CTextWrapper, keys and undo/redo. See CTextWrapper.h.
#include "UI/CTextWrapper.h"

namespace qel {

namespace {

// The private key codes of the framework's key events.
enum : int32_t {
    kKeyEscape = 0xE001,
    kKeyDelete = 0xE003,
    kKeyBackspace = 0xE004,
    kKeyTab = 0xE005,
    kKeyReturn = 0xE006,
    kKeyHome = 0xE007,
    kKeyEnd = 0xE008,
    kKeyPageUp = 0xE009,
    kKeyPageDown = 0xE00A,
    kKeyLeft = 0xE00B,
    kKeyRight = 0xE00C,
    kKeyUp = 0xE00D,
    kKeyDown = 0xE00E,
    kKeySelectAll = 0xE014,
    kKeyCut = 0xE015,
    kKeyCopy = 0xE016,
    kKeyPaste = 0xE017,
    kKeyUndo = 0xE018,
    kKeyRedo = 0xE019,
};

constexpr int32_t kPageLines = 10;

}  // namespace

// Undo keeps the invariant that states[undoIndex + 1] holds the text on screen once an undo has happened:
// the first undo from the newest edit saves the current text first, so redo can return to it.
void CTextWrapper::undo() {
    if (undoIndex < 0) return;
    if (undoIndex == undoStateCount - 1) {
        saveUndoState();
        --undoIndex;
    }
    restoreUndoStateAt(undoIndex);
    --undoIndex;
}

void CTextWrapper::redo() {
    if (undoIndex + 2 > undoStateCount - 1) return;
    ++undoIndex;
    restoreUndoStateAt(undoIndex + 1);
}

void CTextWrapper::finishCursorMove(bool isShift) {
    if (isShift) extendSelection(cursor);
    else collapseSelection(true);
}

void CTextWrapper::handleKey(int32_t code, bool isCtrl, bool isShift, bool& notHandled) {
    isCursorShown = true;
    isBlinkSkipped = true;
    notHandled = false;
    if (code < 1 || isReadOnly) return;
    const bool isCharacter = code <= 0xDFFF;
    if (isCharacter && !acceptChars.empty() && acceptChars.count(code) == 0) return;
    update();
    auto found = lineMap.find(cursor.lineY);
    CTextLine* line = found != lineMap.end() ? found->second : nullptr;
    if (line == nullptr) return;
    if (code != kKeyUndo && code != kKeyRedo && selectionStart.equals(selectionEnd)) collapseSelection(false);

    if (isCharacter) {
        if (code == ' ') saveUndoState();
        deleteSelection(false);
        insertChar(code, 1);
        collapseSelection(false);
        return;
    }
    const int32_t paragraph = line->paragraphIndex;
    switch (code) {
        case kKeyEscape:
            isEscapePressed = true;
            collapseSelection(true);
            notHandled = true;
            return;
        case kKeyDelete:
        case kKeyBackspace: {
            saveUndoState();
            if (selectionStart.equals(selectionEnd)) {
                const int32_t direction = code == kKeyDelete ? 1 : -1;
                deleteChars(cursor, isCtrl ? wordDistance(cursor, direction) : direction);
            } else {
                deleteSelection(false);
            }
            return;
        }
        case kKeyTab:
            deleteSelection(true);
            insertText(CString("    "), true);
            collapseSelection(false);
            return;
        case kKeyReturn:
            deleteSelection(true);
            if (isCtrl) insertChar('\n', 1);
            else splitParagraph();
            collapseSelection(false);
            return;
        case kKeyHome:
        case kKeyEnd: {
            CTextLine* target = line;
            if (isCtrl) target = stepLines(line, code == kKeyHome ? -0x7FFFFFFF : 0x7FFFFFFF);
            placeInLine(target, cursor, true, true, code == kKeyHome ? 0.0 : areaWidth);
            break;
        }
        case kKeyLeft:
        case kKeyRight: {
            const int32_t direction = code == kKeyLeft ? -1 : 1;
            const int32_t step = isCtrl ? wordDistance(cursor, direction) : direction;
            setPosition(paragraph, cursor.charIndex + step, cursor, true, true, code == kKeyLeft);
            showCursor(false, false);
            break;
        }
        case kKeyPageUp:
        case kKeyPageDown:
        case kKeyUp:
        case kKeyDown: {
            const bool up = code == kKeyUp || code == kKeyPageUp;
            const int32_t lines = code == kKeyUp || code == kKeyDown ? 1 : kPageLines;
            if (up && line->prev == nullptr) placeInLine(line, cursor, true, true, 0.0);
            else if (!up && line->next == nullptr) placeInLine(line, cursor, true, true, areaWidth);
            else placeInLine(stepLines(line, up ? -lines : lines), cursor, true, false, cursor.desiredX);
            break;
        }
        case kKeySelectAll:
            selectAll(true);
            return;
        case kKeyCut:
            copySelection();
            deleteSelection(true);
            return;
        case kKeyCopy:
            copySelection();
            return;
        case kKeyPaste:
            deleteSelection(true);
            paste();
            if (ownerView != nullptr) ownerView->repaintTextView();
            return;
        case kKeyUndo:
            undo();
            return;
        case kKeyRedo:
            redo();
            return;
        default:
            return;
    }
    finishCursorMove(isShift);
}

}  // namespace qel
