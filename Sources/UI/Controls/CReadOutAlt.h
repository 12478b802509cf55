// CReadOutAlt ("ui:readout-alt"): a single-line value box that lays out, draws and edits its own text. It
// shows one element of its UI parameter ("ui-param" child, made like the read-out's) and commits the edited
// text to it when the box loses the key focus, one undo record per commit. Editing: caret, selection by
// mouse and keys, word moves, accepted characters and a length limit, its own undo history, the clipboard,
// Escape and Return, Tab through boxes that share a "tab-group", and optionally an on-screen keyboard.
//
// While the user edits, a value arriving from the parameter does not replace the typed text: it becomes
// the text that Escape returns to, and Return still commits what was typed.
//
// Files: CReadOutAlt.cpp (binding, layout, caret and selection geometry, drawing), CReadOutAltEdit.cpp
// (focus, keys, mouse, undo, clipboard, commit, tab order, keyboard). UI thread only, except paint.
#pragma once
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "Core/CTarget.h"
#include "UI/CUIParamUpdateHandler.h"
#include "UI/CView.h"

namespace qel {

class CFontObject;
class CFont;
class CGlobalSettings;
class CImageLayer;
class CUIParam;
class CValueList;

class CReadOutAlt : public CView, public CUIParamUpdateHandler {
public:
    struct CUndoEntry {
        int32_t caret = 0;
        std::u32string text;
    };
    struct CGlyphItem {
        int32_t x = 0;
        int32_t y = 0;
        CRenderItem* item = nullptr;
    };

    CReadOutAlt() = default;
    ~CReadOutAlt() override;

    static void registerEvents(CClassMeta* meta);
    [[nodiscard]] CErrorTrace* init() override;
    [[nodiscard]] CErrorTrace* initChilds() override;
    void detach() override;

    // --- Binding and display (CReadOutAlt.cpp) ---
    [[nodiscard]] CErrorTrace* onUIParamRegistered(CUIParam* param) override;
    [[nodiscard]] CErrorTrace* onUIParamActivated(CUIParam* param) override;
    [[nodiscard]] CErrorTrace* onUIParamDeactivated(CUIParam* param) override;
    [[nodiscard]] CErrorTrace* onUIParamChanged(CUIParam* param, int32_t first, int32_t count) override;
    QEL_ATTR_HANDLER(CReadOutAlt, attrElement)
    QEL_ATTR_HANDLER(CReadOutAlt, attrFontName)
    QEL_ATTR_HANDLER(CReadOutAlt, attrTextAlignment)
    QEL_ATTR_HANDLER(CReadOutAlt, attrTextAlignmentV)
    QEL_ATTR_HANDLER(CReadOutAlt, attrTextColor)
    QEL_ATTR_HANDLER(CReadOutAlt, attrTitle)
    [[nodiscard]] CErrorTrace* updateCompactSize() override;
    [[nodiscard]] CErrorTrace* handleViewAreaUpdate(const CRect& total, const CRect& clip) override;
    bool preparePaint() override;
    void paint(CRenderTile* tile) override;

    [[nodiscard]] CErrorTrace* setElement(int32_t index);
    [[nodiscard]] CErrorTrace* updateActivity();
    // Filters through the accepted set, cuts to the length limit; a different result becomes the edit text.
    [[nodiscard]] CErrorTrace* setText(const std::u32string& text);
    void layoutText();
    void updateCaret(bool force);
    void updateSelectionRect();
    // The character boundary a view x lands on (past 60 % of a character counts as after it).
    int32_t hitTest(double x) const;
    std::u32string filterAcceptedChars(const std::u32string& text) const;
    CString valueText();

    // --- Editing (CReadOutAltEdit.cpp) ---
    [[nodiscard]] CErrorTrace* onFocus(CEventParams* params) override;
    [[nodiscard]] CErrorTrace* onBlur() override;
    [[nodiscard]] CErrorTrace* onKeyPress(CEventParams* params) override;
    [[nodiscard]] CErrorTrace* onMouseEnter() override;
    [[nodiscard]] CErrorTrace* onMouseExit() override;
    [[nodiscard]] CErrorTrace* onMouseMove(CEventParams* params) override;
    [[nodiscard]] CErrorTrace* onMousePress(CEventParams* params) override;
    [[nodiscard]] CErrorTrace* onMouseRelease(CEventParams* params) override;
    QEL_EVENT_HANDLER(CReadOutAlt, onCopy)
    QEL_EVENT_HANDLER(CReadOutAlt, onCursorTimer)
    QEL_EVENT_HANDLER(CReadOutAlt, onPaste)
    QEL_EVENT_PARAM_HANDLER(CReadOutAlt, onVirtualKeyboardPress)
    void setCaret(int32_t newCaret, int32_t start, int32_t end, bool keepScroll);
    void pushUndoState();
    [[nodiscard]] CErrorTrace* undoStep(int32_t direction);
    int32_t findWordStart(int32_t position, int32_t direction) const;
    [[nodiscard]] CErrorTrace* commitValue();
    [[nodiscard]] CErrorTrace* finishEditing();
    [[nodiscard]] CErrorTrace* moveFocusInTabGroup(bool backwards);
    [[nodiscard]] CErrorTrace* openPendingKeyboard();
    bool isKeyboardWanted();

    CUIParam* getUIParam() const { return uiParam; }
    std::string editTextUtf8() const;

    // --- The record ---
    int32_t element = -1;
    std::set<int32_t> acceptedChars;
    bool isSelectAllOnFocus = false;
    bool isVirtualKeyboardAllowed = false;
    int32_t maxLength = -1;
    std::u32string wordBreakChars;
    CString tabGroupPath;
    CFontObject* font = nullptr;
    std::u32string editText;
    std::u32string committedText;
    int32_t caret = -1;
    int32_t selectionStart = -1, selectionEnd = -1;
    bool isCaretVisible = true, isCaretHold = false;
    bool isFocused = false, isHovered = false, isSelecting = false;
    bool pressKeepsSelection = false;
    bool isNewUndoGroup = false, isHistoryResetPending = false, isKeyboardPending = false;
    std::vector<double> glyphX;
    double textWidth = 0.0, textHeight = 0.0;
    double originX = 0.0, textTop = 0.0, baseline = 0.0;
    double overflowEdge = 0.0;
    double scrollOffset = 0.0;
    int32_t alignH = -1, alignV = -1;
    CRect caretRect, selectionRect;
    int32_t caretClip = -1, selectionClip = -1, textClip = -1;
    std::vector<CUndoEntry> history;
    int32_t historyPosition = -1;
    std::vector<CUndoEntry> savedHistory;
    int32_t savedHistoryPosition = -1;
    std::vector<CGlyphItem> glyphItems;
    double windowScaleSeen = 0.0;

private:
    bool hasSelection() const { return selectionStart >= 0 && selectionEnd >= 0 && selectionStart != selectionEnd; }
    CFont* regularFont() const;
    // The glyph layer of a code (the "?" fallback flagged), or null.
    CImageLayer* glyphOf(const CFont* f, char32_t code, bool& fallback) const;
    double charX(int32_t i) const;
    double scale() const;
    void insertText(const std::u32string& text);
    void moveTo(int32_t target, bool shift);

    CUIParam* uiParam = nullptr;
    CTarget<CGlobalSettings*> globalSettings;
};

// UTF-32 <-> the framework's strings.
std::u32string readoutAltToU32(const CString& text);
CString readoutAltFromU32(const std::u32string& text);

}  // namespace qel
