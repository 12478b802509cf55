// The zlib compressed block: fixed byte vectors, blocks made independently by Python's zlib at levels 5, 6
// and 9 (pasted as hex), and every refusal of the reader with its exact message.
#include <gtest/gtest.h>

#include "Core/CCompressedData.h"
#include "Core/CMemoryReader.h"
#include "Core/CWriteSeqBuffer.h"
#include "Core/StreamTestSupport.h"

using namespace qel;
using namespace qel::test;

namespace {

// The content of the Python blocks: bytes ((i * 7 + i // 13) & 0xFF) for i < 3000, then b"Wendarium " * 50.
std::vector<uint8_t> pythonContent() {
    std::vector<uint8_t> out;
    for (int i = 0; i < 3000; ++i) out.push_back(uint8_t((i * 7 + i / 13) & 0xFF));
    for (int k = 0; k < 50; ++k)
        for (char c : std::string("Wendarium ")) out.push_back(uint8_t(c));
    return out;
}

// block = b"aprs" + pack("<I", n) + pack("<I", zlib.adler32(pack("<I", n))) + zlib.compress(content, level).
// For this content zlib makes the same deflate stream at levels 5, 6 and 9; only the level bits of the
// two-byte zlib header differ.
const char kPythonBlockHead[] = "61707273ac0d0000ba00db02";
const char kPythonDeflate[] =
    "edd3d75b0e7000c5f1978a2422d1204291dd2052a1ac641512ca88b79434a425250d7b47896cb2ca5e6566d3a28cf6300a45"
    "4285527acecdf913dcf8dd9ddbcff37d8ea465db8e5d7af6d51f3672dce4190e8b962c0b0859bb6557ec9153e713ef3c4a7f"
    "99fff653d5cf46394595ce3dfae80d1d3176d2f4398e2e5efeabd66cdeb9f7f0c973576f3d487b91f7e6e3d7da06d9d6caea"
    "5aba838cccc64c9c367bc1620fdfa0884d917b0e9d387be5e6fd94cc9c920f95357f6414daab75eb3560b0e9682b9b59f39d"
    "dd7d56866dd81e73f0f899cb37ee3d7d9e5d54fab9babe79ab76aa5d75fa1b0e37b7b4b69be7b4747960e8fa6dd1fb8f255c"
    "ba7ef7c9b3d785ef2bbeff96c82b75d2d4ee67603c6afc145b07a99bf78ad5ebb646ed3b7afa4262f2e38c5705efcabffdfa"
    "dba28d0a61f60b5dbd08bb76fb611a611d34baeb12e6e9171c41586a566e0961bd070e31252c7ce38e18c28acbbe54136662"
    "31c19ab0dd07e21208fb51d74c9eb0a933e74a098bbf98944c186a10861a84a10661a841186a10861a84a10661a841186a10"
    "861a84a10661a841186a10861a84a10661a841186a10861a84a10661a841186a10861a84a10661a841186a10861a84a10661"
    "a841186a10861a84a10661a841186a10861a12f11ff11ff11ff11ff11ff11ff11ff19f7ff41f3b270fa9a3b7abafbb9658ff"
    "cb6a029e10925e";

struct PythonBlock {
    int level;
    const char* zlibHeader;
};

const PythonBlock kPythonBlocks[] = {{5, "785e"}, {6, "789c"}, {9, "78da"}};

std::vector<uint8_t> pythonBlock(const PythonBlock& b) {
    return fromHex(std::string(kPythonBlockHead) + b.zlibHeader + kPythonDeflate);
}

std::vector<uint8_t> writeBlock(const std::vector<uint8_t>& content, uint32_t tag) {
    CByteBuffer buffer;
    fill(buffer, content);
    CRecordingOutput out;
    EXPECT_EQ(takeMessage(out.writeCompressedData(buffer, tag)), "<success>");
    return out.bytes;
}

// Reads one block; returns the message ("<success>") and leaves the content in out.
std::string readBlock(const std::vector<uint8_t>& block, uint32_t tag, CByteBuffer& out) {
    CMemoryReader reader(block.data(), int32_t(block.size()));
    return takeMessage(reader.readCompressedData(out, tag));
}

}  // namespace

TEST(CCompressedData, TagsAreLittleEndianCharacters) {
    EXPECT_EQ(makeDataTag("aprs"), 0x73727061u);
    EXPECT_EQ(int32_t(makeDataTag("aprs")), 1936879713);
    EXPECT_EQ(int32_t(makeDataTag("abnk")), 1802396257);
}

TEST(CCompressedData, EmptyContentBlock) {
    const std::vector<uint8_t> block = writeBlock({}, makeDataTag("aprs"));
    EXPECT_EQ(block, fromHex("617072730000000001000400785e030000000001"));
    CByteBuffer back;
    fill(back, {1, 2, 3});
    EXPECT_EQ(readBlock(block, makeDataTag("aprs"), back), "<success>");
    EXPECT_EQ(back.size(), 0);
}

TEST(CCompressedData, EightByteContentBlock) {
    // Python: the serialised string "blue" under tag "dstr" at level 5.
    const std::vector<uint8_t> expected = fromHex("647374720800000009002400785e6361606048ca294d0500044301ad");
    std::vector<uint8_t> stringBytes = fromHex("04000000");
    for (char c : std::string("blue")) stringBytes.push_back(uint8_t(c));
    const std::vector<uint8_t> block = writeBlock(stringBytes, makeDataTag("dstr"));
    EXPECT_EQ(std::vector<uint8_t>(block.begin() + 8, block.begin() + 12), fromHex("09002400"));
    EXPECT_EQ(block, expected);
    CByteBuffer back;
    ASSERT_EQ(readBlock(expected, makeDataTag("dstr"), back), "<success>");
    CMemoryReader reader(back.data(), back.size());
    CString text;
    ASSERT_EQ(reader.readString(text), nullptr);
    EXPECT_EQ(toStd(text), "blue");
}

