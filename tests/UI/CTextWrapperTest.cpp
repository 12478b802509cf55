// The layout half of the text wrapper: markup, fonts by style, advances, wrapping, alignment, inline images,
// the rule paragraph, the position pass and the metric oracle of the "base" font; damaged markup never
// breaks the layout's invariants.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "Other/CFontObject.h"
#include "TextWrapperTestSupport.h"
#include "UI/CTextWrapper.h"

using namespace qel;
using namespace qel::texttest;

namespace {

struct CLayoutCase {
    const char* name;
    const char* text;
    double width;
    bool wrapped;
    int alignment;
    const char* lines;
};

// Regular advances 6.5 (floored 6, 7 before the line end), space 3.5 (3 / 4), bold 7.5 (7 / 8).
const CLayoutCase kLayoutCases[] = {
    {"plain", "abc", 100, false, 1, "x0 w19 f0 [0 1 2]"},
    {"bold tags leave no glyph", "a[B]b[/B]c", 100, false, 1, "x0 w20 f0 [0 4 9]"},
    {"lower-case tag is literal", "[b]x", 100, false, 1, "x0 w25 f0 [0 1 2 3]"},
    {"unknown tag is literal", "[Q]x", 100, false, 1, "x0 w25 f0 [0 1 2 3]"},
    {"bracket without close", "a[b", 100, false, 1, "x0 w19 f0 [0 1 2]"},
    {"BR at the end gives an empty line", "ab[BR]", 100, false, 1, "x0 w12 f0 [0 1]; x0 w0 f6 []"},
    {"line feed character breaks", "ab\ncd", 100, false, 1, "x0 w13 f0 [0 1]; x0 w13 f3 [3 4]"},
    {"wrap at the last space that fits", "aa bb cc", 30, true, 1, "x0 w28 f0 [0 1 2 3 4]; x0 w13 f6 [6 7]"},
    {"wrap before an overflowing space, the line no wider than the room", "aaaa bb", 24, true, 1,
     "x0 w24 f0 [0 1 2 3]; x0 w13 f5 [5 6]"},
    {"a word longer than the line breaks anywhere", "aaaaaaaa", 20, true, 1,
     "x0 w18 f0 [0 1 2]; x0 w18 f3 [3 4 5]; x0 w13 f6 [6 7]"},
    {"a path wraps after its last separator that fits", "abc/defgh", 40, true, 1,
     "x0 w24 f0 [0 1 2 3]; x0 w31 f4 [4 5 6 7 8]"},
    {"a space later than the separator wins", "a/b cdefgh", 40, true, 1, "x0 w19 f0 [0 1 2]; x0 w37 f4 [4 5 6 7 8 9]"},
    {"one glyph wider than the line stays", "ab", 4, true, 1, "x0 w6 f0 [0]; x0 w7 f1 [1]"},
    {"unwrapped ignores width", "aa bb cc", 30, false, 1, "x0 w43 f0 [0 1 2 3 4 5 6 7]"},
    {"centre", "abc", 100, false, 0, "x40.5 w19 f0 [0 1 2]"},
    {"right", "abc", 100, false, 2, "x79 w19 f0 [0 1 2]"},
    {"empty centre", "", 100, false, 0, "x50 w0 f0 []"},
    {"empty right", "", 100, false, 2, "x98 w0 f0 []"},
    {"no room when wrapped", "abc", 0.5, true, 1, ""},
    {"control code skipped", "a\x05" "b", 100, false, 1, "x0 w13 f0 [0 2]"},
    {"missing image set is literal", "[IMG=is.nothing]", 200, false, 1,
     "x0 w97 f0 [0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15]"},
    {"image then text", "[IMG=is.button#Tall:Accent]x", 100, false, 1, "x0 w14 f0 [0 27]"},
    {"rule stays at x 0", "[IMG=is.button#HR:Action]", 100, false, 0, "x0 w0 f0 [0]"},
};

class CTextWrapperLayout : public ::testing::Test {
protected:
    void SetUp() override { fonts.install(wrapper); }

