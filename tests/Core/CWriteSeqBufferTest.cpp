// The sequential write buffer: chunk growth, text writes that close chunks short, and the three ways the
// content leaves the buffer (getData, writeTo, copyTo), checked against a plain byte vector.
#include <gtest/gtest.h>

#include "Core/CWriteSeqBuffer.h"
#include "Core/StreamTestSupport.h"

using namespace qel;
using namespace qel::test;

namespace {

std::vector<uint8_t> pattern(size_t n, uint32_t seed) {
    std::vector<uint8_t> out(n);
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1664525u + 1013904223u;
        out[i] = uint8_t(seed >> 24);
    }
    return out;
}

// Every way out of the buffer gives exactly `expected`; getData last, since it empties the buffer.
void expectContent(CWriteSeqBuffer& buffer, const std::vector<uint8_t>& expected) {
    ASSERT_EQ(buffer.getSize(), int32_t(expected.size()));
    std::vector<uint8_t> copied(expected.size() + 1, 0xEE);
    buffer.copyTo(copied.data());
    EXPECT_EQ(copied.back(), 0xEE);
    copied.pop_back();
    EXPECT_EQ(copied, expected);
    CRecordingOutput out;
    ASSERT_EQ(buffer.writeTo(out), nullptr);
    EXPECT_EQ(out.bytes, expected);
    CByteBuffer data;
    buffer.getData(data);
    EXPECT_EQ(bytesOf(data), expected);
    EXPECT_EQ(buffer.getSize(), 0);
    EXPECT_EQ(buffer.getChunkCount(), 1);
}

}  // namespace

TEST(CWriteSeqBuffer, EmptyBuffer) {
    CWriteSeqBuffer buffer;
    EXPECT_EQ(buffer.getSize(), 0);
    CRecordingOutput out;
    ASSERT_EQ(buffer.writeTo(out), nullptr);
    ASSERT_EQ(out.writes.size(), 1u);
    EXPECT_EQ(out.writes[0].size(), 0u);
    CByteBuffer data;
    fill(data, {1, 2, 3});
    buffer.getData(data);
    EXPECT_EQ(data.size(), 0);
}

TEST(CWriteSeqBuffer, ChunksGrowByTheRule) {
    CWriteSeqBuffer buffer;
    std::vector<uint8_t> all = pattern(1024, 1);
    EXPECT_EQ(buffer.write(all.data(), 1024), nullptr);
    EXPECT_EQ(buffer.getChunkCount(), 1);
    EXPECT_EQ(buffer.write(all.data(), 1), nullptr);
    all.push_back(all[0]);
    EXPECT_EQ(buffer.getChunkCount(), 2);
    EXPECT_EQ(buffer.getCurrentChunkSize(), 2048);
    // Fill up to 1024 + 5 * 2048 bytes: six chunks, the last one exactly full.
    const std::vector<uint8_t> rest = pattern(11264 - all.size(), 2);
    for (uint8_t b : rest) EXPECT_EQ(buffer.write(&b, 1), nullptr);
    all.insert(all.end(), rest.begin(), rest.end());
    EXPECT_EQ(buffer.getChunkCount(), 6);
    EXPECT_EQ(buffer.write(all.data(), 1), nullptr);
    all.push_back(all[0]);
    EXPECT_EQ(buffer.getChunkCount(), 7);
    EXPECT_EQ(buffer.getCurrentChunkSize(), 32768);
    expectContent(buffer, all);
}

TEST(CWriteSeqBuffer, LargeWriteGetsAChunkOfItsOwnLength) {
    CWriteSeqBuffer buffer;
    const std::vector<uint8_t> data = pattern(5000, 3);
    EXPECT_EQ(buffer.write(data.data(), 5000), nullptr);
    EXPECT_EQ(buffer.getChunkCount(), 2);
    EXPECT_EQ(buffer.getCurrentChunkSize(), 3976);
    EXPECT_EQ(buffer.write(data.data(), 1), nullptr);
    EXPECT_EQ(buffer.getChunkCount(), 3);
    EXPECT_EQ(buffer.getCurrentChunkSize(), 2048);
    std::vector<uint8_t> expected = data;
    expected.push_back(data[0]);
    expectContent(buffer, expected);
}

