// CTextWrapper: the paragraphs of one text view as positioned lines of glyphs, and the editing of them.
//
// Layout half (CTextWrapper.cpp): keeps the paragraph strings, parses their inline markup ("[B]" "[/B]"
// "[I]" "[/I]" "[C1]" "[/C1]" "[C2]" "[/C2]" "[SUP]" "[/SUP]" "[BR]" "[IMG=set#range:colour]", compared
// case-sensitively; anything else shows literally), wraps (at the last space or after the last '/' that
// fits, anywhere in a word longer than the line; never at a space inside a quoted path, CQuotedPaths.h, so
// that a path's names stay whole and every space of it stays on its line), computes line metrics from a
// five-style bitmap font and the window scale, aligns and stacks the lines, and maps y positions to lines. A
// line is placed so that its glyphs' ink stays inside the view's box whenever the box can hold it, and the
// widths it reports count the ink, so a box sized by them never cuts a glyph. Nothing is computed until
// update(), which every reader calls first; a text change lays out only its paragraph.
//
// Editing half (CTextWrapperEdit.cpp, CTextWrapperKeys.cpp): hit testing, cursor, text selection and its
// three highlight rectangles, paragraph hover and selection, keys, clipboard and undo.
//
// The wrapper sees its view only through CTextWrapperOwner (window scale, repaints, geometry requests), so
// it is built and tested without a view. All lengths are window pixels. UI thread only.
#pragma once
#include <cstdint>
#include <map>
#include <set>

#include "Core/CArray.h"
#include "UI/CRect.h"
#include "UI/CTextParagraph.h"

namespace qel {

class CFont;
class CFontObject;
struct CErrorTrace;

// What the wrapper needs of the view that owns it.
class CTextWrapperOwner {
public:
    virtual ~CTextWrapperOwner() = default;
    // The window scale of the owner's window.
    virtual double getTextScale() const = 0;
    // Refreshes the owner's mark rectangles from the wrapper, then invalidates `rect` (view coordinates).
    virtual void repaintTextRect(const CRect& rect) = 0;
    // Refreshes the mark rectangles and invalidates the whole view.
    virtual void repaintTextView() = 0;
    // Asks the owner's layout area for a geometry update (the active paragraph changed its text size).
    virtual void requestTextGeometryUpdate() = 0;
};

class CTextWrapper {
public:
    // Text of the rule paragraph: a full-width separator line drawn with the "HR" image.
    static constexpr const char* kSeparatorText = "[IMG=is.button#HR:Action]";
    static constexpr double kNoLine = -1000.0;

    explicit CTextWrapper(CTextWrapperOwner* owner);
    ~CTextWrapper();
    CTextWrapper(const CTextWrapper&) = delete;
    CTextWrapper& operator=(const CTextWrapper&) = delete;

    // --- Paragraph store ---
    int32_t addParagraph(const CString& text);
    void insertParagraph(int32_t index, const CString& text);
    void removeParagraph(int32_t index);
    void clear();
    bool setParagraphText(int32_t index, const CString& text);
    int32_t getParagraphCount() const { return paragraphCount; }
    // The paragraph, or emptyParagraph for an index out of range.
    CTextParagraph* getParagraph(int32_t index);

    // --- Geometry and options ---
    void setWidth(double width);
    void setWrapped(bool wrapped);
    void setTextAlignment(int32_t alignment);
    void setAlignedTop(bool alignedTop);
    void setAvailableHeight(double height);
    void setLineHeightModifier(double modifier);
    void setParagraphSpacing(double spacing);
    void invalidateMetrics() { metricsDirty = true; }
    [[nodiscard]] CErrorTrace* setFontObject(CFontObject* fontObject);
    // Installs one font per style directly (tests, and views that hold fonts without a font object).
    void setFonts(CFont* const styleFonts[5]);
    void setActiveParagraph(int32_t index);

    // --- Results ---
    void update();
    void getTextSize(double& width, double& height);
    // The width between the insets that shows every line whole, ink included: as laid out now, or, for a
    // wrapped text, with no line wrapped (what a box that grows to its text up to a limit asks for).
    double getTextExtent();
    double getNaturalExtent();
    void dumpMetrics(CStringArray& lines);

