// The editing half of the text wrapper: key sequences to texts and cursor positions, selection rectangles,
// clipboard, undo and redo, and the pointer over lines, disabled paragraphs and hover.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/CClipboardText.h"
#include "TextWrapperTestSupport.h"
#include "UI/CTextWrapper.h"

using namespace qel;
using namespace qel::texttest;

namespace {

// Editing keys use codes from 0xE001 up, while typed characters pass their own code point, as in
// {'d'}.
enum : int32_t {
    kEsc = 0xE001, kDel = 0xE003, kBack = 0xE004, kTab = 0xE005, kRet = 0xE006, kHome = 0xE007, kEnd = 0xE008,
    kLeft = 0xE00B, kRight = 0xE00C, kUp = 0xE00D, kDown = 0xE00E, kAll = 0xE014, kCut = 0xE015, kCopy = 0xE016,
    kPaste = 0xE017, kUndo = 0xE018, kRedo = 0xE019,
};

// Both modifiers default to off, so {'x'} is a plain key and {kLeft, false, true} is Shift+Left.
struct CKey {
    int32_t code;
    bool ctrl = false;
    bool shift = false;
};

// Each case gives a start position, the keys, the expected paragraphs joined with '|' and the
// expected cursor. maxLength goes to maxParagraphLength: the cases that leave it at 0 type freely,
// and 3 stops "abc" from growing.
struct CKeyCase {
    const char* name;
    const char* texts;  // paragraphs joined with '|'
    int paragraph, index;
    std::vector<CKey> keys;
    const char* expected;
    int cursorParagraph, cursorIndex;
    int maxLength = 0;
};

// A wrapper 200 pixels wide, left aligned, with the synthetic fonts and the paragraphs of `texts`.
class CEditFixture {
public:
    // Splitting on '|' always adds at least one paragraph, so "" gives one empty paragraph.
    explicit CEditFixture(const char* texts, int maxLength = 0) {
        fonts.install(wrapper);
        wrapper.setWidth(200);
        wrapper.setTextAlignment(1);
        wrapper.maxParagraphLength = maxLength;
        std::string all = texts, piece;
        for (size_t start = 0;;) {
            const size_t bar = all.find('|', start);
            wrapper.addParagraph(CString(all.substr(start, bar == std::string::npos ? std::string::npos : bar - start).c_str()));
            if (bar == std::string::npos) break;
            start = bar + 1;
        }
    }
    // Collapsing the selection after the move makes later Shift keys extend from this point, not
    // from paragraph 0.
    void place(int paragraph, int index) {
        wrapper.setPosition(paragraph, index, wrapper.cursor, false, true, false);
        wrapper.collapseSelection(false);
    }
    // Returns handleKey's notHandled flag, so true means the wrapper left the key to its caller.
    bool press(const CKey& key) {
        bool notHandled = false;
        wrapper.handleKey(key.code, key.ctrl, key.shift, notHandled);
        return notHandled;
    }
    std::pair<int, int> cursorAt() { return {wrapper.paragraphOf(wrapper.cursor), wrapper.cursor.charIndex}; }

