// The text tokenizer: one table of texts and the transcript of the operations run on them (characters with
// their line and column, tokens, or the message that ends them), the decoders, and the directive hook.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/CErrorTrace.h"
#include "Core/CMemoryReader.h"
#include "Core/CTextReader.h"
#include "Core/StreamTestSupport.h"

using namespace qel;
using qel::test::takeMessage;
using qel::test::toStd;

namespace {

std::string codeText(char32_t c) {
    if (c == 0) return "<end>";
    if (c == 10) return "<lf>";
    if (c < 128) return std::string(1, char(c));
    return "U+" + std::to_string(uint32_t(c));
}

// Runs the operations (c readChar, r readRawChar, i parseId, s parseStr, b parseStr with bare words,
// w parseWord) and returns what they give, separated by "|"; a failure ends the transcript with its message.
std::string transcript(CTextReader& reader, const std::string& ops) {
    std::string out;
    for (char op : ops) {
        if (!out.empty()) out += "|";
        CErrorTrace* err = nullptr;
        if (op == 'c' || op == 'r') {
            char32_t c = 0;
            if (op == 'c') err = reader.readChar(c);
            else c = reader.readRawChar();
            if (err == nullptr)
                out += codeText(c) + "@" + std::to_string(reader.getLine()) + ":" + std::to_string(reader.getColumn());
        } else {
            CString token;
            CTextPos pos;
            if (op == 'i') err = reader.parseId(token, &pos);
            else if (op == 's' || op == 'b') err = reader.parseStr(token, &pos, op == 'b');
            else err = reader.parseWord(token, &pos);
            if (err == nullptr) out += "'" + toStd(token) + "'@" + std::to_string(pos.line) + ":" + std::to_string(pos.column);
        }
        if (err != nullptr) return out + takeMessage(err);
    }
    return out;
}

std::string run(const std::string& text, const std::string& ops, int32_t encoding = CTextReader::kUtf8) {
    CMemoryReader stream(text.data(), int32_t(text.size()));
    CTextReader reader;
    CErrorTrace* err = reader.openStream(stream, CString("f"), false, encoding);
    if (err != nullptr) return takeMessage(err);
    return transcript(reader, ops);
}

}  // namespace

TEST(CTextReader, TextsAndTheirTranscripts) {
    const struct {
        const char* text;
        const char* ops;
        const char* expected;
    } cases[] = {
        {"\n\n   ab", "ccc", "a@3:4|b@3:5|<end>@3:5"},
        {"\tx", "c", "x@1:5"},
        {"a\r\nb", "cc", "a@1:1|b@2:1"},
        {"a/b", "ccc", "a@1:1|/@1:2|b@1:3"},
        {"a// comment\nb", "cc", "a@1:1|b@2:1"},
        {"a /", "cc", "a@1:1| @1:2"},
        {"//$ directive\nz", "c", "z@2:1"},
        {"/* a ** b **/ z", "c", "z@1:15"},
        {"x/* open", "cc", "x@1:1|Unfinished comment (file 'f', line 1, pos 2)."},
        {"\\x41z", "cc", "A@1:5|z@1:5"},
        {"\\xz", "c", "Empty hexadecimal value (file 'f', line 1, pos 1)."},
        {"\\u00e9", "c", "U+233@1:6"},
        {"\\U0001F600", "c", "U+128512@1:10"},
        {"\\u00:0", "c", "Invalid hexadecimal value (file 'f', line 1, pos 1)."},
        {"\\x123456789", "c", "Invalid hexadecimal value (file 'f', line 1, pos 1)."},
        {"ab\\", "ccc", "a@1:1|b@1:2|Premature end of file (file 'f', line 1, pos 3)."},
        {"\\n\\t\\\\\\'", "cccc", "<lf>@1:2|\t@1:4|\\@1:6|'@1:8"},
        {"a\\\n   b", "cc", "a@1:1|b@2:4"},
        {"abc def", "ic", "'abc'@1:1| @1:4"},
        {"  abc\n", "ic", "'abc'@1:3|<end>@1:6"},
        {"1a", "i", "Invalid character '49' encountered (file 'f', line 1, pos 1)."},
        {"+a", "i", "Premature end of file (file 'f', line 1, pos 1)."},
        {"'ab' 'cd' x", "sc", "'abcd'@1:1|x@1:11"},
        {"\"ab\"\"cd\"", "s", "'abcd'@1:1"},
        {"'ab' \"cd\"", "ss", "'ab'@1:1|'cd'@1:6"},
        {"'a\\'b'", "s", "'a'b'@1:1"},
        {"'a\\nb'", "s", "'a\nb'@1:1"},
        {"'a//b/*c'", "s", "'a//b/*c'@1:1"},
        {"'ab\ncd'", "s", "Unfinished line when reading string (file 'f', line 1, pos 4)."},
        {"'ab", "s", "Premature end of file when reading string (file 'f', line 1, pos 3)."},
        {"x", "s", "String's starting quote expected (file 'f', line 1, pos 1)."},
        {"ab-c_9+x", "bc", "'ab-c_9'@1:1|+@1:7"},
        {"word rest", "wc", "'word'@1:0| @1:5"},
    };
    for (const auto& c : cases) EXPECT_EQ(run(c.text, c.ops), c.expected) << c.text;
}

