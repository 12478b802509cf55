// libFuzzer target for CSV tables. The input is a file's content: read with readFile (line reader, byte
// order marks, UTF-8 or Latin-1 text, quoted cells); a table that reads must write a file that reads back
// to the same rows and cells.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "Core/CString.h"
#include "Core/CStringArray.h"
#include "FuzzSupport.h"
#include "Other/CCSVTable.h"

using namespace qel;
using namespace qel::fuzz;

namespace {

std::string scratchPath(const char* which) {
    return "/tmp/qel-csv-fuzz-" + std::to_string(getpid()) + "-" + which;
}

void writeFile(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    check(f != nullptr);
    check(size == 0 || std::fwrite(data, 1, size, f) == size);
    std::fclose(f);
}

bool sameCells(const CCSVTable& a, const CCSVTable& b) {
    if (a.getRowCount() != b.getRowCount()) return false;
    for (int32_t r = 0; r < a.getRowCount(); ++r) {
        const CStringArray& x = a.getRow(r);
        const CStringArray& y = b.getRow(r);
        if (x.count() != y.count()) return false;
        for (int32_t c = 0; c < x.count(); ++c)
            if (x[c].compare(y[c]) != 0) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string in = scratchPath("in"), out = scratchPath("out");
    writeFile(in, data, size);
    CCSVTable table;
    if (failed(table.readFile(CString(in.c_str())))) return 0;
    CWriteSeqBuffer written;
    table.write(written);
    const Bytes bytes = bytesOf(written);
    writeFile(out, bytes.data(), bytes.size());
    CCSVTable again;
    check(!failed(again.readFile(CString(out.c_str()))));
    check(sameCells(table, again));
    return 0;
}
