// The text tokenizer: decoders, the raw character level, comments and escapes, and the token operations.
#include "Core/CTextReader.h"

#include "Core/CErrorTraceMacros.h"
#include "Core/CFile.h"
#include "Core/CStream.h"


namespace qel {

namespace {

// A message at a text position: %1 file, %2 line, %3 column (after the leading arguments for InvalidChar).
[[nodiscard]] CErrorTrace* positionError(const char* messageTemplate, const CTextPos& at, int line) {
    return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), line, gEmptyString, CString(messageTemplate),
                           *at.fileName, CString(static_cast<long long>(at.line)), CString(static_cast<long long>(at.column)));
}

bool isLetter(char32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(char32_t c) { return c >= '0' && c <= '9'; }

int hexDigit(char32_t c) {
    if (c >= '0' && c <= '9') return int(c - '0');
    if (c >= 'A' && c <= 'F') return int(c - 'A' + 10);
    if (c >= 'a' && c <= 'f') return int(c - 'a' + 10);
    return -1;
}

}  // namespace

void appendCodePoint(CString& s, char32_t c) {
    if (!s.isWide && c > 255) s.makeWide(s.length);
    const int n = s.length;
    s.resize(n + 1, true);
    if (s.isWide) s.wideText()[n] = c;
    else s.narrowText()[n] = char(uint8_t(c));
}

// --- Opening and decoding ---

CErrorTrace* CTextReader::open(CFileReader& file, bool noCommentsFlag, int32_t encoding) {
    if (CErrorTrace* e = openStream(file, file.getPath(), noCommentsFlag, encoding)) return QEL_PASS(e);
    return nullptr;
}

CErrorTrace* CTextReader::openStream(CPosInputStream& stream, const CString& name, bool noCommentsFlag, int32_t encoding) {
    fileName = name;
    int32_t size = 0;
    if (CErrorTrace* e = stream.getSizeInt(size)) return QEL_PASS(e);
    text.setSize(size);
    textSize = size;
    if (CErrorTrace* e = stream.read(text.data(), size)) return QEL_PASS(e);
    readPtr = text.data();
    remaining = size;
    decoder = encoding == kUtf8 ? &CTextReader::decodeUtf8
            : encoding == kUtf32 ? &CTextReader::decodeUtf32
            : encoding == kBytes ? &CTextReader::decodeByte
            : &CTextReader::decodeUtf16;
    noComments = noCommentsFlag;
    skipBlanks = true;
    line = 1;
    column = 0;
    newlinePending = false;
    lineStart = true;
    inDirective = false;
    skipNextLineFeed = skipLineFeeds = true;
    return nullptr;
}

char32_t CTextReader::decodeUtf8() {
    while (remaining > 0) {
        const uint8_t lead = *readPtr;
        int extra;
        char32_t c;
        if (lead < 0x80) {
            extra = 0;
            c = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1;
            c = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2;
            c = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3;
            c = lead & 0x07;
        } else {
            ++readPtr;
            --remaining;
            continue;
        }
        if (remaining < extra + 1) break;
        for (int i = 1; i <= extra; ++i) c = c << 6 | (readPtr[i] & 0x3F);
        readPtr += extra + 1;
        remaining -= extra + 1;
        if (c == 0) break;
        return c;
    }
    remaining = 0;
    return 0;
}

char32_t CTextReader::decodeUtf16() {
    // An odd last byte holds no whole unit and ends the text.
    if (remaining < 2) {
        remaining = 0;
        return 0;
    }
    const char32_t c = char32_t(readPtr[0] | readPtr[1] << 8);
    readPtr += 2;
    remaining -= 2;
    if (c == 0) remaining = 0;
    return c;
}

char32_t CTextReader::decodeUtf32() {
    if (remaining < 4) {
        remaining = 0;
        return 0;
    }
    const char32_t c = char32_t(readPtr[0]) | char32_t(readPtr[1]) << 8 | char32_t(readPtr[2]) << 16 | char32_t(readPtr[3]) << 24;
    readPtr += 4;
    remaining -= 4;
    if (c == 0) remaining = 0;
    return c;
}

char32_t CTextReader::decodeByte() {
    if (remaining < 1) return 0;
    const char32_t c = *readPtr++;
    --remaining;
    if (c == 0) remaining = 0;
    return c;
}

// --- Raw characters ---

