/*
 * Tests the growable array family and related storage. It covers the capacity rule
 * grownArrayCapacity and the fixed-width CArray types, which keep small contents in inline bytes
 * and move to a pooled or large block beyond that. It also covers CStringArray, which holds each
 * string in its own block behind a pointer array, CString::split filling such an array, and
 * CByteBuffer. Most tests make a public call such as add, addNew, setCapacity or setSize, then
 * read capacity, isInline or isOutside to see which storage was chosen.
 */
#include "Core/CArray.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Core/CByteBuffer.h"
#include "Core/CPoolAllocator.h"
#include "Core/CString.h"
#include "Core/CStringArray.h"
#include "TextTestSupport.h"

using namespace qel;

namespace {

using qel::testing::fromUtf8;
using qel::testing::unitsOf;

// Copies each item's narrow text, with its explicit length, into a std::string so that whole
// arrays compare in one EXPECT_EQ; the tests use it only on arrays of narrow items.
std::vector<std::string> narrowItems(const CStringArray& a) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < a.count(); ++i) out.emplace_back(a[i].narrowText(), a[i].length);
  return out;
}

}  // namespace

TEST(CArrayGrowth, OneItemAtATimeFromZero) {
  // Each step grows from the previous capacity with room for one more item, so this is the
  // sequence add walks from empty; later tests expect the same values, e.g. 12 after the eighth
  // item.
  const std::vector<int32_t> expected = {1, 2, 4, 7, 12, 20, 33, 54, 88, 144, 235, 382, 621};
  std::vector<int32_t> got;
  int32_t capacity = 0;
  for (size_t i = 0; i < expected.size(); ++i) {
    capacity = grownArrayCapacity(capacity, capacity + 1);
    got.push_back(capacity);
  }
  EXPECT_EQ(got, expected);
}

TEST(CArrayGrowth, GrowingToHoldStepsUntilLargeEnoughAndOnlyWhenBelow) {
  // Rows are capacity, needed, result: 0 to 10 steps 1, 2, 4, 7, 12 and stops at the first fit; 2
  // to 33 lands on 33 exactly while 34 needs 54; 12 to 12 and 50 to 3 neither grow nor shrink.
  struct Case {
    int32_t capacity, needed, expected;
  } cases[] = {
      {0, 0, 0}, {0, 10, 12}, {7, 8, 12}, {12, 12, 12}, {50, 3, 50}, {2, 33, 33}, {2, 34, 54},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(grownArrayCapacity(c.capacity, c.needed), c.expected) << c.capacity << " -> " << c.needed;
  }
}

