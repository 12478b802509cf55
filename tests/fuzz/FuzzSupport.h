// Shared pieces of the libFuzzer targets (scripts/fuzz.sh builds and runs them). Each target reads the
// fuzzer's bytes with one reader of stored data and, where the format has a writer, checks that what
// loaded saves to bytes that load to the same record, and save again to the very same bytes.
//
// The input is copied to a block of exactly its size, so AddressSanitizer sees any read outside it. A
// broken expectation calls abort(), which libFuzzer reports as a crash with the input that caused it.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "Core/CByteBuffer.h"
#include "Core/CErrorTrace.h"
#include "Core/CMemoryReader.h"
#include "Core/CWriteSeqBuffer.h"

namespace qel::fuzz {

using Bytes = std::vector<uint8_t>;

inline void check(bool condition) {
    if (!condition) std::abort();
}

// Frees a record and says whether there was one.
inline bool failed(CErrorTrace* error) {
    freeErrorTrace(error);
    return error != nullptr;
}

// The input after its first `skip` bytes, in a block of exactly its size.
class CInput {
public:
    CInput(const uint8_t* data, size_t size, size_t skip)
        : length(size > skip ? size - skip : 0), block(new uint8_t[length + (length == 0)]) {
        if (length > 0) std::memcpy(block.get(), data + skip, length);
    }
    const uint8_t* data() const { return block.get(); }
    int32_t size() const { return int32_t(length); }

private:
    size_t length;
    std::unique_ptr<uint8_t[]> block;
};

// What a writer produced, as plain bytes.
inline Bytes bytesOf(CWriteSeqBuffer& out) {
    CByteBuffer buffer;
    out.getData(buffer);
    return Bytes(buffer.data(), buffer.data() + buffer.size());
}

// Saves `record` with save(out) and returns the bytes; a save of a loaded record must not fail.
template <typename Save>
Bytes saved(Save save) {
    CWriteSeqBuffer out;
    check(!failed(save(out)));
    return bytesOf(out);
}

// The save -> load -> save check: `first` are the bytes a loaded record saved to; loading them into a fresh
// record must succeed and save to the same bytes.
template <typename Load, typename Save>
void checkStable(const Bytes& first, Load load, Save save) {
    CMemoryReader reader(first.data(), int32_t(first.size()));
    check(!failed(load(reader)));
    check(saved(save) == first);
}

}  // namespace qel::fuzz