char32_t CTextReader::readRawChar() {
    for (;;) {
        char32_t c;
        if (pushedCount > 0) {
            const CPushed& p = pushed[--pushedCount];
            c = p.c;
            line = p.line;
            column = p.column;
            lineStart = p.firstOnLine != 0;
        } else {
            c = (this->*decoder)();
            if (c == 0) return 0;
            if (newlinePending) {
                ++line;
                column = 1;
                newlinePending = false;
            } else {
                ++column;
            }
        }
        if (c == 13) continue;
        firstOnLine = lineStart;
        if (c == 9) {
            column = (column + 3) / 4 * 4;
            if (skipBlanks) continue;
            lineStart = false;
            return c;
        }
        if (c == 10) {
            newlinePending = true;
            lineStart = true;
            skipBlanks = true;
            const bool skip = skipNextLineFeed;
            skipNextLineFeed = skipLineFeeds;
            if (skip) continue;
            return c;
        }
        if (c == 32) {
            if (skipBlanks) continue;
        } else {
            skipBlanks = false;
        }
        lineStart = false;
        return c;
    }
}

void CTextReader::pushBack(char32_t c) {
    if (c == 0) return;
    pushed.add(pushedCount, CPushed{c, line, column, uint8_t(firstOnLine)});
}

// --- Comments and escapes ---

CErrorTrace* CTextReader::readChar(char32_t& out) {
    for (;;) {
        const char32_t c = readRawChar();
        if (c == '/' && !noComments && !inDirective) {
            const CTextPos slash = here();
            const bool slashFirst = firstOnLine;
            const bool saved = skipLineFeeds;
            restoreLineFeeds(false);
            const char32_t d = readRawChar();
            if (d == '/') {
                const char32_t e = readRawChar();
                if (e == '$') {
                    inDirective = true;
                    if (CErrorTrace* err = processDirective()) return QEL_PASS(err);
                    inDirective = false;
                } else if (e != 10 && e != 0) {
                    for (char32_t s = readRawChar(); s != 10 && s != 0; s = readRawChar()) {
                    }
                }
                restoreLineFeeds(saved);
                continue;
            }
            if (d == '*') {
                if (CErrorTrace* err = skipCommentBlock(slash)) return QEL_PASS(err);
                restoreLineFeeds(saved);
                continue;
            }
            restoreLineFeeds(saved);
            pushBack(d);
            line = slash.line;
            column = slash.column;
            firstOnLine = slashFirst;
            escaped = false;
            out = c;
            return nullptr;
        }
        if (c == '\\') {
            const CTextPos backslash = here();
            const bool saved = skipLineFeeds;
            restoreLineFeeds(false);
            const char32_t d = readRawChar();
            restoreLineFeeds(saved);
            escaped = true;
            switch (d) {
                case 0:
                    return positionError("@qelstr_CTextReader_readChar_PrematureEOF Premature end of file (file '%1', line %2, "
                                         "pos %3).",
                                         backslash, __LINE__);
                case 9:
                case 10:
                case 32:
                    skipNextLineFeed = true;
                    continue;
                case 'b': out = 8; return nullptr;
                case 'n': out = 10; return nullptr;
                case 'r': out = 13; return nullptr;
                case 't': out = 9; return nullptr;
                case 'u':
                case 'U':
                case 'x':
                    if (CErrorTrace* err = readHex(d == 'u' ? 4 : d == 'U' ? 8 : 0, out, backslash)) return QEL_PASS(err);
                    return nullptr;
                default: out = d; return nullptr;
            }
        }
        escaped = false;
        out = c;
        return nullptr;
    }
}

CErrorTrace* CTextReader::skipCommentBlock(const CTextPos& start) {
    bool star = false;
    for (;;) {
        const char32_t c = readRawChar();
        if (c == 0)
            return positionError("@qelstr_CTextReader_skipCommentBlock_UnfinishedComment Unfinished comment (file '%1', line "
                                 "%2, pos %3).",
                                 start, __LINE__);
        if (star && c == '/') break;
        star = c == '*';
    }
    skipBlanks = true;
    return nullptr;
}

CErrorTrace* CTextReader::readHex(int32_t digits, char32_t& out, const CTextPos& backslash) {
    uint32_t value = 0;
    int32_t count = 0;
    for (;;) {
        const char32_t c = readRawChar();
        const int d = hexDigit(c);
        if (d < 0) {
            if (digits > 0)
                return positionError("@qelstr_CTextReader_readHex_InvalidHexValue Invalid hexadecimal value (file '%1', line "
                                     "%2, pos %3).",
                                     backslash, __LINE__);
            if (count == 0)
                return positionError("@qelstr_CTextReader_readHex_EmptyHexValue Empty hexadecimal value (file '%1', line %2, "
                                     "pos %3).",
                                     backslash, __LINE__);
            pushBack(c);
            break;
        }
        // More than 32 bits of digits name no character.
        if (value > 0x0FFFFFFFu)
            return positionError("@qelstr_CTextReader_readHex_InvalidHexValue Invalid hexadecimal value (file '%1', line %2, "
                                 "pos %3).",
                                 backslash, __LINE__);
        value = value * 16 + uint32_t(d);
        if (++count == digits) break;
    }
    out = char32_t(value);
    return nullptr;
}

