// Spectra from CSV text and from spectrum files, and spectrum files written.
#include <cmath>

#include "Core/CByteBuffer.h"
#include "Core/CCompressedData.h"
#include "Core/CErrorTraceMacros.h"
#include "Core/CFile.h"
#include "Core/CNumberText.h"
#include "Core/CSafeFileWrite.h"
#include "Core/CSystem.h"
#include "Other/CCSVTable.h"
#include "UI/CSpectrumAnalysis.h"

namespace qel {

namespace {

// Indexing past the end of a short row yields the shared empty string, so callers can read any
// column without checking the row length.
const CString& cellOf(const CStringArray& row, int32_t i) {
    return i < row.count() ? row[i] : gEmptyString;
}

// ok stays false for an empty cell; other cells are parsed as wide or narrow text, and ok reports
// whether parsing succeeded.
double numberOf(const CString& cell, bool& ok) {
    ok = false;
    if (cell.isEmpty()) return 0.0;
    return cell.isWide ? parseDoubleWide(cell.wideText(), &ok) : parseDouble(cell.narrowText(), &ok);
}

// Unparsable and non-finite text both become 0, which readCSVFile treats as a field that was not
// given.
double numberOr0(const CString& cell) {
    bool ok;
    const double v = numberOf(cell, ok);
    return ok && std::isfinite(v) ? v : 0.0;
}

struct CMetaRow {
    double sampleRate = 0.0, timeSpan = 0.0;
    int32_t blockSize = 0, accumulationMode = 0, windowFunction = 0;
    CString name;
};

}  // namespace

// Level k stands for k * R / (2N), so the last level (N-1) * R / (2N) gives R = 2N * f / (N-1);
// with 1025 levels ending at 24000 Hz, R = 2050 * 24000 / 1024 = 48046.875. A single level falls
// back to R = 2f.
double CSpectrumAnalysis::rateFromFrequencyColumn(double largestFrequency, int32_t n) {
    return n > 1 ? 2.0 * n * largestFrequency / (n - 1) : 2.0 * largestFrequency;
}

CErrorTrace* CSpectrumAnalysis::readCSVFile(const CString& fileName, CSpectrumLevels& out) {
    CCSVTable table;
    QEL_TRY(table.readFile(fileName));
    std::vector<double> levels;
    double largestFrequency = 0.0;
    CMetaRow meta;
    // exp(dB * ln10 / 20) is 10^(dB/20), the linear amplitude: -20 dB becomes 0.1.
    const double ln10over20 = std::log(10.0) / 20.0;
    for (int32_t r = 0; r < table.getRowCount(); ++r) {
        const CStringArray& row = table.getRow(r);
        // A row with cells 2 and 3 blank is a level row: one cell holds the level in dB, two cells
        // hold frequency then level.
        if (cellOf(row, 2).isEmpty() && cellOf(row, 3).isEmpty()) {
            const bool hasFrequency = !cellOf(row, 1).isEmpty();
            bool ok;
            const double level = numberOf(cellOf(row, hasFrequency ? 1 : 0), ok);
            // Rows whose level cell does not parse, such as a header line, are dropped without
            // counting as levels.
            if (!ok) continue;
            levels.push_back(std::exp(level * ln10over20));
            if (hasFrequency) {
                const double f = numberOf(cellOf(row, 0), ok);
                if (ok && std::isfinite(f) && f > largestFrequency) largestFrequency = f;
            }
            continue;
        }
        // Any other row of at least 5 cells is metadata, starting at column 2 when it has 7 or
        // more cells; a later metadata row replaces an earlier one entirely.
        if (row.count() < 5) continue;
        const int32_t first = row.count() >= 7 ? 2 : 0;
        CMetaRow m;
        m.sampleRate = numberOr0(cellOf(row, first));
        m.blockSize = cellOf(row, first + 1).toInt(0);
        m.accumulationMode = cellOf(row, first + 2).toInt(0);
        m.timeSpan = numberOr0(cellOf(row, first + 3));
        m.windowFunction = cellOf(row, first + 4).toInt(0);
        if (row.count() > first + 5) m.name = row[first + 5];
        meta = m;
    }
    const int32_t n = int32_t(levels.size());
    if (n < kMinCSVLevels)
        return QEL_FAIL("@qelstr_CSpectrum_readFromCSVFile_ShortFile The CSV file is too short.");
    out.levels = std::move(levels);
    out.analysis.blockSize = meta.blockSize == 0 ? 2048 : meta.blockSize;
    out.analysis.accumulationMode = meta.accumulationMode;
    out.analysis.timeSpan = meta.timeSpan;
    out.analysis.windowFunction = meta.windowFunction;
    // The sample rate comes from metadata first, then from the frequency column, then defaults to
    // 48000.
    if (meta.sampleRate != 0.0) out.analysis.sampleRate = meta.sampleRate;
    else if (largestFrequency > 0.0) out.analysis.sampleRate = rateFromFrequencyColumn(largestFrequency, n);
    else out.analysis.sampleRate = 48000.0;
    out.title = CString();
    out.name = meta.name;
    return nullptr;
}

// The bytes are parsed into a throwaway spectrum only to check them; payload is assigned only
// after that parse succeeds, so it is left untouched on any failure.
CErrorTrace* CSpectrumAnalysis::readSpectrumFile(const CString& fileName, CByteBuffer& payload) {
    CFileReader reader;
    QEL_TRY(reader.open(fileName, false));
    CByteBuffer bytes;
    QEL_TRY(reader.readCompressedData(bytes, makeDataTag("aspc")));
    CSpectrumData check;
    QEL_TRY(check.readFromBuffer(bytes));
    payload = std::move(bytes);
    return nullptr;
}

CErrorTrace* CSpectrumAnalysis::writeSpectrumFile(const CString& fileName, CSpectrumData& data) {
    CByteBuffer bytes;
    QEL_TRY(data.writeToBuffer(bytes));
    // A chosen file that is a link stays one: the file it leads to is replaced.
    CString target, reason;
    // The data goes to target plus ".writing" and is renamed over the target only after a complete
    // write and close; any failure removes the temporary file.
    if (!findWriteTarget(fileName, target, reason))
        return QEL_FAIL("@qelstr_CSpectrum_writeToFile_RenameError Unable to replace file '%1'.", fileName);
    const CString temporary(target, ".writing");
    CErrorTrace* e = nullptr;
    {
        CFileWriter writer;
        e = writer.open(temporary, false);
        if (!e) e = writer.writeCompressedData(bytes, makeDataTag("aspc"));
        if (!e) e = writer.close();
    }
    if (!e && !CSystem::renameFile(temporary, target))
        e = QEL_FAIL("@qelstr_CSpectrum_writeToFile_RenameError Unable to replace file '%1'.", fileName);
    if (e) {
        CSystem::removeFile(temporary);
        return QEL_PASS(e);
    }
    return nullptr;
}

}  // namespace qel
