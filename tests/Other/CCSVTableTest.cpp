// CSV tables and the line reader: the quoting table, line ends, sorting, writing, and round trips of
// non-ASCII cells through a file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Core/CByteBuffer.h"
#include "Core/CErrorTrace.h"
#include "Core/CFile.h"
#include "Core/CString.h"
#include "Core/CWriteSeqBuffer.h"
#include "Other/CCSVTable.h"
#include "Other/CTextReaderLine.h"

using namespace qel;

namespace {

std::string tempFile(const char* name, const std::string& bytes) {
    // Tests run in parallel processes: every file name carries the process id.
    const std::string path = testing::TempDir() + std::to_string(getpid()) + "_" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
}

// Cells as UTF-8 std::strings.
std::vector<std::vector<std::string>> cells(const CCSVTable& t) {
    std::vector<std::vector<std::string>> out;
    for (int32_t r = 0; r < t.getRowCount(); ++r) {
        std::vector<std::string> row;
        for (int32_t i = 0; i < t.getRow(r).count(); ++i)
            row.push_back(reinterpret_cast<const char*>(t.getRow(r)[i].toUtf8().items()));
        out.push_back(row);
    }
    return out;
}

std::vector<std::vector<std::string>> readText(const std::string& bytes) {
    CCSVTable t;
    const std::string path = tempFile("csv_read.csv", bytes);
    CErrorTrace* err = t.readFile(CString(path.c_str()));
    EXPECT_EQ(err, nullptr) << takeErrorTraceText(&err).narrowText();
    std::remove(path.c_str());
    return cells(t);
}

std::string written(const CCSVTable& t) {
    CWriteSeqBuffer w;
    t.write(w);
    CByteBuffer b;
    w.getData(b);
    return std::string(reinterpret_cast<const char*>(b.data()), size_t(b.size()));
}

CString utf8(const char* s) {
    CString c;
    c.assignUtf8(s);
    return c;
}

using Rows = std::vector<std::vector<std::string>>;

}  // namespace

