// Compiled scheme data: the bounds-checked cursor through which the node builder reads encoded scheme
// nodes, and the decoding of a scheme's string table.
//
// Layout of a compiled scheme (little-endian): u32 string count N, u32 size S of the string block, the
// block itself (N u32 offsets counted from the block's start, then zero-ended UTF-8 strings), a skipped
// u32, then the root node. A node is a flag byte; flag 0 is a plain node (u16 attribute count, u16 pairs
// of name and value string indices, u16 child count, each child as u16 tag and u16 name followed by its
// node); any other flag is a deferred template node (u16 root-tag index, u32 body length, the body: a
// skipped u32 and one complete node).
//
// Scheme data comes from resources and files that may be truncated or damaged, so nothing here trusts a
// count, an offset or a length: every read goes through CSchemeCursor, which refuses to step past the end
// of its range, and every string index is checked against the table. A violation becomes an error record.
//
// Threads: a cursor and a table under construction belong to the thread that loads the tree. Cost: reads
// are inline and copy nothing; a table decodes each string once per load.
#pragma once
#include <cstdint>

#include "Core/CErrorTrace.h"

namespace qel {

class CInputStream;
class CString;
struct CSchemeStringTable;

class CSchemeCursor {
public:
    CSchemeCursor(const uint8_t* data, int32_t size) : begin(data), end(size > 0 ? size : 0) {}

    int32_t position() const { return pos; }
    int32_t size() const { return end; }
    int32_t remaining() const { return end - pos; }
    // The byte at the cursor (valid only while remaining() > 0, or as an end marker).
    const uint8_t* here() const { return begin + pos; }

    // Each read succeeds and advances only when all of its bytes lie inside the range.
    bool readU8(uint8_t& out) {
        if (remaining() < 1) return false;
        out = begin[pos++];
        return true;
    }
    bool readU16(uint16_t& out) {
        if (remaining() < 2) return false;
        out = static_cast<uint16_t>(begin[pos] | (begin[pos + 1] << 8));
        pos += 2;
        return true;
    }
    bool readU32(uint32_t& out) {
        if (remaining() < 4) return false;
        out = uint32_t(begin[pos]) | (uint32_t(begin[pos + 1]) << 8) | (uint32_t(begin[pos + 2]) << 16) |
              (uint32_t(begin[pos + 3]) << 24);
        pos += 4;
        return true;
    }
    bool skip(uint32_t count) {
        if (count > static_cast<uint32_t>(remaining())) return false;
        pos += static_cast<int32_t>(count);
        return true;
    }

private:
    const uint8_t* begin;
    int32_t end;
    int32_t pos = 0;
};

// Strings are addressed by 16-bit indices, so a table holds at most this many.
inline constexpr uint32_t kMaxSchemeStrings = 65536;

// Decodes the string table at the start of a compiled scheme's data (`size` bytes from `data`) into an
// empty table. With `borrow` the table points into `data` (which must outlive it); otherwise it copies the
// block into a pooled block of its own. On success `nodesOffset` is the offset of the skipped word before
// the root node. Damaged data gives an error record and leaves the table without strings.
[[nodiscard]] CErrorTrace* decodeSchemeStrings(CSchemeStringTable& table, const uint8_t* data, int32_t size, bool borrow,
                                 int32_t& nodesOffset);

// Reads a string table from a stream positioned at the start of a compiled scheme (a file): the two
// counts, then the block. `available` is the number of bytes left in the stream, so that a damaged size
// never allocates more than the file holds.
[[nodiscard]] CErrorTrace* readSchemeStrings(CSchemeStringTable& table, CInputStream& in, int64_t available);

// The string of an index, or null when the index lies outside the table.
const CString* schemeString(const CSchemeStringTable& table, uint32_t index);

// The module's start time on the raw monotonic clock, in nanoseconds: timing log lines count from it.
// Start-up records it when the module loads; until then it is the time this file's statics were set up.
uint64_t getModuleStartNanos();
void setModuleStartNanos(uint64_t nanos);

}  // namespace qel
