/*
 * Tests for CAudioParamStorage, using dumpStore text as the expected state. They cover applying
 * changes to groups, with gaps filled from per-position defaults; layout changes signalled through
 * group 9999; string items owned one per element; and saving and loading binary records, including
 * refusing damaged ones. The helpers build a CAudioParamChange that points into a caller's vector,
 * so that vector must live until applyChange returns. A store must be reset, or receive a layout
 * change, before ordinary changes have any effect.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Audio/CAudioParamStorage.h"
#include "AudioParamTestSupport.h"
#include "Core/CByteBuffer.h"
#include "Core/CMemoryReader.h"
#include "Core/CWriteSeqBuffer.h"

namespace qel {
namespace {

using testing::dumpStore;
using testing::saveBytes;
using testing::takeMessage;

// count is values.size() / elementSize by integer division, so a trailing partial element is
// dropped. For example, 5 values at size 2 make count 2. An empty vector gives a null values
// pointer with count 0.
CAudioParamChange numericChange(int32_t group, int32_t first, std::vector<double>& values, bool replacing,
                                int32_t elementSize = 1) {
    CAudioParamChange c;
    c.group = group;
    c.first = first;
    c.count = static_cast<int32_t>(values.size()) / elementSize;
    c.isReplacing = replacing;
    c.elementSize = elementSize;
    c.values = values.empty() ? nullptr : values.data();
    return c;
}

// A change of string items: `ids` name items of `source`.
CAudioParamChange stringChange(int32_t group, int32_t first, std::vector<double>& ids, bool replacing,
                               CAudioParamData& source) {
    // The ids are item ids issued by source, carried as doubles in the numeric values.
    CAudioParamChange c = numericChange(group, first, ids, replacing);
    c.dataType = kParamDataString;
    c.data = &source;
    return c;
}

// A numeric store of element size 1 with default elements 10, 11, 12 and group 0 holding `group0`.
void setupStore(CAudioParamStorage& store, std::vector<double> group0) {
    // Applying group0 as a replacing change at 0 leaves group 0 holding exactly those values, even
    // when group0 is empty.
    store.reset(1, kParamDataFloat, false, false);
    const double defaults[] = {10, 11, 12};
    store.setDefaults(defaults, 3, nullptr);
    store.applyChange(numericChange(0, 0, group0, true));
}

struct ApplyCase {
    const char* what;
    std::vector<double> group0;
    int32_t group;
    int32_t first;
    std::vector<double> values;
    bool replacing;
    int32_t elementSize;
    const char* expected;
};

// Trace of the first case. Group 0 is [1, 2], and 7, 8 are written at 5, so positions 2 to 4 must
// be filled. Position 2 takes default 12, which is default index 2. Positions 3 and 4 lie past the
// three defaults and take default 0, which is 10. In the second case, group 3 is padded with
// defaults 10 and 11 before 9 lands at position 2.
TEST(CAudioParamStorage, ApplyChangeTable) {
    const ApplyCase cases[] = {
        {"gap filled with defaults 2, then default 0", {1, 2}, 0, 5, {7, 8}, false, 1,
         "valid=1 esize=1 dtype=0 sg=0 se=0 g0=[1, 2, 12, 10, 10, 7, 8] def=[10, 11, 12]"},
        {"new group 3 creates empty groups 1 and 2", {1}, 3, 2, {9}, false, 1,
         "valid=1 esize=1 dtype=0 sg=0 se=0 g0=[1] g1=[] g2=[] g3=[10, 11, 9] def=[10, 11, 12]"},
        {"replacing element 0 of ten leaves one", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 0, 0, {5}, true, 1,
         "valid=1 esize=1 dtype=0 sg=0 se=0 g0=[5] def=[10, 11, 12]"},
        {"without the flag ten stay", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 0, 0, {5}, false, 1,
         "valid=1 esize=1 dtype=0 sg=0 se=0 g0=[5, 2, 3, 4, 5, 6, 7, 8, 9, 10] def=[10, 11, 12]"},
        {"replacing inside cuts after the change", {1, 2, 3, 4, 5, 6}, 0, 2, {7, 8}, true, 1,
         "valid=1 esize=1 dtype=0 sg=0 se=0 g0=[1, 2, 7, 8] def=[10, 11, 12]"},
        {"replacing count 0 at the end truncates", {1, 2, 3}, 0, 1, {}, true, 1,
         "valid=1 esize=1 dtype=0 sg=0 se=0 g0=[1] def=[10, 11, 12]"},
        {"layout change keeps one group and makes it the defaults", {1, 2}, 9999, 0, {4, 5, 6}, false, 1,
         "valid=1 esize=1 dtype=0 sg=0 se=0 g0=[4, 5, 6] def=[4, 5, 6]"},
        {"layout change to element size 2", {1, 2}, 9999, 0, {4, 5}, false, 2,
         "valid=1 esize=2 dtype=0 sg=0 se=0 g0=[4 5] def=[4 5]"},
        {"mismatched element size is ignored", {1, 2}, 0, 0, {4, 5}, false, 2,
         "valid=1 esize=1 dtype=0 sg=0 se=0 g0=[1, 2] def=[10, 11, 12]"},
        {"negative first is ignored", {1, 2}, 0, -1, {4}, false, 1,
         "valid=1 esize=1 dtype=0 sg=0 se=0 g0=[1, 2] def=[10, 11, 12]"},
    };
    // A fresh store per case keeps one case's groups or layout from leaking into the next.
    for (const ApplyCase& c : cases) {
        CAudioParamStorage store;
        setupStore(store, c.group0);
        // numericChange takes a non-const reference and c is const, so the values are copied.
        std::vector<double> values = c.values;
        store.applyChange(numericChange(c.group, c.first, values, c.replacing, c.elementSize));
        EXPECT_EQ(dumpStore(store), c.expected) << c.what;
    }
}

// Before any reset the store is not valid and ignores a group 0 change. A group 9999 change alone
// sets the layout and becomes both group 0 and the defaults.
TEST(CAudioParamStorage, IgnoresChangesUntilALayoutIsKnown) {
    CAudioParamStorage store;
    std::vector<double> values = {1, 2};
    store.applyChange(numericChange(0, 0, values, false));
    EXPECT_EQ(dumpStore(store), "valid=0 esize=1 dtype=0 sg=0 se=0 def=[]");
    store.applyChange(numericChange(9999, 0, values, false));
    EXPECT_EQ(dumpStore(store), "valid=1 esize=1 dtype=0 sg=0 se=0 g0=[1, 2] def=[1, 2]");
}

// Trace: 'x' and 'y' land at 0 and 1, then 'z' is written at 4 with replacing. Positions 2 and 3
// each receive their own copy of 'dflt', and the store holds 1 default item plus 5 element items,
// giving 6.
TEST(CAudioParamStorage, StringGapsGetOwnCopiesOfTheDefaultItem) {
    CAudioParamStorage store;
    store.reset(1, kParamDataString, false, false);
    CAudioParamData source;
    std::vector<double> ids = {double(source.addString("dflt"))};
    store.setDefaults(ids.data(), 1, &source);
    std::vector<double> row = {double(source.addString("x")), double(source.addString("y"))};
    store.applyChange(stringChange(0, 0, row, false, source));
    std::vector<double> tail = {double(source.addString("z"))};
    store.applyChange(stringChange(0, 4, tail, true, source));
    EXPECT_EQ(dumpStore(store), "valid=1 esize=1 dtype=1 sg=0 se=0 g0=['x', 'y', 'dflt', 'dflt', 'z'] def=['dflt']");
    // One item for the default and one per element: nothing shared, nothing left behind.
    EXPECT_EQ(store.data.getItemCount(), 6);
    // Overwriting and truncating remove the items they drop.
    store.applyChange(stringChange(0, 1, tail, true, source));
    EXPECT_EQ(dumpStore(store), "valid=1 esize=1 dtype=1 sg=0 se=0 g0=['x', 'z'] def=['dflt']");
    EXPECT_EQ(store.data.getItemCount(), 3);
}

TEST(CAudioParamStorage, NumericRecordRoundTripsAndMatchesTheLayout) {
    CAudioParamStorage store;
    store.reset(2, kParamDataFloat, false, false);
    std::vector<double> a = {1.5, -2, 3, 4};
    std::vector<double> b = {0.25, 8};
    store.applyChange(numericChange(0, 0, a, false, 2));
    // Writing group 2 creates an empty group 1. Group 0 holds two elements of size 2, and group 2
    // holds one.
    store.applyChange(numericChange(2, 0, b, false, 2));
    const CByteBuffer bytes = saveBytes(store, -1);
    // version, esize, dtype, groups, then per group n and doubles.
    ASSERT_EQ(bytes.size(), 16 + (4 + 32) + 4 + (4 + 16));
    int32_t head[4];
    std::memcpy(head, bytes.data(), 16);
    EXPECT_EQ(head[0], 1);
    EXPECT_EQ(head[1], 2);
    EXPECT_EQ(head[2], 0);
    EXPECT_EQ(head[3], 3);

    CAudioParamStorage copy;
    // The target is reset to the same element size and data type, since a record in any other
    // format is refused.
    copy.reset(2, kParamDataFloat, false, false);
    CMemoryReader in(bytes.data(), bytes.size());
    CErrorTrace* error = copy.load(in);
    ASSERT_EQ(error, nullptr) << takeMessage(error);
    // Defaults are not part of the record, so the loaded store has def=[].
    EXPECT_EQ(dumpStore(copy), "valid=1 esize=2 dtype=0 sg=0 se=0 g0=[1.5 -2, 3 4] g1=[] g2=[0.25 8] def=[]");

    // Saving with group 2 instead of -1 writes only that group. It is read back as the single
    // group 0.
    const CByteBuffer one = saveBytes(store, 2);
    CAudioParamStorage single;
    single.reset(2, kParamDataFloat, false, false);
    CMemoryReader oneIn(one.data(), one.size());
    ASSERT_EQ(single.load(oneIn), nullptr);
    EXPECT_EQ(dumpStore(single), "valid=1 esize=2 dtype=0 sg=0 se=0 g0=[0.25 8] def=[]");
}

TEST(CAudioParamStorage, StringRecordRenumbersOnSaveAndContinuesIdsOnLoad) {
    CAudioParamStorage store;
    store.reset(1, kParamDataString, false, false);
    CAudioParamData source;
    std::vector<double> row = {double(source.addString("L")), double(source.addString("R")),
                               double(source.addString("L"))};
    // Writing at group 1 leaves group 0 empty. The two "L" elements stay separate items.
    store.applyChange(stringChange(1, 0, row, false, source));
    const CByteBuffer bytes = saveBytes(store, -1);

    CAudioParamStorage target;
    target.reset(1, kParamDataString, false, false);
    for (int k = 0; k < 5; ++k) target.data.addString("old");
    CMemoryReader in(bytes.data(), bytes.size());
    ASSERT_EQ(target.load(in), nullptr);
    EXPECT_EQ(dumpStore(target), "valid=1 esize=1 dtype=1 sg=0 se=0 g0=[] g1=['L', 'R', 'L'] def=[]");
    // The second "L" gets id 8, not 6, so equal texts are not merged into one item on load.
    EXPECT_EQ(target.getGroupValues(1)[0], 6.0);  // after the five ids issued before
    EXPECT_EQ(target.getGroupValues(1)[2], 8.0);
}

// Records are written as int32 words: version, element size, data type, group count, then
// per-group data.
struct DamagedCase {
    const char* what;
    std::vector<int32_t> words;
    const char* message;
};

// Each numeric case starts from the same three-element store. The counts are checked against the
// bytes left in the record, so 1000000000 groups or 500000 elements are refused rather than read.
TEST(CAudioParamStorage, DamagedRecordsAreRefusedAndLeaveTheStoreUnchanged) {
    const DamagedCase numeric[] = {
        {"version 2", {2, 1, 0, 1, 0}, "Unsupported data set version 2."},
        {"element size 2 into size 1", {1, 2, 0, 1, 0},
         "Unsupported storage format (esize=2, dtype=0; should be: esize=1, dtype=0)."},
        {"group count beyond the data", {1, 1, 0, 1000000000}, "Invalid group or element count 1000000000."},
        {"negative group count", {1, 1, 0, -1}, "Invalid group or element count -1."},
        {"element count beyond the data", {1, 1, 0, 1, 500000}, "Invalid group or element count 500000."},
        {"truncated doubles", {1, 1, 0, 1, 2, 0, 0, 0}, ""},
    };
    for (const DamagedCase& c : numeric) {
        CAudioParamStorage store;
        setupStore(store, {1, 2, 3});
        const std::string before = dumpStore(store);
        // The reader length is given in bytes, four per word.
        CMemoryReader in(c.words.data(), static_cast<int32_t>(c.words.size() * 4));
        CErrorTrace* error = store.load(in);
        ASSERT_NE(error, nullptr) << c.what;
        // An empty message means only that some error must be returned. The trace is freed here
        // because takeMessage is not called for it.
        if (*c.message != 0) {
            EXPECT_EQ(takeMessage(error), c.message) << c.what;
        } else {
            freeErrorTrace(error);
        }
        // The dump must equal the one taken before load, so a refused record may not leave partly
        // loaded groups behind.
        EXPECT_EQ(dumpStore(store), before) << c.what;
    }

    // The string store starts with one element, 'keep'. After each refused load it must still hold
    // that element with the same text.
    const DamagedCase strings[] = {
        {"version 2 keeps the texts", {2, 1, 1, 1, 0}, "Unsupported data set version 2."},
        {"unknown item type", {1, 1, 1, 1, 1, 1, 3, 0}, "Unknown data type 3 encountered"},
        {"id missing from the set", {1, 1, 1, 1, 0, 1, 4}, "Item 4 is missing from the stored data set."},
    };
    for (const DamagedCase& c : strings) {
        CAudioParamStorage store;
        store.reset(1, kParamDataString, false, false);
        CAudioParamData source;
        std::vector<double> row = {double(source.addString("keep"))};
        store.applyChange(stringChange(0, 0, row, false, source));
        const std::string before = dumpStore(store);
        CMemoryReader in(c.words.data(), static_cast<int32_t>(c.words.size() * 4));
        EXPECT_EQ(takeMessage(store.load(in)), c.message) << c.what;
        EXPECT_EQ(dumpStore(store), before) << c.what;
    }
}

}  // namespace
}  // namespace qel