TEST(CCSVTable, QuotingTable) {
    struct Case {
        const char* line;
        std::vector<std::string> row;
    };
    const Case cases[] = {
        {"1, 2 ;3", {"1", "2", "3"}},
        {"\"a;b\",c", {"a;b", "c"}},
        {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
        {"x # note", {"x"}},
        {"\"x # y\"", {"x # y"}},
        {"a;b;", {"a", "b", ""}},
        {"", {""}},
        {"# only a comment", {""}},
        {"\"unclosed, quote", {"unclosed, quote"}},
        {"  \" padded \"  ; b", {"padded", "b"}},
    };
    for (const Case& c : cases) {
        CCSVTable t;
        t.addParsedLine(CString(c.line));
        EXPECT_EQ(cells(t), Rows{c.row}) << c.line;
        EXPECT_EQ(readText(std::string(c.line) + "\n"), Rows{c.row}) << c.line;
    }
}

TEST(CCSVTable, LineEnds) {
    EXPECT_EQ(readText(""), Rows{});
    EXPECT_EQ(readText("\n"), (Rows{{""}}));
    EXPECT_EQ(readText("a;b\r\nc\r\n"), (Rows{{"a", "b"}, {"c"}}));
    EXPECT_EQ(readText("a;b\nc\n"), (Rows{{"a", "b"}, {"c"}}));
    EXPECT_EQ(readText("a\rb;c\n"), (Rows{{"ab", "c"}}));
    // A last line without a line feed is kept.
    EXPECT_EQ(readText("1;2\n3;4"), (Rows{{"1", "2"}, {"3", "4"}}));
    EXPECT_EQ(readText("3;4\r"), (Rows{{"3", "4"}}));
    // Lines longer than the read buffer.
    const std::string longCell(40000, 'z');
    EXPECT_EQ(readText(longCell + ";1\n2"), (Rows{{longCell, "1"}, {"2"}}));
}

TEST(CCSVTable, Encodings) {
    // UTF-8 (with its byte-order mark dropped) and single-byte Latin-1 text both read as characters.
    EXPECT_EQ(readText("\xEF\xBB\xBF" "caf\xC3\xA9;\xE6\x97\xA5\n"), (Rows{{"caf\xC3\xA9", "\xE6\x97\xA5"}}));
    EXPECT_EQ(readText("caf\xE9;x\n"), (Rows{{"caf\xC3\xA9", "x"}}));
    CCSVTable t;
    ASSERT_EQ(t.readFile(CString(tempFile("csv_enc.csv", "caf\xC3\xA9\n").c_str())), nullptr);
    EXPECT_FALSE(t.getRow(0)[0].isWide);  // below 256: stays narrow
}

TEST(CCSVTable, WriteAndReadBack) {
    CCSVTable t;
    CStringArray& row = t.addRow();
    row.add("a b");
    row.add("c,d");
    row.add("e\"f");
    EXPECT_EQ(written(t), "a b;\"c,d\";\"e\"\"f\"\r\n");

    CCSVTable u;
    CStringArray& r1 = u.addRow();
    r1.add(utf8("caf\xC3\xA9"));
    r1.add(utf8("\xE6\x97\xA5\xE6\x9C\xAC"));
    r1.add(utf8("x;\xF0\x9F\x8E\xB5"));
    CStringArray& r2 = u.addRow();
    r2.add("");
    r2.add("#1");
    u.addRow();
    const std::string text = written(u);
    EXPECT_EQ(text, "caf\xC3\xA9;\xE6\x97\xA5\xE6\x9C\xAC;\"x;\xF0\x9F\x8E\xB5\"\r\n;\"#1\"\r\n\r\n");
    // Through a real file: every cell comes back.
    const std::string path = testing::TempDir() + std::to_string(getpid()) + "_csv_round.csv";
    {
        CFileWriter f;
        ASSERT_EQ(f.open(CString(path.c_str()), false), nullptr);
        u.write(f);
    }
    CCSVTable back;
    ASSERT_EQ(back.readFile(CString(path.c_str())), nullptr);
    EXPECT_EQ(cells(back), (Rows{{"caf\xC3\xA9", "\xE6\x97\xA5\xE6\x9C\xAC", "x;\xF0\x9F\x8E\xB5"}, {"", "#1"}, {""}}));
    EXPECT_EQ(back.getRow(0)[1].compare(u.getRow(0)[1]), 0);
}

TEST(CCSVTable, WrittenByteOrderMarksReadBack) {
    // Only the first U+FEFF of a file is a byte-order mark: a table whose first cell still begins with one
    // (a file that opened with two) writes that cell so that it reads back with it. Cells elsewhere that
    // begin with U+FEFF need no protection.
    const std::string bom = "\xEF\xBB\xBF";
    const Rows cases[] = {
        {{bom}},
        {{bom + "a", "b"}, {bom + "c"}},
        {{"", bom}},
    };
    for (const Rows& rows : cases) {
        CCSVTable t;
        for (const auto& row : rows) {
            CStringArray& r = t.addRow();
            for (const std::string& cell : row) r.add(utf8(cell.c_str()));
        }
        const std::string text = written(t);
        EXPECT_EQ(readText(text), rows) << text;
    }
    EXPECT_EQ(readText(bom + bom + "\n" + bom + "x\n"), (Rows{{bom}, {bom + "x"}}));
    // The input the fuzz target found: the first line is two marks, the others are Latin-1.
    const std::string found =
        "\xEF\xBB\xBF\xEF\xBB\xBF\nf\xC3;\xE2\xAC\x82" "0\n\xEF\xBB\xBF;\xEF\xE2\x82\xAC}\xCD\xFF";
    const Rows once = readText(found);
    CCSVTable loaded;
    for (const auto& row : once) {
        CStringArray& r = loaded.addRow();
        for (const std::string& cell : row) r.add(utf8(cell.c_str()));
    }
    EXPECT_EQ(readText(written(loaded)), once);
}

TEST(CCSVTable, SortByColumn) {
    CCSVTable t;
    t.addParsedLine(CString("b;2"));
    t.addParsedLine(CString("a;10"));
    t.addParsedLine(CString("c;x"));
    t.addParsedLine(CString("d"));
    t.sortByColumn(1, true);
    EXPECT_EQ(cells(t)[2], (std::vector<std::string>{"b", "2"}));
    EXPECT_EQ(cells(t)[3], (std::vector<std::string>{"a", "10"}));
    t.sortByColumn(1, false);
    EXPECT_EQ(cells(t)[0], (std::vector<std::string>{"a", "10"}));
    EXPECT_EQ(cells(t)[1], (std::vector<std::string>{"b", "2"}));
    CCSVTable empty;
    empty.sortByColumn(0, true);
    EXPECT_EQ(empty.getRowCount(), 0);
}

TEST(CCSVTable, MissingFileFails) {
    CCSVTable t;
    CErrorTrace* err = t.readFile(CString("/nonexistent/dir/file.csv"));
    EXPECT_NE(err, nullptr);
    freeErrorTrace(err);
}

TEST(CTextReaderLine, WideEncodingsAndSmallBuffers) {
    struct Case {
        int encoding;
        std::string bytes;
    };
    // "A\u00e9\u65e5\n" then "B" without a line end.
    const Case cases[] = {
        {0, "A\xC3\xA9\xE6\x97\xA5\nB"},
        {2, std::string("A\0\xE9\0\xE5\x65\n\0B\0", 10)},
        {3, std::string("A\0\0\0\xE9\0\0\0\xE5\x65\0\0\n\0\0\0B\0\0\0", 20)},
    };
    for (const Case& c : cases) {
        for (int size : {4, 5, 7, 16384}) {
            CTextReaderLine reader;
            ASSERT_EQ(reader.open(CString(tempFile("lines.txt", c.bytes).c_str()), c.encoding, size), nullptr);
            CString line;
            int32_t end = -1;
            ASSERT_EQ(reader.readLine(line, end), nullptr);
            EXPECT_EQ(end, 10);
            ASSERT_EQ(line.length, 3) << c.encoding << " " << size;
            EXPECT_TRUE(line.isWide);
            EXPECT_EQ(line.unitAt(0), U'A');
            EXPECT_EQ(line.unitAt(1), U'\u00e9');
            EXPECT_EQ(line.unitAt(2), U'\u65e5');
            ASSERT_EQ(reader.readLine(line, end), nullptr);
            EXPECT_EQ(end, 0);
            EXPECT_TRUE(line == "B");
        }
    }
}