CErrorTrace* CTextReader::processDirective() {
    for (char32_t c = readRawChar(); c != 10 && c != 0; c = readRawChar()) {
    }
    return nullptr;
}

// --- Tokens ---

CErrorTrace* CTextReader::parseId(CString& out, CTextPos* pos, char32_t x1, char32_t x2) {
    out = "";
    const bool saved = skipLineFeeds;
    restoreLineFeeds(false);
    skipBlanks = true;
    for (bool first = true;; first = false) {
        char32_t c = 0;
        if (CErrorTrace* e = readChar(c)) return QEL_PASS(e);
        if (first && pos) *pos = here();
        const bool idChar = c != 0 && (isLetter(c) || c == '_' || (x1 != 0 && c == x1) || (x2 != 0 && c == x2) ||
                                       (!first && isDigit(c)));
        if (idChar) {
            appendCodePoint(out, c);
            continue;
        }
        if (first) {
            if (isDigit(c))
                return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, gEmptyString,
                                       CString("@qelstr_CTextReader_parseId_InvalidChar Invalid character '%1' encountered "
                                               "(file '%2', line %3, pos %4)."),
                                       CString(static_cast<long long>(c)), fileName, CString(static_cast<long long>(line)),
                                       CString(static_cast<long long>(column)));
            return positionError("@qelstr_CTextReader_parseId_prematureEOF Premature end of file (file '%1', line %2, pos %3).",
                                 here(), __LINE__);
        }
        if (!(c == 10 && saved)) pushBack(c);
        restoreLineFeeds(saved);
        return nullptr;
    }
}

CErrorTrace* CTextReader::parseStr(CString& out, CTextPos* pos, bool bareWord) {
    out = "";
    const bool savedNoComments = noComments;
    const bool saved = skipLineFeeds;
    restoreLineFeeds(false);
    char32_t quote = 0;
    for (int32_t pieces = 0;;) {
        skipBlanks = true;
        char32_t c = 0;
        if (CErrorTrace* e = readChar(c)) return QEL_PASS(e);
        const bool opens = pieces == 0 ? (c == '\'' || c == '"') : c == quote;
        if (!opens) {
            if (pieces > 0) {
                if (c == 10 && saved) continue;
                pushBack(c);
                break;
            }
            if (bareWord) {
                pushBack(c);
                if (CErrorTrace* e = parseWord(out, pos)) return QEL_PASS(e);
                break;
            }
            return positionError("@qelstr_CTextReader_parseStr_StringStartExpected String's starting quote expected (file "
                                 "'%1', line %2, pos %3).",
                                 here(), __LINE__);
        }
        if (pieces == 0) {
            quote = c;
            if (pos) *pos = here();
        }
        noComments = true;
        for (;;) {
            if (CErrorTrace* e = readChar(c)) return QEL_PASS(e);
            if (c == quote && !escaped) break;
            if (c == 0)
                return positionError("@qelstr_CTextReader_parseStr_PrematureEOF Premature end of file when reading string "
                                     "(file '%1', line %2, pos %3).",
                                     here(), __LINE__);
            if (c == 10 && !escaped)
                return positionError("@qelstr_CTextReader_parseStr_UnfinishedLine Unfinished line when reading string (file "
                                     "'%1', line %2, pos %3).",
                                     here(), __LINE__);
            appendCodePoint(out, c);
        }
        noComments = savedNoComments;
        ++pieces;
    }
    restoreLineFeeds(saved);
    return nullptr;
}

CErrorTrace* CTextReader::parseWord(CString& out, CTextPos* pos) {
    out = "";
    if (pos) *pos = here();
    const bool saved = skipLineFeeds;
    restoreLineFeeds(false);
    for (;;) {
        char32_t c = 0;
        if (CErrorTrace* e = readChar(c)) return QEL_PASS(e);
        if (isLetter(c) || isDigit(c) || c == '-' || c == '_') {
            appendCodePoint(out, c);
            continue;
        }
        if (c != 0 && c != 10) pushBack(c);
        break;
    }
    restoreLineFeeds(saved);
    return nullptr;
}

}  // namespace qel