TEST(CCompressedData, ReadsBlocksOfOtherZlibSettings) {
    const std::vector<uint8_t> content = pythonContent();
    for (const PythonBlock& b : kPythonBlocks) {
        SCOPED_TRACE("level " + std::to_string(b.level));
        CByteBuffer back;
        ASSERT_EQ(readBlock(pythonBlock(b), makeDataTag("aprs"), back), "<success>");
        EXPECT_EQ(bytesOf(back), content);
    }
    // This writer at level 5 makes the same bytes as Python's zlib at level 5.
    EXPECT_EQ(writeBlock(content, makeDataTag("aprs")), pythonBlock(kPythonBlocks[0]));
}

TEST(CCompressedData, RoundTripsLargeContent) {
    std::vector<uint8_t> content(300000);
    uint32_t seed = 5;
    for (size_t i = 0; i < content.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        content[i] = i % 3 == 0 ? uint8_t(seed >> 24) : uint8_t(i / 1000);
    }
    CWriteSeqBuffer buffer;
    CByteBuffer source;
    fill(source, content);
    ASSERT_EQ(buffer.writeCompressedData(source, makeDataTag("abnk")), nullptr);
    CByteBuffer block;
    buffer.getData(block);
    CByteBuffer back;
    ASSERT_EQ(readBlock(bytesOf(block), makeDataTag("abnk"), back), "<success>");
    EXPECT_EQ(bytesOf(back), content);
}

TEST(CCompressedData, WrongTagLeavesTheDestinationAlone) {
    CByteBuffer back;
    fill(back, {7, 7});
    EXPECT_EQ(readBlock(pythonBlock(kPythonBlocks[1]), makeDataTag("abnk"), back),
              "Invalid ID encountered when reading compressed data (expected 1802396257, read 1936879713).");
    EXPECT_EQ(bytesOf(back), fromHex("0707"));
}

TEST(CCompressedData, DamagedSizeFieldFailsTheHeaderCheck) {
    const std::vector<uint8_t> good = fromHex("647374720800000009002400785e6361606048ca294d0500044301ad");
    const int32_t computed[4] = {35913865, 27525257, 19136649, 10748041};
    for (int i = 0; i < 4; ++i) {
        std::vector<uint8_t> block = good;
        block[size_t(4 + i)] ^= 0x80;
        CByteBuffer back;
        fill(back, {7});
        EXPECT_EQ(readBlock(block, makeDataTag("dstr"), back),
                  "Invalid CRC encountered when reading compressed data (expected 2359305, read " +
                      std::to_string(computed[i]) + ").");
        EXPECT_EQ(bytesOf(back), fromHex("07"));
    }
}

TEST(CCompressedData, TruncatedBlocksFail) {
    const std::vector<uint8_t> good = pythonBlock(kPythonBlocks[2]);
    CByteBuffer back;
    EXPECT_EQ(readBlock(std::vector<uint8_t>(good.begin(), good.begin() + 200), makeDataTag("aprs"), back),
              "Premature end of file.");
    EXPECT_EQ(back.size(), 3500);
    EXPECT_EQ(readBlock(std::vector<uint8_t>(good.begin(), good.begin() + 6), makeDataTag("aprs"), back),
              "Premature end of memory resource while reading (pos 4, count 4, size 6).");
    EXPECT_EQ(readBlock(std::vector<uint8_t>(good.begin(), good.begin() + 12), makeDataTag("aprs"), back),
              "Premature end of file.");
}

// The stated size must be exactly what the zlib stream holds.
TEST(CCompressedData, SizeMustMatchTheStream) {
    CByteBuffer back;
    EXPECT_EQ(readBlock(fromHex("616461740a0000000b002c00789c6360646266616563e7e0e4e2e6e1e5e3171014120600054600bf"),
                        makeDataTag("adat"), back),
              "Compressed data continues beyond the expected size.");
    EXPECT_EQ(readBlock(fromHex("616461741e0000001f007c00789c6360646266616563e7e0e4e2e6e1e5e3171014120600054600bf"),
                        makeDataTag("adat"), back),
              "Premature end of file.");
}

TEST(CCompressedData, ImplausibleSizeIsRefusedBeforeAllocating) {
    CByteBuffer back;
    fill(back, {7});
    EXPECT_EQ(readBlock(fromHex("616461740000008081008400"), makeDataTag("adat"), back),
              "Compressed data size 2147483648 is above the allowed 268435456 bytes.");
    EXPECT_EQ(readBlock(fromHex("616461740100001012001800"), makeDataTag("adat"), back),
              "Compressed data size 268435457 is above the allowed 268435456 bytes.");
    EXPECT_EQ(bytesOf(back), fromHex("07"));
}

TEST(CCompressedData, WriterPassesTargetFailuresOn) {
    CByteBuffer content;
    fill(content, std::vector<uint8_t>(100, 1));
    for (int failAt : {0, 1, 2, 3}) {
        CRecordingOutput out;
        out.failAt = failAt;
        EXPECT_EQ(takeMessage(out.writeCompressedData(content, makeDataTag("adat"))), "Refused.");
        EXPECT_EQ(out.writes.size(), size_t(failAt));
    }
}
