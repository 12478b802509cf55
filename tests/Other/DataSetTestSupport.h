// Helpers the resource tests share: a data set's or a layer's stored form as bytes, and a data set read
// back from bytes.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Core/CByteBuffer.h"
#include "Core/CMemoryReader.h"
#include "Core/CWriteSeqBuffer.h"
#include "Core/StreamTestSupport.h"
#include "Other/CDataSet.h"
#include "Other/CImageLayer.h"

namespace qel::testing {

using Bytes = std::vector<uint8_t>;

// The set's stored form, expecting the write to succeed.
inline Bytes writeData(CDataSet& set) {
    CByteBuffer out;
    EXPECT_EQ(set.writeToBuffer(out), nullptr);
    return test::bytesOf(out);
}

// Reads the set from the bytes as they lie in memory.
[[nodiscard]] inline CErrorTrace* readData(CDataSet& set, const Bytes& bytes) {
    CMemoryReaderStatic reader(bytes.data(), int32_t(bytes.size()));
    return set.read(reader);
}

// One layer's stored record, expecting the write to succeed.
inline Bytes layerRecord(const CImageLayer& layer) {
    CWriteSeqBuffer out;
    EXPECT_EQ(layer.write(out), nullptr);
    CByteBuffer b;
    out.getData(b);
    return test::bytesOf(b);
}

}  // namespace qel::testing