TEST(CTextReader, Decoders) {
    // UTF-16 units above 7FFF stay positive; an odd last byte is no unit.
    EXPECT_EQ(run(std::string("a\0\x00\x90z", 5), "ccc", CTextReader::kUtf16), "a@1:1|U+36864@1:2|<end>@1:2");
    EXPECT_EQ(run(std::string("\x41\0\0\0\x00\x00\x01\x00\x42", 9), "ccc", CTextReader::kUtf32), "A@1:1|U+65536@1:2|<end>@1:2");
    EXPECT_EQ(run("\xe9\xff", "cc", CTextReader::kBytes), "U+233@1:1|U+255@1:2");
    // UTF-8: two-, three- and four-byte sequences, a stray continuation byte skipped, a cut sequence ends.
    EXPECT_EQ(run("\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\x80z\xe2\x82", "cccccc"),
              "U+233@1:1|U+8364@1:2|U+128512@1:3|z@1:4|<end>@1:4|<end>@1:4");
    // A zero character ends the text.
    EXPECT_EQ(run(std::string("a\0b", 3), "cc"), "a@1:1|<end>@1:1");
}

TEST(CTextReader, PushedBackCharactersComeBackWithTheirPositions) {
    const std::string text = "ab";
    CMemoryReader stream(text.data(), int32_t(text.size()));
    CTextReader reader;
    ASSERT_EQ(reader.openStream(stream, CString("f"), false, 0), nullptr);
    // Pushing back before anything was read never reaches before the text.
    reader.pushBack('x');
    reader.pushBack(0);
    EXPECT_EQ(transcript(reader, "rrrr"), "x@1:0|a@1:1|b@1:2|<end>@1:2");
    for (char32_t c : {U'1', U'2', U'3', U'4', U'5', U'6'}) reader.pushBack(c);
    EXPECT_EQ(transcript(reader, "rrrrrrr"), "6@1:2|5@1:2|4@1:2|3@1:2|2@1:2|1@1:2|<end>@1:2");
}

namespace {

class CDirectiveReader : public CTextReader {
public:
    std::string seen;

protected:
    [[nodiscard]] CErrorTrace* processDirective() override {
        CString word;
        if (CErrorTrace* e = parseWord(word)) return e;
        seen += toStd(word) + ";";
        return nullptr;
    }
};

}  // namespace

TEST(CTextReader, DirectivesGoToTheHook) {
    const std::string text = "//$include\nx//$two\ny";
    CMemoryReader stream(text.data(), int32_t(text.size()));
    CDirectiveReader reader;
    ASSERT_EQ(reader.openStream(stream, CString("f"), false, 0), nullptr);
    EXPECT_EQ(transcript(reader, "ccc"), "x@2:1|y@3:1|<end>@3:1");
    EXPECT_EQ(reader.seen, "include;two;");
}