    CTestFonts fonts;
    CTestTextOwner owner;
    // Declared after owner, so owner is constructed before the wrapper keeps its address (members
    // are initialised in declaration order).
    CTextWrapper wrapper{&owner};
};

// In "ab[B]cd", index 5 is after the tag (a0 b1 [2 B3 ]4), and one Left skips the whole tag and
// "b" to land at 1. Down from "abcd":3 lands at "ef":2 because the shorter line ends there.
TEST(CTextWrapperEdit, KeySequences) {
    const CKeyCase cases[] = {
        {"type at the end", "abc", 0, 3, {{'d'}}, "abcd", 0, 4},
        {"type inside", "ac", 0, 1, {{'b'}}, "abc", 0, 2},
        {"full paragraph takes nothing", "abc", 0, 3, {{'d'}}, "abc", 0, 3, 3},
        {"backspace at the start joins", "ab|cd", 1, 0, {{kBack}}, "abcd", 0, 2},
        {"delete at the end joins", "ab|cd", 0, 2, {{kDel}}, "abcd", 0, 2},
        {"return splits", "abcd", 0, 2, {{kRet}}, "ab|cd", 1, 0},
        {"ctrl+return inserts a line feed", "abcd", 0, 2, {{kRet, true}}, "ab\ncd", 0, 3},
        {"left across a tag", "ab[B]cd", 0, 5, {{kLeft}}, "ab[B]cd", 0, 1},
        {"right at a paragraph end", "ab|cd", 0, 2, {{kRight}}, "ab|cd", 1, 0},
        {"ctrl+right stops before the space", "ab cd", 0, 0, {{kRight, true}}, "ab cd", 0, 2},
        {"ctrl+right from the last word", "ab cd", 0, 4, {{kRight, true}}, "ab cd", 0, 5},
        {"ctrl+right twice leaves the space", "ab cd", 0, 0, {{kRight, true}, {kRight, true}}, "ab cd", 0, 5},
        {"ctrl+left to the word start", "ab cd", 0, 5, {{kLeft, true}}, "ab cd", 0, 3},
        {"ctrl+backspace deletes a word", "ab cd", 0, 5, {{kBack, true}}, "ab ", 0, 3},
        {"tab inserts four spaces", "ab", 0, 2, {{kTab}}, "ab    ", 0, 6},
        {"shift selection replaced by typing", "abcd", 0, 4, {{kLeft, false, true}, {kLeft, false, true}, {'x'}}, "abx", 0, 3},
        {"home", "abcd", 0, 2, {{kHome}}, "abcd", 0, 0},
        {"end", "abcd", 0, 2, {{kEnd}}, "abcd", 0, 4},
        {"down keeps the desired x", "abcd|ef", 0, 3, {{kDown}}, "abcd|ef", 1, 2},
        {"up on the first line goes to its start", "abcd|ef", 0, 3, {{kUp}}, "abcd|ef", 0, 0},
        {"ctrl+end reaches the last line", "ab|cd|efg", 0, 1, {{kEnd, true}}, "ab|cd|efg", 2, 3},
        {"select all and delete", "ab|cd", 0, 1, {{kAll}, {kDel}}, "", 0, 0},
        {"cut and paste moves text", "abcd", 0, 4, {{kLeft, false, true}, {kLeft, false, true}, {kCut}, {kHome}, {kPaste}},
         "cdab", 0, 2},
    };
    // Each case gets a fresh fixture, so clipboard and undo state from earlier cases can only
    // reach it through the process-wide clipboard.
    for (const CKeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        CEditFixture f(c.texts, c.maxLength);
        f.place(c.paragraph, c.index);
        for (const CKey& key : c.keys) f.press(key);
        EXPECT_EQ(paragraphTexts(f.wrapper), c.expected);
        EXPECT_EQ(f.cursorAt(), std::make_pair(c.cursorParagraph, c.cursorIndex));
    }
}

// In an editable field, Esc is returned as not handled and raises isEscapePressed. The accept list
// drops 'x' and keeps '7'. Read-only, Esc is reported handled, while typing and select-all change
// nothing and draw no selection.
TEST(CTextWrapperEdit, EscapeReadOnlyAndAcceptChars) {
    CEditFixture f("ab");
    f.place(0, 1);
    EXPECT_TRUE(f.press({kEsc}));
    EXPECT_TRUE(f.wrapper.isEscapePressed);

    f.wrapper.setAcceptChars(CString("0123456789"));
    f.press({'x'});
    f.press({'7'});
    EXPECT_EQ(paragraphTexts(f.wrapper), "a7b");

    f.wrapper.isReadOnly = true;
    EXPECT_FALSE(f.press({kEsc}));
    f.press({'5'});
    f.press({kAll});
    EXPECT_EQ(paragraphTexts(f.wrapper), "a7b");
    EXPECT_TRUE(f.wrapper.selectionRectFirst.isEmpty());
}

// From index 1 to 3 on "abcd", the rectangle runs from x 6 for 13 pixels on a 12-pixel line, and
// the last rectangle stays empty for a single line.
TEST(CTextWrapperEdit, SelectionRectangles) {
    CEditFixture f("abcd|efgh");
    f.place(0, 1);
    CTextPosition end;
    f.wrapper.setPosition(0, 3, end, false, true, false);
    f.wrapper.extendSelection(end);
    const CRect one = f.wrapper.selectionRectFirst;
    EXPECT_DOUBLE_EQ(one.x, 6.0);
    EXPECT_NEAR(one.y, 0.001, 1e-9);
    EXPECT_DOUBLE_EQ(one.width, 13.0);  // 18 - 6 + 1
    EXPECT_DOUBLE_EQ(one.height, 12.0);
    EXPECT_TRUE(f.wrapper.selectionRectLast.isEmpty());

    // Across lines, given backwards: the ends are ordered first.
    f.place(1, 2);
    f.wrapper.setPosition(0, 1, end, false, true, false);
    f.wrapper.extendSelection(end);
    const CRect first = f.wrapper.selectionRectFirst, last = f.wrapper.selectionRectLast;
    EXPECT_DOUBLE_EQ(first.x, 6.0);
    EXPECT_DOUBLE_EQ(first.width, 194.0);
    EXPECT_DOUBLE_EQ(last.x, 0.0);
    EXPECT_NEAR(last.y, 12.001, 1e-9);
    EXPECT_DOUBLE_EQ(last.width, 13.0);
    EXPECT_TRUE(f.wrapper.selectionRectMiddle.isEmpty());
}

// Copying writes a line feed inside a paragraph as "[BR]" and a paragraph break as "\r\n". Pasting
// reverses this, the trailing empty lines add nothing, and the cursor ends after "z" at (1,1).
TEST(CTextWrapperEdit, ClipboardKeepsLineFeedsAsMarkup) {
    CEditFixture f("a\nb|c");
    f.place(0, 0);
    f.press({kAll});
    f.press({kCopy});
    CString text;
    getClipboardText(text);
    EXPECT_EQ(narrow(text), "a[BR]b\r\nc");

    CEditFixture g("");
    g.place(0, 0);
    setClipboardText(CString("x[BR]y\r\nz\r\n\r\n"));
    g.press({kPaste});
    EXPECT_EQ(paragraphTexts(g.wrapper), "x\ny|z");
    EXPECT_EQ(g.cursorAt(), std::make_pair(1, 1));

    // A long paste fills only the room left.
    CEditFixture h("abc", 5);
    h.place(0, 3);
    setClipboardText(CString("xyzzy"));
    h.press({kPaste});
    EXPECT_EQ(paragraphTexts(h.wrapper), "abcxy");
}

// Each space-plus-letter pair is undone as one step, from "ab c d" to "ab c" to "ab". A third undo
// and a third redo change nothing.
TEST(CTextWrapperEdit, UndoAndRedoReachTheLastEdit) {
    CEditFixture f("ab");
    f.place(0, 2);
    for (int32_t code : {' ', 'c', ' ', 'd'}) f.press({code});
    ASSERT_EQ(paragraphTexts(f.wrapper), "ab c d");
    const char* expected[] = {"ab c", "ab", "ab", "ab c", "ab c d", "ab c d"};
    const int32_t keys[] = {kUndo, kUndo, kUndo, kRedo, kRedo, kRedo};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        f.press({keys[i]});
        EXPECT_EQ(paragraphTexts(f.wrapper), expected[i]);
    }
    // An edit after undoing drops the states ahead of it.
    f.press({kUndo});
    f.press({' '});
    f.press({kRedo});
    EXPECT_EQ(paragraphTexts(f.wrapper), "ab c ");
    f.press({kUndo});
    EXPECT_EQ(paragraphTexts(f.wrapper), "ab c");
    EXPECT_EQ(f.cursorAt(), std::make_pair(0, 4));
}