    // --- Editing (see CTextWrapperEdit.cpp) ---
    CTextLine* findLineAtY(double y, bool includeSeparators);
    bool isDisabledAt(double y);
    void placeInLine(CTextLine* line, CTextPosition& position, bool repaint, bool keepDesiredX, double x);
    void setPosition(int32_t paragraph, int32_t charIndex, CTextPosition& position, bool repaint,
                     bool keepDesiredX, bool preferLineEnd);
    void normalizePosition(int32_t& paragraph, int32_t& charIndex);
    CTextLine* stepLines(CTextLine* line, int32_t n);
    int32_t wordDistance(const CTextPosition& position, int32_t direction);
    // The paragraph index of a position's line, or -1 when it is on no line.
    int32_t paragraphOf(const CTextPosition& position);

    void showCursor(bool selectAllToo, bool pendingValue);
    void hideCursor();
    void blinkCursor();
    void refreshCursor();
    void refreshSelection();
    void repaintCursor();

    void selectAll(bool moveCursor);
    void collapseSelection(bool repaintOld);
    void extendSelection(const CTextPosition& position);
    void updateSelectionRects();
    bool setSelectedParagraph(int32_t index);
    void invalidateParagraph(int32_t index);
    void setAcceptChars(const CString& chars);

    void onPointerMove(bool buttonDown, double x, double y);
    void onPointerPress(bool doubleClick, double x, double y);
    void onPointerRelease(double x, double y);

    void handleKey(int32_t code, bool isCtrl, bool isShift, bool& notHandled);
    void insertChar(int32_t code, int32_t advance);
    void insertText(const CString& text, bool advance);
    void splitParagraph();
    void deleteChars(CTextPosition& position, int32_t count);
    void deleteRange(int32_t paragraph1, int32_t index1, int32_t paragraph2, int32_t index2, int32_t& outParagraph,
                     int32_t& outIndex);
    void deleteSelection(bool saveUndo);
    void copySelection();
    void paste();
    void saveUndoState();
    void restoreUndoState();

    // --- Layout fields ---
    double insetLeft = 0.0, insetRight = 0.0, insetTop = 0.0, insetBottom = 0.0;
    std::map<double, CTextLine*> lineMap;
    int32_t maxParagraphLength = 0;
    CTextWrapperOwner* ownerView;
    int32_t activeParagraph = -1;
    CString activeParagraphPrefix;
    CTextParagraph emptyParagraph;
    CFont* fonts[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};
    bool positionsDirty = false;
    bool allowNoParagraphs = false;
    bool isPassword = false;
    bool isWrapped = false;
    double lineHeightModifier = 0.0;
    double ascent = 0.0, descent = 0.0, fontHeight = 0.0;
    bool metricsDirty = false;
    double paragraphSpacing = 0.0;
    CPtrArray<CTextParagraph> paragraphs;
    int32_t paragraphCount = 0;
    int32_t textAlignment = 0;  // 0 centre, 1 left, 2 right, 3 justify
    bool isAlignedTop = true;
    double textHeight = 0.0, textWidth = 0.0;
    double textExtent = 0.0;
    CIntArray layoutQueue;
    int32_t layoutQueueCount = 0;
    double areaWidth = 0.0;
    double availableHeight = 0.0;

    // --- Editing fields ---
    CTextPosition cursor;
    bool isCursorShown = false;
    bool isBlinkSkipped = false;
    CPtrArray<CTextUndoState> undoStates;
    int32_t undoStateCount = 0;
    int32_t undoIndex = -1;
    int32_t hoverParagraph = -1;
    bool isEscapePressed = false;
    std::set<int32_t> acceptChars;
    bool selectAllPending = false;
    bool isHoverEnabled = false;
    bool isSelectionEnabled = false;
    bool isReadOnly = false;
    CRect selectionRectFirst, selectionRectMiddle, selectionRectLast;
    int32_t selectedParagraph = -1;
    CTextPosition selectionStart, selectionEnd;

private:
    void storeText(CTextParagraph* paragraph, int32_t index, const CString& text);
    void queueLayout(int32_t index);
    void layoutParagraph(int32_t index);
    void layoutLines(CTextParagraph* paragraph, int32_t index, bool wrap);
    // The width between the insets a line needs: its pen box, and its ink where the insets cannot hold it.
    double textExtentOf(const CTextLine* line) const;
    void positionPass();
    void renumberFrom(int32_t index);
    void dropUndoStatesAfter(int32_t index);
    void restoreUndoStateAt(int32_t index);
    void undo();
    void redo();
    // After a cursor key: Shift extends the selection to the cursor, otherwise it collapses onto it.
    void finishCursorMove(bool isShift);
    double getScale() const;
    CRect cursorRect() const;
};

// Relative equality of the layout setters: |a - b| <= (|a| + |b|) x machine epsilon.
bool textNearlyEqual(double a, double b);

}  // namespace qel
