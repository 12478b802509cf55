// The records of laid-out text (see CTextWrapper): a paragraph owns its lines, a line keeps its glyphs by
// value. Positions and undo states of the editing half live here too.
//
// All records belong to their wrapper and its thread; paragraphs, lines and undo states are pooled.
#pragma once
#include <cstdint>

#include "Core/CArray.h"
#include "Core/CCheckedObject.h"
#include "Core/CString.h"
#include "Core/CStringArray.h"

namespace qel {

class CImage;

// One drawn item of a line: a character of a font or an inline image.
struct CTextGlyph {
    uint32_t colourIndex = 0;       // 0 text colour, 1 the "C1" colour, 2 the "C2" colour
    CImage* image = nullptr;        // the font's glyph image or the inline image
    int32_t imageColourIndex = -1;  // index into the paragraph's imageColourNames, -1 none
    double advance = 0.0;
    uint8_t useTextColour = 1;      // characters and images without a colour name
    uint8_t isCharacter = 1;
    uint8_t isRule = 0;             // the line holds the rule image
    uint8_t isSpace = 0;
    int32_t textIndex = 0;          // position in the working text; for an image its opening bracket
    double offsetY = 0.0;           // vertical offset inside the line
};

class CTextLine : public CCheckedObject {
public:
    CTextLine() = default;
    ~CTextLine() override = default;

    void addGlyph(const CTextGlyph& glyph) { glyphs.add(glyphCount, glyph); }

    CArrayStorage<CTextGlyph> glyphs;
    int32_t glyphCount = 0;
    double height = 0.0;         // after the line-height modifier, whole pixels
    double naturalHeight = 0.0;  // ascent + descent, or the tallest inline image
    CTextLine* next = nullptr;   // across paragraphs
    int32_t firstCharIndex = 0;
    int32_t paragraphIndex = 0;
    CTextLine* prev = nullptr;
    double x = 0.0;
    double y = 0.0;
    double baselineOffset = 0.0;
    double width = 0.0;
    // Where the glyphs' ink reaches from the line's x: inkLeft <= 0 and inkRight >= width. A glyph's bitmap
    // may stand out of its advance (a "J" to the left, a "/" to the right).
    double inkLeft = 0.0;
    double inkRight = 0.0;
    double justifyGap = 0.0;
    double mapY = 0.0;  // the line's key in the wrapper's lineMap (its top before the half-pixel centring)
};

class CTextParagraph : public CCheckedObject {
public:
    CTextParagraph() = default;
    ~CTextParagraph() override { clearLines(); }

    void clearLines();
    void addLine(CTextLine* line) { lines.add(lineCount, line); }

    CStringArray imageColourNames;
    double height = 0.0;
    bool isDisabled = false;  // the source text began with "[N/A]"
    CPtrArray<CTextLine> lines;
    int32_t lineCount = 0;
    double y = 0.0;           // top, above the paragraph spacing
    CString text;             // display text
    CString sourceText;
};

// A place in the text: cursor or selection end. lineY -1000 means on no line, -1 no position yet.
struct CTextPosition {
    double lineY = -1.0;
    int32_t charIndex = 0;
    double x = 0.0;
    double desiredX = 0.0;

    bool equals(const CTextPosition& other) const;
};

class CTextUndoState : public CCheckedObject {
public:
    CTextPosition cursor;
    int32_t lineNumber = -1;  // lines before the cursor's line; -1 on no line
    CStringArray texts;
};

}  // namespace qel