TEST(CTextWrapperEdit, PointerOverLinesDisabledParagraphsAndHover) {
    CEditFixture single("abc");
    // With one line, y -5 still hits it, and x 100 past the text puts the cursor at the end, index
    // 3.
    single.wrapper.onPointerPress(false, 100.0, -5.0);  // one line: no lower bound
    EXPECT_EQ(single.cursorAt(), std::make_pair(0, 3));

    CEditFixture f("ab|[N/A]cd");
    f.wrapper.isHoverEnabled = true;
    f.wrapper.isSelectionEnabled = true;
    // With two lines, y -5 is above them and finds no line. Presses and releases at y 13 fall on
    // the disabled second paragraph, so they move nothing and select nothing.
    EXPECT_EQ(f.wrapper.findLineAtY(-5.0, false), nullptr);
    f.place(0, 1);
    f.wrapper.onPointerPress(false, 100.0, 13.0);
    EXPECT_EQ(f.cursorAt(), std::make_pair(0, 1));
    f.wrapper.onPointerRelease(100.0, 13.0);
    EXPECT_EQ(f.wrapper.selectedParagraph, -1);

    // Hover follows the pointer onto paragraph 0 and is cleared over the disabled one, and a
    // release at y 5 selects paragraph 0.
    f.wrapper.onPointerMove(false, 5.0, 5.0);
    EXPECT_EQ(f.wrapper.hoverParagraph, 0);
    f.wrapper.onPointerMove(false, 5.0, 13.0);
    EXPECT_EQ(f.wrapper.hoverParagraph, -1);
    f.wrapper.onPointerRelease(5.0, 5.0);
    EXPECT_EQ(f.wrapper.selectedParagraph, 0);
    EXPECT_FALSE(f.wrapper.setSelectedParagraph(1));  // disabled: the selection stays

    // A drag with the button down extends the selection from the press.
    f.wrapper.onPointerPress(false, 0.0, 5.0);
    // x 12 lies after the two 6-pixel advances of "ab", so the selection end moves to index 2.
    f.wrapper.onPointerMove(true, 12.0, 5.0);
    EXPECT_EQ(f.wrapper.selectionEnd.charIndex, 2);
    EXPECT_FALSE(f.wrapper.selectionRectFirst.isEmpty());
}

TEST(CTextWrapperEdit, CursorBlinkAndHide) {
    CEditFixture f("ab");
    f.place(0, 1);
    // The first blink after showing the cursor is skipped, so it stays shown and only the second
    // blink hides it. hideCursor sets lineY to -1 and reports at least one rectangle to the owner.
    f.wrapper.showCursor(false, false);
    f.wrapper.blinkCursor();  // skipped once
    EXPECT_TRUE(f.wrapper.isCursorShown);
    f.wrapper.blinkCursor();
    EXPECT_FALSE(f.wrapper.isCursorShown);
    f.wrapper.hideCursor();
    EXPECT_EQ(f.wrapper.cursor.lineY, -1.0);
    EXPECT_FALSE(f.owner.rects.empty());
}

}  // namespace