TEST(CArrayGrowth, HugeCapacitiesDoNotOverflow) {
  // A step of about 1.6 times, as in the sequence above, would take 1.5 billion past the int32_t
  // maximum of 2147483647, yet the result must still hold the request.
  EXPECT_GE(grownArrayCapacity(1'500'000'000, 1'500'000'001), 1'500'000'001);
}

// Inline counts follow from the 64 inline bytes; one more item moves the contents to an outside block.
template <typename A, typename T>
void checkInlineToOutside(int32_t inlineCount) {
  A a;
  EXPECT_EQ(a.items(), nullptr);
  EXPECT_EQ(a.capacity(), 0);
  a.setCapacity(inlineCount);
  ASSERT_TRUE(a.isInline());
  // Each item gets a distinct byte pattern, i + 1, so the memcmp below shows every item reached
  // the right slot when the storage moved.
  for (int32_t i = 0; i < inlineCount; ++i) std::memset(&a[i], i + 1, sizeof(T));
  // One item past the inline count forces an outside block of exactly the requested capacity, not
  // a rule-grown one.
  a.setCapacity(inlineCount + 1);
  ASSERT_TRUE(a.isOutside());
  EXPECT_EQ(a.capacity(), inlineCount + 1);
  for (int32_t i = 0; i < inlineCount; ++i) {
    T expected;
    std::memset(&expected, i + 1, sizeof(T));
    EXPECT_EQ(std::memcmp(&a[i], &expected, sizeof(T)), 0) << "item " << i;
  }
  // Shrinking an outside block keeps it outside and keeps the surviving items.
  a.setCapacity(1);
  EXPECT_TRUE(a.isOutside());
  EXPECT_EQ(a.capacity(), 1);
  T first;
  std::memset(&first, 1, sizeof(T));
  EXPECT_EQ(std::memcmp(&a[0], &first, sizeof(T)), 0);
}

// Records of 16 and 32 bytes, for checking the inline counts of the CArray16 and CArray32 widths.
struct Rec16 {
  char b[16];
};
struct Rec32 {
  char b[32];
};

TEST(CArrayStorage, InlineCapacityPerItemSizeThenOutside) {
  // 64 bytes per item size: 8-byte pointers give 8, int32_t gives 16, bytes 64, Rec16 gives 4 and
  // Rec32 gives 2.
  EXPECT_EQ(CPtrArray<>::kInlineCount, 8);
  EXPECT_EQ(CIntArray::kInlineCount, 16);
  EXPECT_EQ(CByteArray::kInlineCount, 64);
  EXPECT_EQ(CArray16<Rec16>::kInlineCount, 4);
  EXPECT_EQ(CArray32<Rec32>::kInlineCount, 2);
  checkInlineToOutside<CPtrArray<int>, int*>(8);
  checkInlineToOutside<CIntArray, int32_t>(16);
  checkInlineToOutside<CByteArray, uint8_t>(64);
  checkInlineToOutside<CArray16<Rec16>, Rec16>(4);
  checkInlineToOutside<CArray32<Rec32>, Rec32>(2);
}

TEST(CArrayStorage, FirstSizingBeyondInlineTakesBlockDirectly) {
  CPtrArray<> a;
  a.setCapacity(600);  // past the largest pooled block
  EXPECT_TRUE(a.isOutside());
  EXPECT_EQ(a.capacity(), 600);
  // Writing the last slot shows the whole 600-pointer block, 4800 bytes, is usable.
  a[599] = &a;
  CPtrArray<> b;
  b.setCapacity(510);  // exactly the largest pooled block
  EXPECT_TRUE(b.isOutside());
  // 510 pointers of 8 bytes are 4080 bytes, the size whose pool class the header byte is checked
  // against below.
  b[509] = &b;
  EXPECT_EQ(b[509], &b);
#if !QEL_POOL_BYPASS
  // The byte before a pool block names its size class; large blocks carry their own mark.
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(a.items())[-1], kPoolLargeMark);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(b.items())[-1], poolClassOf(4080));
#endif
}

TEST(CArrayStorage, AddNewGrowsByTheRuleAndLeavesInlineAtTheEighthPointer) {
  CPtrArray<int> a;
  int32_t count = 0;
  int values[40];
  std::vector<int32_t> capacities;
  for (int i = 0; i < 40; ++i) {
    // addNew raises the caller's count and returns a reference to the new slot, which is then
    // assigned.
    a.addNew(count) = &values[i];
    capacities.push_back(a.capacity());
    // The first seven adds reach capacities 1, 2, 4 and 7, within the 8 inline pointers.
    if (i < 7) {
      EXPECT_TRUE(a.isInline()) << i;
    }
  }
  EXPECT_TRUE(a.isOutside());
  EXPECT_EQ(count, 40);
  EXPECT_EQ(capacities[0], 1);
  EXPECT_EQ(capacities[6], 7);
  EXPECT_EQ(capacities[7], 12);  // 8 pointers would fit inline, but 12 do not
  // Count 40 steps 12 to 20, 33 and then 54, the first rule value of at least 40.
  EXPECT_EQ(capacities[39], 54);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(a[i], &values[i]);
}

