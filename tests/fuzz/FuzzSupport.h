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

// Readies a fresh record (a store's layout), loads one from a stream (true when one was there) and saves
// one; kLoad and kSave are the usual load(in) and save(out) members.
inline constexpr auto kNoSetUp = [](auto&) {};
inline constexpr auto kLoad = [](auto& record, CInputStream& in) { return !failed(record.load(in)); };
inline constexpr auto kSave = [](auto& record, COutputStream& out) { return record.save(out); };

// The save -> load -> save check: what a loaded record saves to must load into a fresh record that saves
// to the very same bytes.
template <typename Record, typename SetUp, typename Load, typename Save>
void checkReloads(Record& loaded, SetUp setUp, Load load, Save save) {
    const Bytes first = saved([&](COutputStream& out) { return save(loaded, out); });
    Record again;
    setUp(again);
    CMemoryReader reader(first.data(), int32_t(first.size()));
    check(load(again, reader));
    check(saved([&](COutputStream& out) { return save(again, out); }) == first);
}

// The whole check of one kind of record: a record loaded from the input reloads (checkReloads); with
// `keepOnFailure`, one that fails to load still saves what it saved before the load.
template <typename Record, typename SetUp, typename Load, typename Save>
void checkLoadSave(const CInput& input, bool keepOnFailure, SetUp setUp, Load load, Save save) {
    Record record;
    setUp(record);
    Bytes before;
    if (keepOnFailure) before = saved([&](COutputStream& out) { return save(record, out); });
    CMemoryReader reader(input.data(), input.size());
    if (!load(record, reader)) {
        if (keepOnFailure) check(saved([&](COutputStream& out) { return save(record, out); }) == before);
        return;
    }
    checkReloads(record, setUp, load, save);
}

}  // namespace qel::fuzz
