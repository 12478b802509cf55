// Input streams over a byte block that the caller owns.
//
// CMemoryReader reads message bodies, preset items, data-set buffers and other short-lived bytes; it offers
// no direct data, so nothing keeps pointers into its block. CMemoryReaderStatic is the form for bytes that
// outlive the reading (embedded resources, a payload that its owner keeps): getDirectData lets decoders work
// on them in place. Neither owns nor frees its block, which must outlive the reader.
//
// Valid positions run from 0 to the size inclusive. Every bounds test is made in 64-bit arithmetic, so no
// count, position or sum of them can wrap; negative counts and positions are refused with the end-of-block
// messages and never move the position. One thread uses a reader at a time; any number of readers may read
// the same constant block at once. Costs: one copy per read; no allocation.
#pragma once
#include "Core/CStream.h"

namespace qel {

class CMemoryReader : public CPosInputStream {
public:
    // A negative size is taken as 0.
    CMemoryReader(const void* data, int32_t size);
    ~CMemoryReader() override = default;

    using CInputStream::read;
    [[nodiscard]] CErrorTrace* skip(int32_t count) override;
    [[nodiscard]] CErrorTrace* read(void* data, int32_t count) override;
    // Never fails: *count shrinks to what is left (0 at the end, or for a negative request).
    [[nodiscard]] CErrorTrace* read(void* data, int32_t* count) override;

    [[nodiscard]] CErrorTrace* getPosition(int64_t& position) override;
    [[nodiscard]] CErrorTrace* setPosition(int64_t position) override;
    [[nodiscard]] CErrorTrace* getSize(int64_t& size) override;
    int64_t getRemaining() override { return size - position; }

protected:
    const uint8_t* data;
    int32_t size;
    int32_t position = 0;
};

class CMemoryReaderStatic : public CMemoryReader {
public:
    using CMemoryReader::CMemoryReader;

    // data + position while bytes remain, else null.
    const uint8_t* getDirectData() override;
};

}  // namespace qel
