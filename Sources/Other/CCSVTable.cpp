// Reading, sorting and writing CSV tables.
#include "Other/CCSVTable.h"

#include <cstdlib>
#include <new>

#include "Core/CErrorTrace.h"
#include "Core/CNumberText.h"
#include "Core/CPoolAllocator.h"
#include "Core/CStream.h"
#include "Core/CString.h"
#include "Other/CTextReaderLine.h"

namespace qel {

namespace {

constexpr int32_t kReadBufferSize = 16384;

// Whether the narrow line's bytes are valid UTF-8 holding at least one multi-byte sequence.
bool isMultiByteUtf8(const CString& line) {
    const auto* p = reinterpret_cast<const uint8_t*>(line.narrowText());
    const int32_t n = line.length;
    bool multi = false;
    for (int32_t i = 0; i < n;) {
        const uint8_t b = p[i];
        int32_t extra;
        uint32_t value;
        if (b < 0x80) {
            ++i;
            continue;
        }
        if (b >= 0xC2 && b <= 0xDF) {
            extra = 1;
            value = b & 0x1F;
        } else if ((b & 0xF0) == 0xE0) {
            extra = 2;
            value = b & 0x0F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            extra = 3;
            value = b & 0x07;
        } else {
            return false;
        }
        if (i + extra >= n) return false;
        for (int32_t k = 1; k <= extra; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return false;
            value = value << 6 | (p[i + k] & 0x3F);
        }
        if ((extra == 2 && (value < 0x800 || (value >= 0xD800 && value <= 0xDFFF))) ||
            (extra == 3 && (value < 0x10000 || value > 0x10FFFF)))
            return false;
        multi = true;
        i += extra + 1;
    }
    return multi;
}

CString decodeLine(const CString& bytes, bool firstLine) {
    CString line;
    if (isMultiByteUtf8(bytes)) {
        line.assignUtf8(bytes.narrowText(), bytes.length);
        if (firstLine && line.length > 0 && line.unitAt(0) == 0xFEFF) line = CString(line, 1, -1);
    } else {
        line = bytes;
    }
    return line;
}

void appendUnit(CString& s, char32_t c) {
    if (c < 256 && !s.isWide) {
        s.appendChar(char(uint8_t(c)));
        return;
    }
    if (!s.isWide) s.makeWide(s.length);
    const int32_t n = s.length;
    s.resize(n + 1, true);
    s.wideText()[n] = c;
}

bool needsQuotes(const CString& cell, bool& hasQuote) {
    bool special = false;
    hasQuote = false;
    for (int32_t i = 0; i < cell.length; ++i) {
        const char32_t c = cell.unitAt(i);
        if (c == '"') hasQuote = true;
        if (c == ',' || c == ';' || c == '#') special = true;
    }
    return hasQuote || special;
}

struct CSortPair {
    int32_t row;
    double value;
};

}  // namespace

CCSVTable::~CCSVTable() {
    clear();
    rows.setCapacity(0);
}

void CCSVTable::clear() {
    while (rowCount > 0) {
        CStringArray* row = rows[--rowCount];
        row->~CStringArray();
        poolFree(row);
    }
}

CStringArray& CCSVTable::append(CStringArray* row) {
    rows.add(rowCount, row);
    return *row;
}

CStringArray& CCSVTable::addRow() { return append(new (poolAllocate(sizeof(CStringArray))) CStringArray()); }

CStringArray& CCSVTable::addRowCopy(const CStringArray& row) {
    return append(new (poolAllocate(sizeof(CStringArray))) CStringArray(row));
}

void CCSVTable::addParsedLine(const CString& line) {
    CStringArray& row = addRow();
    CString cell;
    bool inQuotes = false, afterQuote = false;
    for (int32_t i = 0; i < line.length; ++i) {
        const char32_t c = line.unitAt(i);
        if (c == '"') {
            if (inQuotes) {
                inQuotes = false;
                afterQuote = true;
            } else if (afterQuote) {
                appendUnit(cell, c);
                afterQuote = false;
                inQuotes = true;
            } else {
                inQuotes = true;
            }
        } else if (inQuotes) {
            appendUnit(cell, c);
            afterQuote = false;
        } else if (c == '#') {
            break;
        } else if (c == ',' || c == ';') {
            row.add(cell.trim());
            cell = "";
            afterQuote = false;
        } else {
            appendUnit(cell, c);
            afterQuote = false;
        }
    }
    row.add(cell.trim());
}

CErrorTrace* CCSVTable::readFile(const CString& fileName) {
    CTextReaderLine reader;
    if (CErrorTrace* err = reader.open(fileName, 1, kReadBufferSize)) return QEL_PASS(err);
    CString bytes;
    for (bool first = true;; first = false) {
        int32_t endCode = 0;
        if (CErrorTrace* err = reader.readLine(bytes, endCode)) return QEL_PASS(err);
        // The input's end: a last line without a line feed still counts.
        if (endCode == 0 && bytes.length == 0) break;
        addParsedLine(decodeLine(bytes, first));
        if (endCode == 0) break;
    }
    return nullptr;
}

void CCSVTable::sortByColumn(int32_t column, bool ascending) {
    if (rowCount == 0) return;
    CArrayStorage<CSortPair> pairs;
    pairs.setCapacity(grownArrayCapacity(4, rowCount));
    for (int32_t i = 0; i < rowCount; ++i) {
        double value = 0.0;
        const CStringArray& row = *rows[i];
        if (column >= 0 && column < row.count()) {
            const CString& cell = row[column];
            bool ok = false;
            value = cell.isWide ? parseDoubleWide(cell.wideText(), &ok) : parseDouble(cell.narrowText(), &ok);
            if (!ok) value = 0.0;
        }
        pairs[i] = {i, value};
    }
    auto byValue = ascending ? +[](const void* a, const void* b) {
        const double x = static_cast<const CSortPair*>(a)->value, y = static_cast<const CSortPair*>(b)->value;
        return x < y ? -1 : x > y ? 1 : 0;
    } : +[](const void* a, const void* b) {
        const double x = static_cast<const CSortPair*>(a)->value, y = static_cast<const CSortPair*>(b)->value;
        return x > y ? -1 : x < y ? 1 : 0;
    };
    std::qsort(pairs.items(), size_t(rowCount), sizeof(CSortPair), byValue);
    // The rows themselves only change places.
    CPtrArray<CStringArray> sorted;
    sorted.setCapacity(rowCount);
    for (int32_t i = 0; i < rowCount; ++i) sorted[i] = rows[pairs[i].row];
    for (int32_t i = 0; i < rowCount; ++i) rows[i] = sorted[i];
}

void CCSVTable::write(COutputStream& stream) const {
    for (int32_t r = 0; r < rowCount; ++r) {
        const CStringArray& row = *rows[r];
        CString line;
        for (int32_t i = 0; i < row.count(); ++i) {
            if (i > 0) appendUnit(line, ';');
            const CString& cell = row[i];
            bool hasQuote;
            // The reader drops a U+FEFF that opens the file as a byte-order mark: a first cell that begins
            // with one is quoted so that it keeps it.
            const bool markFirst = r == 0 && i == 0 && cell.length > 0 && cell.unitAt(0) == 0xFEFF;
            const bool quoted = needsQuotes(cell, hasQuote) || markFirst;
            if (quoted) appendUnit(line, '"');
            for (int32_t k = 0; k < cell.length; ++k) {
                const char32_t c = cell.unitAt(k);
                appendUnit(line, c);
                if (c == '"') appendUnit(line, '"');
            }
            if (quoted) appendUnit(line, '"');
        }
        appendUnit(line, '\r');
        appendUnit(line, '\n');
        CErrorTrace* err = line.isWide ? stream.writeTextWide(line.wideText(), false)
                                       : stream.writeTextNarrow(line.narrowText(), false);
        if (err) {
            logErrorTrace(err);
            freeErrorTrace(err);
        }
    }
}

}  // namespace qel