TEST(CWriteSeqBuffer, TextWritesSkipTheShortChunkTails) {
    CWriteSeqBuffer buffer;
    std::vector<uint8_t> expected = pattern(1023, 4);
    EXPECT_EQ(buffer.write(expected.data(), 1023), nullptr);
    // One free byte is not enough for an 8-bit character: the chunk closes one byte short.
    EXPECT_EQ(buffer.writeTextNarrow("\xE9t\xE9", true), nullptr);
    EXPECT_EQ(buffer.getChunkCount(), 2);
    for (uint8_t b : fromHex("c3a974c3a900")) expected.push_back(b);
    // Bring the current chunk to 3 free bytes, then a wide text needs 4.
    const std::vector<uint8_t> pad = pattern(2048 - 6 - 3, 5);
    EXPECT_EQ(buffer.write(pad.data(), int32_t(pad.size())), nullptr);
    expected.insert(expected.end(), pad.begin(), pad.end());
    EXPECT_EQ(buffer.writeTextWide(U"\U0001F600\xD800z", false), nullptr);
    EXPECT_EQ(buffer.getChunkCount(), 3);
    for (uint8_t b : fromHex("f09f9880efbfbd7a")) expected.push_back(b);
    expectContent(buffer, expected);
}

TEST(CWriteSeqBuffer, ReusedAfterGetData) {
    CWriteSeqBuffer buffer;
    const std::vector<uint8_t> first = pattern(40000, 6);
    EXPECT_EQ(buffer.write(first.data(), int32_t(first.size())), nullptr);
    CByteBuffer moved;
    buffer.getData(moved);
    EXPECT_EQ(bytesOf(moved), first);
    const std::vector<uint8_t> second = pattern(3000, 7);
    EXPECT_EQ(buffer.write(second.data(), 3000), nullptr);
    EXPECT_EQ(buffer.getChunkCount(), 2);
    EXPECT_EQ(buffer.getCurrentChunkSize(), 2048);
    expectContent(buffer, second);
    EXPECT_EQ(buffer.write(second.data(), 3000), nullptr);
    buffer.clear();
    EXPECT_EQ(buffer.getSize(), 0);
    EXPECT_EQ(buffer.write(second.data(), 10), nullptr);
    expectContent(buffer, std::vector<uint8_t>(second.begin(), second.begin() + 10));
}

// Many writes of mixed sizes and texts agree with a byte vector that sees the same writes.
TEST(CWriteSeqBuffer, MixedWritesMatchAPlainVector) {
    CWriteSeqBuffer buffer;
    std::vector<uint8_t> expected;
    uint32_t seed = 99;
    for (int step = 0; step < 400; ++step) {
        seed = seed * 1664525u + 1013904223u;
        const uint32_t kind = (seed >> 8) % 5;
        const size_t n = (seed >> 12) % (kind == 0 ? 40000 : 700);
        if (kind <= 2) {
            const std::vector<uint8_t> bytes = pattern(n, seed);
            EXPECT_EQ(buffer.write(bytes.data(), int32_t(n)), nullptr);
            expected.insert(expected.end(), bytes.begin(), bytes.end());
        } else if (kind == 3) {
            std::string text(n, 'a');
            for (size_t i = 0; i < n; i += 3) text[i] = char(0xE0 + i % 31);
            EXPECT_EQ(buffer.writeTextNarrow(text.c_str(), (seed & 1) != 0), nullptr);
            for (unsigned char c : text) {
                if (c < 0x80) {
                    expected.push_back(c);
                } else {
                    expected.push_back(uint8_t(0xC0 | (c >> 6)));
                    expected.push_back(uint8_t(0x80 | (c & 0x3F)));
                }
            }
            if (seed & 1) expected.push_back(0);
        } else {
            std::u32string text(n, U'\x4E2D');
            EXPECT_EQ(buffer.writeTextWide(text.c_str(), false), nullptr);
            for (size_t i = 0; i < n; ++i)
                for (uint8_t b : {0xE4, 0xB8, 0xAD}) expected.push_back(b);
        }
    }
    expectContent(buffer, expected);
}

TEST(CWriteSeqBuffer, WriteToPassesTheTargetsFailureOn) {
    CWriteSeqBuffer buffer;
    const std::vector<uint8_t> data = pattern(5000, 8);
    EXPECT_EQ(buffer.write(data.data(), 5000), nullptr);
    CRecordingOutput out;
    out.failAt = 1;
    EXPECT_EQ(takeMessage(buffer.writeTo(out)), "Refused.");
    EXPECT_EQ(buffer.getSize(), 5000);
}