TEST(CArrayStorage, MoveTakesBlockOrCopiesInlineItems) {
  CIntArray small;
  int32_t n = 0;
  // Five adds take capacity through 1, 2, 4 and 7; seven ints are 28 bytes, so they stay inline.
  for (int i = 0; i < 5; ++i) small.add(n, i * 3);
  // Inline items sit inside the object, so the move copies them; the source is still left with no
  // storage.
  CIntArray movedSmall(static_cast<CIntArray&&>(small));
  EXPECT_TRUE(movedSmall.isInline());
  EXPECT_EQ(movedSmall.capacity(), 7);
  EXPECT_EQ(movedSmall[4], 12);
  EXPECT_EQ(small.items(), nullptr);
  EXPECT_EQ(small.capacity(), 0);

  CIntArray big;
  big.setCapacity(100);
  big[99] = 7;
  int32_t* block = big.items();
  CIntArray movedBig;
  // For an outside block, move assignment hands over the same pointer.
  movedBig = static_cast<CIntArray&&>(big);
  EXPECT_EQ(movedBig.items(), block);
  EXPECT_EQ(movedBig[99], 7);
  EXPECT_EQ(big.items(), nullptr);
}

TEST(CDoubleArray, AddKeepsValuesAcrossGrowth) {
  CDoubleArray a;
  for (int i = 0; i < 100; ++i) a.add(i * 0.5);
  ASSERT_EQ(a.count(), 100);
  // 100 items pass 88 in the growth sequence, so the rule stops at 144.
  EXPECT_EQ(a.storage().capacity(), 144);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(a[i], i * 0.5);
}

TEST(CStringArray, CapacitiesWhileAddingAndTheEighthItemMovesOut) {
  CStringArray a;
  // Capacity changes only when the count passes it: the fourth item fits in 4, the eighth goes to
  // 12, the thirteenth to 20.
  const int32_t expected[] = {1, 2, 4, 4, 7, 7, 7, 12, 12, 12, 12, 12, 20};
  for (int i = 0; i < 13; ++i) {
    a.add(CString(i));
    EXPECT_EQ(a.capacity(), expected[i]) << "after item " << i + 1;
    // At the eighth item the pointer array's capacity becomes 12, and 12 pointers exceed the
    // inline bytes.
    EXPECT_EQ(a.storage().isInline(), i < 7) << "after item " << i + 1;
  }
  for (int i = 0; i < 13; ++i) EXPECT_EQ(a[i].toInt(-1), i);
}

TEST(CStringArray, AddFormsAndAddNew) {
  CStringArray a;
  CString& first = a.add("one");
  a.add(CString("two"));
  // addNew appends an empty narrow string and returns it for filling in place.
  CString& fresh = a.addNew();
  EXPECT_TRUE(fresh.isEmpty());
  EXPECT_FALSE(fresh.isWide);
  fresh.append(CString("three"));
  // Items are separate blocks: growing the pointer array leaves earlier references valid.
  for (int i = 0; i < 20; ++i) a.addNew();
  EXPECT_TRUE(first == "one");
  EXPECT_EQ(narrowItems(a)[2], "three");
}

TEST(CStringArray, SetCountShrinksAndGrows) {
  CStringArray a;
  a.add("a");
  a.add("b");
  a.add("c");
  // Shrinking drops items from the end; growing again appends empty strings, not the dropped ones.
  a.setCount(1);
  EXPECT_EQ(narrowItems(a), (std::vector<std::string>{"a"}));
  a.setCount(3);
  EXPECT_EQ(narrowItems(a), (std::vector<std::string>{"a", "", ""}));
  a.setCount(10);
  EXPECT_EQ(a.count(), 10);
  EXPECT_EQ(a.capacity(), 12);
}

TEST(CStringArray, RemoveAtMovesLaterItemsDown) {
  struct Case {
    // Each case removes the first, middle or last of "a", "b", "c"; later items shift down and
    // keep their order.
    int32_t index;
    std::vector<std::string> expected;
  } cases[] = {{0, {"b", "c"}}, {1, {"a", "c"}}, {2, {"a", "b"}}};
  for (const Case& c : cases) {
    CStringArray a;
    a.add("a");
    a.add("b");
    a.add("c");
    a.removeAt(c.index);
    EXPECT_EQ(narrowItems(a), c.expected) << c.index;
  }
}