    CTestImageTree tree;
    CTestFonts fonts;
    CTestTextOwner owner;
    CTextWrapper wrapper{&owner};
};

TEST_F(CTextWrapperLayout, CasesTable) {
    for (const CLayoutCase& c : kLayoutCases) {
        SCOPED_TRACE(c.name);
        CTextWrapper w(&owner);
        fonts.install(w);
        w.setWidth(c.width);
        w.setWrapped(c.wrapped);
        w.setTextAlignment(c.alignment);
        w.addParagraph(CString(c.text));
        EXPECT_EQ(describeLines(w, 0), c.lines);
    }
}

TEST_F(CTextWrapperLayout, JustifySpreadsSpareWidthOverWrappedLinesOnly) {
    wrapper.setWidth(30);
    wrapper.setWrapped(true);
    wrapper.setTextAlignment(3);
    wrapper.addParagraph(CString("aa bb cc"));
    wrapper.update();
    const CTextParagraph* p = wrapper.getParagraph(0);
    ASSERT_EQ(p->lineCount, 2);
    EXPECT_DOUBLE_EQ(p->lines[0]->justifyGap, 2.0);  // (30 - 28) over the one space kept
    EXPECT_DOUBLE_EQ(p->lines[1]->justifyGap, 0.0);
}

// The characters each line draws, spaces included, lines joined with "|".
std::string drawnLines(CTextWrapper& wrapper) {
    wrapper.update();
    std::string out;
    const CTextParagraph* p = wrapper.getParagraph(0);
    for (int j = 0; j < p->lineCount; ++j) {
        if (j > 0) out += "|";
        for (int k = 0; k < p->lines[j]->glyphCount; ++k)
            out += static_cast<char>(p->text.unitAt(p->lines[j]->glyphs[k].textIndex));
    }
    return out;
}

// A quoted path breaks after a '/', or inside a name wider than the line, never at a space of it: its names
// stay whole and every space stays drawn. Prose around it, and a quoted name that is no path, still break
// at the last space that fits. Advances: 6 a character, 3 a space, 7 the paragraph's last character.
TEST_F(CTextWrapperLayout, AQuotedPathNeverBreaksAtItsSpaces) {
    const struct {
        const char* name;
        const char* text;
        double width;
        const char* lines;
    } cases[] = {
        // "Audio Plug-Ins" where the line ends: past "Plug-In", at its space, or before the next '/'.
        {"path at the end, line full inside \"Plug-Ins\"", "kept \"/home/u/Audio Plug-Ins/Wendarium/x\"", 150,
         "kept \"/home/u/|Audio Plug-Ins/Wendarium/|x\""},
        {"path at the end, line full at \"Plug\"", "kept \"/home/u/Audio Plug-Ins/Wendarium/x\"", 120,
         "kept \"/home/u/|Audio Plug-Ins/|Wendarium/x\""},
        {"path at the end, line full at its space", "kept \"/home/u/Audio Plug-Ins/Wendarium/x\"", 113,
         "kept \"/home/u/|Audio Plug-Ins/|Wendarium/x\""},
        {"path in the middle, prose after it breaks at a space", "saved as \"/x/Audio Plug-Ins/y\" today", 130,
         "saved as \"/x/|Audio Plug-Ins/y\"|today"},
        {"a name wider than the line breaks inside it", "saved as \"/x/Audio Plug-Ins/y\" today", 80,
         "saved as \"/x/|Audio Plug-In|s/y\" today"},
        {"path at the start, prose after it breaks at spaces", "\"/a b/c\" and more words", 60,
         "\"/a b/c\"|and more|words"},
        {"several spaces in a path", "\"/home/u/My Music Folder/x\"", 100, "\"/home/u/|My Music Folder/|x\""},
        {"several spaces in a name wider than the line", "\"/home/u/My Music Folder/x\"", 70,
         "\"/home/u/|My Music Fol|der/x\""},
        {"a path in single quotes", "file '/u/Audio Plug-Ins/x' for reading", 110,
         "file '/u/|Audio Plug-Ins/x'|for reading"},
        {"a quoted name that is no path breaks at its space", "a \"b c\"", 25, "a \"b|c\""},
        {"an unclosed quote is no path", "kept \"/u/Audio Plug-Ins", 75, "kept \"/u/|Audio|Plug-Ins"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CTextWrapper w(&owner);
        fonts.install(w);
        w.setWidth(c.width);
        w.setWrapped(true);
        w.setTextAlignment(1);
        w.addParagraph(CString(c.text));
        EXPECT_EQ(drawnLines(w), c.lines);
    }
}

// A box that grows to its text asks for the text unwrapped; the lines wrap at the width it is given. Ink
// that stands out of the advances counts, and keeps a line inside the box where the box can hold it.
TEST_F(CTextWrapperLayout, ExtentsCountTheInkAndAWrappedTextAsksForItsLinesUnwrapped) {
    wrapper.setWidth(30);
    wrapper.setWrapped(true);
    wrapper.addParagraph(CString("aa bb cc"));
    wrapper.addParagraph(CString("a"));
    EXPECT_DOUBLE_EQ(wrapper.getNaturalExtent(), 43.0);
    EXPECT_DOUBLE_EQ(wrapper.getTextExtent(), 28.0);
    EXPECT_EQ(wrapper.getParagraph(0)->lineCount, 2);
    wrapper.setWidth(43);
    EXPECT_EQ(describeLines(wrapper, 0), "x0 w43 f0 [0 1 2 3 4 5 6 7]");

    // A glyph whose bitmap starts 2 left of its pen and ends 3 past its advance (7): the box of 13 holds
    // it from x 2 to 3, wherever the alignment puts it.
    std::unique_ptr<CFont> font = makeFont(6.5, 3.5);
    font->setImage('J', makeImage(12, 8, 7.0, -2));
    CFont* styles[5] = {font.get(), font.get(), font.get(), font.get(), font.get()};
    for (const auto& [alignment, x] : {std::pair{1, 2.0}, {0, 3.0}, {2, 3.0}}) {
        SCOPED_TRACE(alignment);
        CTextWrapper w(&owner);
        w.setFonts(styles);
        w.setTextAlignment(alignment);
        w.setWidth(13);
        w.addParagraph(CString("J"));
        EXPECT_DOUBLE_EQ(w.getTextExtent(), 12.0);  // 2 left of the pen, 10 right of it
        const CTextLine* line = w.getParagraph(0)->lines[0];
        EXPECT_DOUBLE_EQ(line->inkLeft, -2.0);
        EXPECT_DOUBLE_EQ(line->inkRight, 10.0);
        EXPECT_DOUBLE_EQ(line->x, x);
    }
}

TEST_F(CTextWrapperLayout, StylesPickTheirFonts) {
    wrapper.setWidth(200);
    wrapper.addParagraph(CString("a[B]b[I]c[/B]d[/I][SUP]e[/SUP][C1]f[C2]g[/C2][/C1]h"));
    wrapper.update();
    const CTextLine* line = wrapper.getParagraph(0)->lines[0];
    ASSERT_EQ(line->glyphCount, 8);
    const int fontOf[8] = {3, 0, 1, 2, 4, 3, 3, 3};
    const uint32_t colourOf[8] = {0, 0, 0, 0, 0, 1, 2, 0};
    for (int k = 0; k < 8; ++k) {
        const CTextGlyph& g = line->glyphs[k];
        SCOPED_TRACE(k);
        EXPECT_EQ(g.image, fonts.fonts[fontOf[k]]->getGlyph(static_cast<int>('a' + k)));
        EXPECT_EQ(g.colourIndex, colourOf[k]);
        EXPECT_EQ(g.isCharacter, 1);
        // ceil(9.998 + 2) - ceil(2), raised by half the font height for the superscript.
        EXPECT_DOUBLE_EQ(g.offsetY, fontOf[k] == 4 ? 6.0 : 10.0);
    }
}

TEST_F(CTextWrapperLayout, MissingGlyphsTakeTheStandIn) {
    wrapper.setWidth(200);
    CString text("a");
    const char32_t wide[2] = {0x2206, 0};
    CString unit;
    unit.assignWide(wide);
    text.append(unit);
    wrapper.addParagraph(text);
    wrapper.update();
    const CTextLine* line = wrapper.getParagraph(0)->lines[0];
    ASSERT_EQ(line->glyphCount, 2);
    EXPECT_EQ(line->glyphs[1].image, fonts.fonts[3]->getImage(164));
    EXPECT_DOUBLE_EQ(line->glyphs[1].advance, 9.0);
}

TEST_F(CTextWrapperLayout, InlineImagesAndTheRule) {
    wrapper.setWidth(100);
    wrapper.addParagraph(CString("[IMG=is.button#Tall:Accent]x"));
    wrapper.addParagraph(CString("[IMG=is.button#Nope]"));  // a range the set lacks gives its first image
    wrapper.addParagraph(CString(CTextWrapper::kSeparatorText));
    wrapper.update();

    const CTextParagraph* p = wrapper.getParagraph(0);
    ASSERT_EQ(p->imageColourNames.count(), 1);
    EXPECT_EQ(narrow(p->imageColourNames[0]), "Accent");
    const CTextLine* line = p->lines[0];
    const CTextGlyph& image = line->glyphs[0];
    EXPECT_EQ(image.image, tree.image(0));
    EXPECT_EQ(image.isCharacter, 0);
    EXPECT_EQ(image.useTextColour, 0);
    EXPECT_EQ(image.imageColourIndex, 0);
    EXPECT_DOUBLE_EQ(image.advance, 7.0);
    EXPECT_NEAR(image.offsetY, 11.998 * 0.5 - 10.0, 1e-9);
    EXPECT_DOUBLE_EQ(line->naturalHeight, 20.0);
    EXPECT_NEAR(line->baselineOffset, 4.0 + 10.0 - 9.998, 1e-9);  // fontHeight/2 + image/2 - ascent
    EXPECT_DOUBLE_EQ(line->height, 20.0);

    const CTextGlyph& fallback = wrapper.getParagraph(1)->lines[0]->glyphs[0];
    EXPECT_EQ(fallback.image, tree.image(0));
    EXPECT_EQ(fallback.useTextColour, 1);
    EXPECT_EQ(fallback.imageColourIndex, -1);

    const CTextLine* rule = wrapper.getParagraph(2)->lines[0];
    EXPECT_DOUBLE_EQ(rule->naturalHeight, 4.0);
    EXPECT_DOUBLE_EQ(rule->height, 4.0);
    EXPECT_DOUBLE_EQ(rule->baselineOffset, 0.0);
    EXPECT_EQ(rule->glyphs[0].isRule, 1);
    EXPECT_DOUBLE_EQ(rule->glyphs[0].advance, 0.0);
    EXPECT_DOUBLE_EQ(rule->glyphs[0].offsetY, 0.0);
}

TEST_F(CTextWrapperLayout, DisabledPasswordAndActivePrefix) {
    wrapper.setWidth(200);
    wrapper.isPassword = true;
    wrapper.activeParagraphPrefix = CString("> ");
    wrapper.addParagraph(CString("abcde"));
    wrapper.addParagraph(CString("[N/A]xy"));
    wrapper.setActiveParagraph(0);
    EXPECT_EQ(owner.geometryRequests, 1);
    wrapper.update();
    const CTextLine* line = wrapper.getParagraph(0)->lines[0];
    ASSERT_EQ(line->glyphCount, 7);
    EXPECT_EQ(line->glyphs[0].image, fonts.fonts[3]->getGlyph('>'));
    for (int k = 2; k < 7; ++k) EXPECT_EQ(line->glyphs[k].image, fonts.fonts[3]->getGlyph('*'));
    EXPECT_DOUBLE_EQ(line->width, 6 + 3 + 4 * 6 + 7);

    const CTextParagraph* disabled = wrapper.getParagraph(1);
    EXPECT_TRUE(disabled->isDisabled);
    EXPECT_EQ(narrow(disabled->text), "xy");  // masking applies to the working text only
    EXPECT_EQ(narrow(disabled->sourceText), "[N/A]xy");
    // The comparison is with the display text, so the same source counts as a change.
    EXPECT_TRUE(wrapper.setParagraphText(1, CString("[N/A]xy")));
    EXPECT_FALSE(wrapper.setParagraphText(1, CString("xy")));
    EXPECT_FALSE(wrapper.setParagraphText(5, CString("q")));
}

TEST_F(CTextWrapperLayout, ParagraphStoreAndLimits) {
    wrapper.maxParagraphLength = 3;
    EXPECT_EQ(wrapper.addParagraph(CString("abcdef")), 0);
    EXPECT_EQ(narrow(wrapper.getParagraph(0)->text), "abc");
    wrapper.insertParagraph(0, CString("x"));
    wrapper.addParagraph(CString("z"));
    EXPECT_EQ(paragraphTexts(wrapper), "x|abc|z");
    wrapper.update();
    EXPECT_EQ(wrapper.getParagraph(2)->lines[0]->paragraphIndex, 2);
    wrapper.removeParagraph(0);
    wrapper.removeParagraph(7);
    EXPECT_EQ(paragraphTexts(wrapper), "abc|z");
    wrapper.update();
    EXPECT_EQ(wrapper.getParagraph(1)->lines[0]->paragraphIndex, 1);
    EXPECT_EQ(wrapper.getParagraph(9), &wrapper.emptyParagraph);

    // With no paragraph, update creates one empty paragraph unless none are allowed.
    wrapper.clear();
    wrapper.update();
    EXPECT_EQ(wrapper.getParagraphCount(), 1);
    CTextWrapper none(&owner);
    none.allowNoParagraphs = true;
    fonts.install(none);
    double width = 1, height = 0;
    none.getTextSize(width, height);
    EXPECT_EQ(none.getParagraphCount(), 0);
    EXPECT_DOUBLE_EQ(width, 0.0);
    EXPECT_DOUBLE_EQ(height, 9.998 + 2.0);

    CErrorTrace* error = none.setFontObject(nullptr);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(narrow(error->lines[0]), "Font object is empty.");
    freeErrorTrace(error);
}

TEST_F(CTextWrapperLayout, PositionPassWithSpacingModifierAndCentring) {
    wrapper.setWidth(100);
    wrapper.setLineHeightModifier(3.0);  // 2 x round(1.5) = 4 extra pixels per line
    wrapper.setParagraphSpacing(5.0);
    wrapper.addParagraph(CString("ab"));
    wrapper.addParagraph(CString("cd"));
    wrapper.update();
    const CTextLine* first = wrapper.getParagraph(0)->lines[0];
    const CTextLine* second = wrapper.getParagraph(1)->lines[0];
    EXPECT_DOUBLE_EQ(first->height, 16.0);  // ceil(4 + 11.998)
    EXPECT_NEAR(first->y, 0.001, 1e-9);
    EXPECT_NEAR(second->y, 21.001, 1e-9);
    EXPECT_EQ(first->next, second);
    EXPECT_EQ(second->prev, first);
    EXPECT_EQ(second->next, nullptr);
    EXPECT_DOUBLE_EQ(wrapper.textHeight, 37.0);
    EXPECT_EQ(wrapper.lineMap.count(21.0), 1u);
    EXPECT_DOUBLE_EQ(first->glyphs[0].offsetY, 12.0);  // round(1.5) + 10

    wrapper.setAlignedTop(false);
    wrapper.setAvailableHeight(57.0);
    wrapper.update();
    EXPECT_NEAR(wrapper.getParagraph(1)->lines[0]->y, 31.001, 1e-9);
    EXPECT_EQ(wrapper.lineMap.count(21.0), 1u);  // keys keep their values
}

// The oracle of the product's "base" font metrics (ascent 14.5, descent 3.25, height 10.5), modifier 0.
TEST(CTextWrapperOracle, BaseFontMetricsAtScalesOneAndTwo) {
    struct CScaleCase {
        double scale, height, y, offsetY;
        const char* ascentLine;
    } cases[] = {{1.0, 18.0, 0.12645, 14.0, "FontAscent 14.50"}, {2.0, 36.0, 0.2529, 29.0, "FontAscent 28.99"}};
    CFont base;
    base.setImage(97, makeImage(5, 8, 8.0));
    base.ascent = 14.5;
    base.descent = 3.25;
    base.height = 10.5;
    CFont* styles[5] = {&base, &base, &base, &base, &base};
    for (const CScaleCase& c : cases) {
        SCOPED_TRACE(c.scale);
        CTestTextOwner owner;
        owner.scale = c.scale;
        CTextWrapper wrapper(&owner);
        wrapper.setFonts(styles);
        wrapper.setWidth(100);
        wrapper.addParagraph(CString("a"));
        wrapper.update();
        const CTextLine* line = wrapper.getParagraph(0)->lines[0];
        EXPECT_DOUBLE_EQ(line->height, c.height);
        EXPECT_NEAR(line->y, c.y, 1e-9);
        EXPECT_DOUBLE_EQ(line->glyphs[0].offsetY, c.offsetY);
        CStringArray dump;
        wrapper.dumpMetrics(dump);
        ASSERT_GE(dump.count(), 1);
        EXPECT_EQ(narrow(dump[0]), c.ascentLine);
    }
}

TEST_F(CTextWrapperLayout, DumpMetricsLines) {
    wrapper.setWidth(100);
    wrapper.addParagraph(CString("ab"));
    CStringArray dump;
    wrapper.dumpMetrics(dump);
    std::string all;
    for (int i = 0; i < dump.count(); ++i) all += narrow(dump[i]) + "\n";
    EXPECT_EQ(all,
              "FontAscent 10.00\nFontDescent 2.00\nFontHeight 8.00\n"
              "LineHeightModifier 0.00 (original 0.00, winscale 1.00)\nTextSize 13.00 x 12.00\n"
              "AvailableHeight 0.00\nAlignOffsetY 0.00\nParagraph[0].StartY 0.00\n"
              "Paragraph[0].Line[0].StartY 0.00\nParagraph[0].Line[0].Height 12.00\n"
              "Paragraph[0].Line[0].Char[0].ShiftY 10.00\nParagraph[0].Line[0].Char[1].ShiftY 10.00\n");
}

TEST_F(CTextWrapperLayout, OnlyQueuedParagraphsAreLaidOutAgain) {
    wrapper.setWidth(100);
    wrapper.addParagraph(CString("ab"));
    wrapper.addParagraph(CString("cd"));
    wrapper.update();
    const CTextLine* untouched = wrapper.getParagraph(0)->lines[0];
    EXPECT_TRUE(wrapper.setParagraphText(1, CString("cde")));
    wrapper.update();
    EXPECT_EQ(wrapper.getParagraph(0)->lines[0], untouched);
    EXPECT_DOUBLE_EQ(wrapper.getParagraph(1)->lines[0]->width, 19.0);
}

// Random texts built from markup pieces and arbitrary codes: every layout keeps its glyphs in text order
// inside the working text, and every line inside its paragraph.
TEST_F(CTextWrapperLayout, DamagedMarkupKeepsInvariants) {
    const char* pieces[] = {"[", "]", "B", "/", "IMG=", "is.button", "#", ":", "HR", "Tall", "SUP", "BR", " ",
                            "a", "\n", "[N/A]", "C1", "C2", "\x01", "\xff"};
    std::mt19937 random(2718);
    for (int round = 0; round < 400; ++round) {
        std::string text;
        const int count = static_cast<int>(random() % 24);
        for (int i = 0; i < count; ++i) text += pieces[random() % (sizeof pieces / sizeof pieces[0])];
        CTextWrapper w(&owner);
        fonts.install(w);
        w.setWidth(static_cast<double>(random() % 60));
        w.setWrapped(random() % 2 == 0);
        w.setTextAlignment(static_cast<int>(random() % 4));
        w.addParagraph(CString(text.c_str()));
        w.update();
        const CTextParagraph* p = w.getParagraph(0);
        int previous = -1;
        for (int j = 0; j < p->lineCount; ++j) {
            const CTextLine* line = p->lines[j];
            for (int k = 0; k < line->glyphCount; ++k) {
                ASSERT_GT(line->glyphs[k].textIndex, previous) << text;
                ASSERT_LT(line->glyphs[k].textIndex, p->text.length) << text;
                previous = line->glyphs[k].textIndex;
                ASSERT_TRUE(std::isfinite(line->glyphs[k].offsetY));
            }
            ASSERT_TRUE(std::isfinite(line->x) && std::isfinite(line->width));
        }
        // Editing keys over the damaged text stay inside it as well.
        w.setPosition(0, 0, w.cursor, false, true, false);
        bool notHandled = false;
        for (int k = 0; k < 12; ++k) {
            const int32_t keys[] = {0xE00C, 0xE00B, 0xE004, 0xE003, 'x', 0xE006, 0xE018, 0xE019, 0xE00D, 0xE00E};
            w.handleKey(keys[random() % 10], random() % 2 == 0, random() % 2 == 0, notHandled);
        }
        w.update();
    }
}

}  // namespace
