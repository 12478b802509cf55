#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Audio/CAudioParamData.h"
#include "AudioParamTestSupport.h"
#include "Core/CByteBuffer.h"
#include "Core/CMemoryReader.h"
#include "Core/CWriteSeqBuffer.h"
#include "MemoryLimitSupport.h"

namespace qel {
namespace {

using testing::saveBytes;
using testing::str;
using testing::takeMessage;

// Builds a stream form from words and strings: an int32 per number, a u32 length and bytes per text.
struct RecordBuilder {
    std::vector<uint8_t> bytes;
    RecordBuilder& i32(int32_t v) {
        const auto* p = reinterpret_cast<const uint8_t*>(&v);
        bytes.insert(bytes.end(), p, p + 4);
        return *this;
    }
    RecordBuilder& text(const char* t) {
        i32(static_cast<int32_t>(std::strlen(t)));
        bytes.insert(bytes.end(), t, t + std::strlen(t));
        return *this;
    }
};

TEST(CAudioParamData, IdsStartAtOneAndContinueAfterLoadedIds) {
    CAudioParamData set;
    EXPECT_EQ(set.addString("a"), 1);
    EXPECT_EQ(set.addEmptyRaw(), 2);

    RecordBuilder record;
    record.i32(2).i32(4).i32(1).text("four").i32(9).i32(1).text("nine");
    CMemoryReader in(record.bytes.data(), static_cast<int32_t>(record.bytes.size()));
    ASSERT_EQ(set.load(in), nullptr);
    EXPECT_EQ(set.getItemCount(), 2);
    EXPECT_EQ(str(set.getString(4)), "four");
    EXPECT_EQ(str(set.getString(9)), "nine");
    EXPECT_EQ(set.addString("next"), 10);
}

TEST(CAudioParamData, OneBlankReadsAsEmptyTwoBlanksStay) {
    RecordBuilder record;
    record.i32(2).i32(1).i32(1).text(" ").i32(2).i32(1).text("  ");
    CAudioParamData set;
    CMemoryReader in(record.bytes.data(), static_cast<int32_t>(record.bytes.size()));
    ASSERT_EQ(set.load(in), nullptr);
    EXPECT_EQ(str(set.getString(1)), "");
    EXPECT_EQ(str(set.getString(2)), "  ");
}

TEST(CAudioParamData, LookupsOfMissingOrOtherKindGiveTheSharedEmptyObjects) {
    CAudioParamData set;
    CByteBuffer bytes;
    bytes.setSize(3);
    const int32_t text = set.addString("t");
    const int32_t raw = set.addRaw(bytes);
    EXPECT_EQ(bytes.size(), 0);  // taken over
    EXPECT_EQ(&set.getString(0), &gEmptyString);
    EXPECT_EQ(&set.getString(77), &gEmptyString);
    EXPECT_EQ(&set.getString(raw), &gEmptyString);
    EXPECT_EQ(&set.getRaw(text), &gEmptyByteBuffer);
    EXPECT_EQ(set.getRaw(raw).size(), 3);
}

TEST(CAudioParamData, CopyFromKeepsIdsAndLastIdCopyItemOfAbsentIdAddsNothing) {
    CAudioParamData source;
    source.addString("x");
    source.addString("y");
    source.removeItem(1);
    CAudioParamData copy;
    copy.addString("dropped");
    copy.copyFrom(source);
    EXPECT_EQ(copy.getItemCount(), 1);
    EXPECT_EQ(str(copy.getString(2)), "y");
    EXPECT_EQ(copy.addString("z"), 3);

    const int32_t before = copy.getItemCount();
    EXPECT_EQ(copy.copyItem(1, source), 0);  // removed from the source
    EXPECT_EQ(copy.copyItem(-4, source), 0);
    EXPECT_EQ(copy.getItemCount(), before);
    EXPECT_EQ(copy.copyItem(2, source), 4);
    EXPECT_EQ(str(copy.getString(4)), "y");
}

TEST(CAudioParamData, StreamFormRoundTrips) {
    CAudioParamData set;
    EXPECT_EQ(saveBytes(set).size(), 4);  // the count 0 alone
    CByteBuffer bytes;
    bytes.setSize(2);
    bytes.data()[0] = 0xAB;
    bytes.data()[1] = 0xCD;
    set.addRawCopy(bytes);
    set.addString("caf\xE9");
    const CByteBuffer saved = saveBytes(set);
    // count, then {1, 2, size 2, AB CD}, then {2, 1, length 4 (UTF-8 of the e acute takes two), bytes}.
    EXPECT_EQ(saved.size(), 4 + (12 + 2) + (12 + 5));
    CAudioParamData back;
    CMemoryReader in(saved.data(), saved.size());
    ASSERT_EQ(back.load(in), nullptr);
    EXPECT_EQ(back.getRaw(1).size(), 2);
    EXPECT_EQ(back.getRaw(1).data()[1], 0xCD);
    EXPECT_EQ(back.getString(2).compare(CString("caf\xE9")), 0);
}

TEST(CAudioParamData, UnknownTypesAndImpossibleCountsFail) {
    for (int32_t type : {3, 0}) {
        RecordBuilder record;
        record.i32(1).i32(1).i32(type).i32(0);
        CAudioParamData set;
        CMemoryReader in(record.bytes.data(), static_cast<int32_t>(record.bytes.size()));
        EXPECT_EQ(takeMessage(set.load(in)), "Unknown data type " + std::to_string(type) + " encountered");
    }
    RecordBuilder huge;
    huge.i32(50000000).i32(1).i32(1).i32(0);
    CAudioParamData set;
    CMemoryReader in(huge.bytes.data(), static_cast<int32_t>(huge.bytes.size()));
    EXPECT_EQ(takeMessage(set.load(in)), "Invalid item count 50000000.");
    // One raw item whose stored size (2^31 - 1) the record cannot hold: refused before anything is sized.
    RecordBuilder raw;
    raw.i32(1).i32(1).i32(kParamDataRaw).i32(0x7FFFFFFF);
    CMemoryReader rawIn(raw.bytes.data(), static_cast<int32_t>(raw.bytes.size()));
    EXPECT_EQ(takeMessage(set.load(rawIn)), "Stored size 2147483647 is larger than the 0 bytes left.");
    QEL_EXPECT_WITHIN_MEMORY(400ll << 20, {
        CAudioParamData s;
        CMemoryReader r(raw.bytes.data(), static_cast<int32_t>(raw.bytes.size()));
        return takeMessage(s.load(r)) != "<success>";
    });
    EXPECT_EQ(paramValueToId(2.5), 3);
    EXPECT_EQ(paramValueToId(-2.5), -3);
    EXPECT_EQ(paramValueToId(1e300), 0);
}

}  // namespace
}  // namespace qel
