// CTextReader: the tokenizer of the framework's hand-written text formats. open() reads a whole text file
// into memory; the reader then hands it out character by character with line and column counting
// (readRawChar), with comments and backslash escapes resolved (readChar), or as tokens: identifiers
// (parseId), quoted strings whose adjacent pieces join (parseStr) and bare words (parseWord).
//
// Comments: "//" to the end of the line, "/* ... */", and "//$" directives, which go to processDirective
// (the default skips the line; a subclass may read the directive through the reader). Escapes: \b \n \r \t,
// \uXXXX, \UXXXXXXXX, \x followed by any number of hex digits, a backslash before a line break or blank
// continues the line, any other escaped character stands for itself.
//
// Line feeds have two levels: the caller's mode (setSkipLineFeeds; on after open, so line feeds and blanks
// between tokens are skipped) and a one-shot copy; every token operation turns both off while it runs and
// restores the mode at its end. Characters given back with pushBack are read again last-in first-out with
// their own positions; the stack never moves the read position in the text.
//
// Every fault is an error record naming the file, line and column; the reader is not meant to be used
// after one. Costs: one buffer for the text; characters decode on demand; four pushed-back characters need
// no allocation. One thread uses a reader at a time.
#pragma once
#include <cstdint>

#include "Core/CArray.h"
#include "Core/CByteBuffer.h"
#include "Core/CCheckedObject.h"
#include "Core/CString.h"

namespace qel {

class CFileReader;
class CPosInputStream;
struct CErrorTrace;

// A place in a text: line and column from 1, and the reader's file name.
struct CTextPos {
    uint32_t line = 0;
    uint32_t column = 0;
    const CString* fileName = nullptr;
};

class CTextReader : public CCheckedObject {
public:
    enum EEncoding : int32_t { kUtf8 = 0, kUtf16 = 1, kUtf32 = 2, kBytes = 3 };

    CTextReader() = default;
    ~CTextReader() override = default;
    CTextReader(const CTextReader&) = delete;
    CTextReader& operator=(const CTextReader&) = delete;

    // Reads the whole file (at most 2^31 - 1 bytes) and starts at its beginning. Encodings: 0 UTF-8,
    // 2 UTF-32 little-endian, 3 single bytes, 1 and any other value UTF-16 little-endian (no surrogate
    // pairing). noComments switches comment recognition off. A zero character ends the text.
    [[nodiscard]] CErrorTrace* open(CFileReader& file, bool noComments, int32_t encoding);
    // The same over any positionable stream, with the name that messages show.
    [[nodiscard]] CErrorTrace* openStream(CPosInputStream& stream, const CString& name, bool noComments, int32_t encoding);

    // The next character (0 at the end) with only line, column, blank and line-feed handling.
    char32_t readRawChar();
    // Gives a character back with the current position; the end (0) is not given back.
    void pushBack(char32_t c);
    // The next character after comments and escapes; 0 at the end.
    [[nodiscard]] CErrorTrace* readChar(char32_t& c);
    // Identifier of letters, "_", the extra characters x1 and x2 (0 for none) and, after the first
    // character, digits.
    [[nodiscard]] CErrorTrace* parseId(CString& out, CTextPos* pos = nullptr, char32_t x1 = 0, char32_t x2 = 0);
    // A string in apostrophes or double quotes, adjacent pieces in the same quote joined; with bareWord an
    // unquoted word is accepted too.
    [[nodiscard]] CErrorTrace* parseStr(CString& out, CTextPos* pos = nullptr, bool bareWord = false);
    // A word of letters, digits, "-" and "_" (possibly empty).
    [[nodiscard]] CErrorTrace* parseWord(CString& out, CTextPos* pos = nullptr);

    // The caller's line-feed mode: true skips line feeds like blanks between tokens.
    void setSkipLineFeeds(bool skip) { skipLineFeeds = skipNextLineFeed = skip; }
    bool wasEscaped() const { return escaped; }
    uint32_t getLine() const { return line; }
    uint32_t getColumn() const { return column; }
    bool isFirstOnLine() const { return firstOnLine; }
    const CString& getFileName() const { return fileName; }

protected:
    // Called by readChar after "//$"; the default skips the rest of the line.
    [[nodiscard]] virtual CErrorTrace* processDirective();

    [[nodiscard]] CErrorTrace* skipCommentBlock(const CTextPos& start);
    [[nodiscard]] CErrorTrace* readHex(int32_t digits, char32_t& c, const CTextPos& backslash);
    CTextPos here() const { return {line, column, &fileName}; }

private:
    struct CPushed {
        char32_t c;
        uint32_t line, column;
        uint8_t firstOnLine;
    };

    char32_t decodeUtf8();
    char32_t decodeUtf16();
    char32_t decodeUtf32();
    char32_t decodeByte();
    void restoreLineFeeds(bool saved) { skipLineFeeds = skipNextLineFeed = saved; }

    bool skipBlanks = true;
    bool noComments = false;
    bool firstOnLine = false;
    CString fileName;
    char32_t (CTextReader::*decoder)() = &CTextReader::decodeUtf8;
    int32_t textSize = 0;
    CByteBuffer text;
    const uint8_t* readPtr = nullptr;
    int32_t remaining = 0;
    uint32_t line = 1;
    uint32_t column = 0;
    bool newlinePending = false;
    bool lineStart = true;
    bool inDirective = false;
    bool skipNextLineFeed = true;
    bool skipLineFeeds = true;
    bool escaped = false;
    CArrayStorage<CPushed> pushed;
    int32_t pushedCount = 0;
};

// Appends one code point to a string, making the string wide first when the code point is above 255.
void appendCodePoint(CString& s, char32_t c);

}  // namespace qel
