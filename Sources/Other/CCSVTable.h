// CCSVTable: a table of text cells (rows of any length) read from comma- or semicolon-separated text and
// written back as semicolon-separated text; the control surface imports and exports point lists with it.
//
// Reading: one row per line (the last line counts even without a line feed; CR is dropped). Quotes group
// text (a doubled quote inside quotes is one quote; an unclosed quote runs to the line's end), '#' outside
// quotes starts a comment, ',' and ';' outside quotes separate cells, and every cell is trimmed of blanks.
// A line is taken as UTF-8 when its bytes are valid UTF-8, else as single bytes (Latin-1), so files written
// here read back unchanged and older single-byte files still read; a UTF-8 byte-order mark is dropped.
//
// Writing: cells joined by ';'; a cell holding a quote is quoted with its quotes doubled, a cell holding
// ',', ';' or '#' is quoted, and so is a first cell of the first row that begins with U+FEFF (which would
// otherwise read back as a byte-order mark); each line ends with CR LF and is written as UTF-8. A failed
// line is logged and skipped. A table belongs to one thread; it lives on its user's stack.
#pragma once
#include <cstdint>

#include "Core/CArray.h"
#include "Core/CStringArray.h"

namespace qel {

class CString;
class COutputStream;
struct CErrorTrace;

class CCSVTable {
public:
    CCSVTable() = default;
    ~CCSVTable();
    CCSVTable(const CCSVTable&) = delete;
    CCSVTable& operator=(const CCSVTable&) = delete;

    // Appends one row per line of the file (the table is not cleared first); rows read before a failure
    // stay.
    [[nodiscard]] CErrorTrace* readFile(const CString& fileName);
    // Appends one row parsed from a line of text (as readFile does for each line).
    void addParsedLine(const CString& line);
    CStringArray& addRow();
    CStringArray& addRowCopy(const CStringArray& row);
    // Orders the rows by the number in one cell (0 when missing or not a number); ties in no fixed order.
    void sortByColumn(int32_t column, bool ascending);
    void write(COutputStream& stream) const;
    // Destroys every row, last first.
    void clear();

    int32_t getRowCount() const { return rowCount; }
    CStringArray& getRow(int32_t i) { return *rows[i]; }
    const CStringArray& getRow(int32_t i) const { return *rows[i]; }

private:
    CStringArray& append(CStringArray* row);

    CPtrArray<CStringArray> rows;
    int32_t rowCount = 0;
};

}  // namespace qel