TEST(CStringArray, ClearKeepsCapacity) {
  CStringArray a;
  for (int i = 0; i < 9; ++i) a.add("x");
  a.clear();
  EXPECT_EQ(a.count(), 0);
  // Nine items had grown capacity to 12; clear resets the count but keeps that storage.
  EXPECT_EQ(a.capacity(), 12);
  a.add("y");
  EXPECT_EQ(narrowItems(a), (std::vector<std::string>{"y"}));
}

TEST(CStringArray, CopyTakesExactCountAssignGrowsByRule) {
  CStringArray src;
  for (int i = 0; i < 10; ++i) src.add(CString(i));
  src.add(fromUtf8("\xE2\x82\xAC"));

  CStringArray copy(src);
  // The copy constructor sizes to the source count, 11, not the rule value 12.
  EXPECT_EQ(copy.capacity(), 11);
  EXPECT_EQ(copy.count(), 11);
  EXPECT_TRUE(copy[10].isWide);
  EXPECT_EQ(unitsOf(copy[10]), U"\u20AC");

  CStringArray few;
  few.add("p");
  few.add("q");
  CStringArray fewCopy(few);
  EXPECT_EQ(fewCopy.capacity(), 2);
  EXPECT_TRUE(fewCopy.storage().isInline());

  CStringArray assigned;
  assigned.add("old");
  assigned.assign(src);
  EXPECT_EQ(assigned.capacity(), 12);  // 1 grown by the rule until 11 fit
  EXPECT_EQ(assigned.count(), 11);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(assigned[i].toInt(-1), i);

  // The copies are independent of the source.
  src[0].assign("changed");
  EXPECT_TRUE(copy[0] == "0");
  EXPECT_TRUE(assigned[0] == "0");

  // Self-assignment leaves count and items as they were.
  assigned.assign(assigned);
  EXPECT_EQ(assigned.count(), 11);
  EXPECT_TRUE(assigned[3] == "3");
}

TEST(CStringArray, MoveLeavesSourceEmpty) {
  CStringArray a;
  for (int i = 0; i < 3; ++i) a.add(CString(i));
  CStringArray b(static_cast<CStringArray&&>(a));
  EXPECT_EQ(a.count(), 0);
  EXPECT_EQ(narrowItems(b), (std::vector<std::string>{"0", "1", "2"}));
}

struct SplitCase {
  const char* text;
  int separator;
  bool skipEmpty;
  std::vector<std::string> parts;
};

TEST(CStringSplit, NarrowCases) {
  // A trailing separator gives a trailing empty part and ";" gives two, but empty text gives none;
  // a separator above 255 never matches narrow text, while 0xE9 matches its byte.
  const SplitCase cases[] = {
      {"a;;b;", ';', false, {"a", "", "b", ""}},
      {"a;;b;", ';', true, {"a", "b"}},
      {"", ';', false, {}},
      {"", ';', true, {}},
      {";", ';', false, {"", ""}},
      {";", ';', true, {}},
      {";a", ';', false, {"", "a"}},
      {"abc", ';', false, {"abc"}},
      {"a b c", ' ', false, {"a", "b", "c"}},
      {"a;b", 0x20AC, false, {"a;b"}},  // a narrow text never holds a unit above 255
      {"x\xE9y", 0xE9, false, {"x", "y"}},
  };
  for (const SplitCase& c : cases) {
    CStringArray out;
    // The last argument true clears out before splitting.
    CString(c.text).split(out, c.separator, c.skipEmpty, true);
    EXPECT_EQ(narrowItems(out), c.parts) << "'" << c.text << "' skip " << c.skipEmpty;
    for (int32_t i = 0; i < out.count(); ++i) EXPECT_FALSE(out[i].isWide);
  }
}

TEST(CStringSplit, WideTextKeepsWidthEmptyPartsAreNarrow) {
  const CString text = fromUtf8("ab\xE2\x82\xAC\xE2\x82\xAC\xC3\xA9x\xE2\x82\xAC");  // ab€€éx€
  ASSERT_TRUE(text.isWide);
  CStringArray out;
  text.split(out, 0x20AC, false, true);
  ASSERT_EQ(out.count(), 4);
  EXPECT_EQ(unitsOf(out[0]), U"ab");
  EXPECT_TRUE(out[0].isWide);
  // Empty parts come out narrow even from wide text; non-empty parts stay wide.
  EXPECT_TRUE(out[1].isEmpty());
  EXPECT_FALSE(out[1].isWide);
  EXPECT_EQ(unitsOf(out[2]), U"\u00E9x");
  EXPECT_TRUE(out[2].isWide);
  EXPECT_TRUE(out[3].isEmpty());
  EXPECT_FALSE(out[3].isWide);
}

TEST(CStringSplit, ClearFirstOrAppend) {
  CStringArray out;
  out.add("keep");
  // With false the parts are appended after "keep"; with true the array is cleared first.
  CString("x,y").split(out, ',', false, false);
  EXPECT_EQ(narrowItems(out), (std::vector<std::string>{"keep", "x", "y"}));
  CString("z").split(out, ',', false, true);
  EXPECT_EQ(narrowItems(out), (std::vector<std::string>{"z"}));
}

TEST(CByteBuffer, SizesUseInlinePooledOrLargeStorage) {
  CByteBuffer b;
  EXPECT_EQ(b.size(), 0);
  EXPECT_EQ(b.data(), nullptr);
  // Up to 64 bytes the buffer is inline, from 65 outside; dropping back to 3 returns to inline
  // storage.
  struct Case {
    int32_t size;
    bool inlineStorage;
  } cases[] = {{0, true}, {64, true}, {65, false}, {4080, false}, {4081, false}, {100000, false}, {3, true}};
  for (const Case& c : cases) {
    b.setSize(c.size);
    EXPECT_EQ(b.size(), c.size);
    EXPECT_EQ(b.isInline(), c.inlineStorage) << c.size;
    if (c.size > 0) {
      std::memset(b.data(), 0xA5, static_cast<size_t>(c.size));
      EXPECT_EQ(b.data()[c.size - 1], 0xA5);
    }
  }
  // A negative size is treated as zero.
  b.setSize(-4);
  EXPECT_EQ(b.size(), 0);
  EXPECT_EQ(gEmptyByteBuffer.size(), 0);
}

TEST(CByteBuffer, CopyIsDeepMoveTakesOver) {
  // 10 bytes fit inline and 1000 do not, so both storage paths run.
  for (int32_t size : {10, 1000}) {
    CByteBuffer a;
    a.setSize(size);
    for (int32_t i = 0; i < size; ++i) a.data()[i] = static_cast<uint8_t>(i * 7);
    CByteBuffer copy(a);
    ASSERT_EQ(copy.size(), size);
    EXPECT_NE(copy.data(), a.data());
    EXPECT_EQ(std::memcmp(copy.data(), a.data(), static_cast<size_t>(size)), 0);

    const uint8_t* block = a.data();
    CByteBuffer moved(static_cast<CByteBuffer&&>(a));
    EXPECT_EQ(a.size(), 0);
    EXPECT_EQ(a.data(), nullptr);
    EXPECT_EQ(moved.size(), size);
    // Only an outside block can be handed over; inline bytes are copied, so the data pointer
    // changes.
    EXPECT_EQ(moved.data() == block, size > 64);
    EXPECT_EQ(std::memcmp(moved.data(), copy.data(), static_cast<size_t>(size)), 0);

    CByteBuffer assigned;
    // Starting larger shows copy assignment sets the size down to the source's.
    assigned.setSize(5000);
    assigned = copy;
    EXPECT_EQ(assigned.size(), size);
    EXPECT_EQ(std::memcmp(assigned.data(), copy.data(), static_cast<size_t>(size)), 0);
    assigned = static_cast<CByteBuffer&&>(moved);
    EXPECT_EQ(moved.size(), 0);
    EXPECT_EQ(std::memcmp(assigned.data(), copy.data(), static_cast<size_t>(size)), 0);
  }
}
