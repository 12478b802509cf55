#include "Core/CNameMap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "Core/CTreeMap.h"
#include "TextTestSupport.h"

using namespace qel;

namespace {

// Checks every red-black and link rule of the subtree under n and returns its black height (empty slots
// count as one black). Keys must increase in the in-order walk, which `keys` collects.
template <typename Node, typename Less>
int checkSubtree(const Node* n, const CTreeNodeBase* parent, std::vector<const Node*>& inOrder, Less less,
                 int& nodes) {
  if (n == nullptr) return 1;
  EXPECT_EQ(n->parent, parent) << "parent link";
  EXPECT_TRUE(n->red == 0 || n->red == 1);
  if (n->red != 0) {
    EXPECT_FALSE(n->left != nullptr && n->left->red != 0) << "red node with red left child";
    EXPECT_FALSE(n->right != nullptr && n->right->red != 0) << "red node with red right child";
  }
  const int leftHeight = checkSubtree(n->leftNode(), n, inOrder, less, nodes);
  if (!inOrder.empty()) {
    EXPECT_TRUE(less(inOrder.back()->key, n->key)) << "keys out of order";
  }
  inOrder.push_back(n);
  ++nodes;
  const int rightHeight = checkSubtree(n->rightNode(), n, inOrder, less, nodes);
  EXPECT_EQ(leftHeight, rightHeight) << "black heights differ";
  return leftHeight + (n->red != 0 ? 0 : 1);
}

template <typename Map, typename Less>
std::vector<const typename Map::Node*> checkTree(const Map& map, Less less) {
  std::vector<const typename Map::Node*> inOrder;
  int nodes = 0;
  if (map.root() != nullptr) {
    EXPECT_EQ(map.root()->red, 0) << "red root";
    EXPECT_EQ(map.root()->parent, nullptr);
  }
  checkSubtree(map.root(), nullptr, inOrder, less, nodes);
  EXPECT_EQ(nodes, map.count());
  // The walk by next links visits the same nodes.
  size_t i = 0;
  for (const auto& node : map) {
    EXPECT_LT(i, inOrder.size());
    if (i < inOrder.size()) {
      EXPECT_EQ(&node, inOrder[i]);
    }
    ++i;
  }
  EXPECT_EQ(i, inOrder.size());
  return inOrder;
}

auto intLess = [](int32_t a, int32_t b) { return a < b; };

using qel::testing::fromUtf8;
using qel::testing::unitsOf;

}  // namespace

TEST(CSet, AscendingInsertsRotateAtTheRoot) {
  CSet set;
  for (int k : {1, 2, 3}) set.add(k);
  ASSERT_EQ(set.count(), 3);
  const auto* root = set.root();
  EXPECT_EQ(root->key, 2);
  EXPECT_EQ(root->red, 0);
  ASSERT_NE(root->leftNode(), nullptr);
  ASSERT_NE(root->rightNode(), nullptr);
  EXPECT_EQ(root->leftNode()->key, 1);
  EXPECT_EQ(root->leftNode()->red, 1);
  EXPECT_EQ(root->rightNode()->key, 3);
  EXPECT_EQ(root->rightNode()->red, 1);
  checkTree(set, intLess);
}

TEST(CSet, FirstInsertIsABlackRoot) {
  CSet set;
  auto* node = set.add(5);
  EXPECT_EQ(set.root(), node);
  EXPECT_EQ(node->red, 0);
  EXPECT_EQ(set.count(), 1);
  EXPECT_TRUE(set.contains(5));
  EXPECT_FALSE(set.contains(4));
}

TEST(CIntMap, ExistingKeyReturnsTheSameNode) {
  CIntMap<int> map;
  auto* a = map.getOrAdd(10);
  a->value = 99;
  map.getOrAdd(3);
  map.getOrAdd(20);
  EXPECT_EQ(map.getOrAdd(10), a);
  EXPECT_EQ(map.count(), 3);
  EXPECT_EQ(a->value, 99);
  EXPECT_EQ(map.find(10), a);
  EXPECT_EQ(map.find(11), nullptr);
}

TEST(CIntMap, RemovingTheRootOfThreeNodes) {
  CSet set;
  for (int k : {1, 2, 3}) set.add(k);
  set.remove(set.root());
  const auto nodes = checkTree(set, intLess);
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_EQ(nodes[0]->key, 1);
  EXPECT_EQ(nodes[1]->key, 3);
}

TEST(CIntMap, SignedOrderAndNegativeKeys) {
  CIntMap<int> map;
  for (int k : {5, -1, INT32_MIN, 0, INT32_MAX, -7}) map.getOrAdd(k)->value = k;
  std::vector<int32_t> keys;
  for (const auto& n : map) keys.push_back(n.key);
  EXPECT_EQ(keys, (std::vector<int32_t>{INT32_MIN, -7, -1, 0, 5, INT32_MAX}));
}

// Random inserts and removals, compared with std::map after every step and checked for every tree rule.
TEST(CIntMap, RandomInsertsAndRemovalsMatchStdMap) {
  for (uint32_t seed : {1u, 2u, 3u, 42u, 1234u}) {
    std::mt19937 rng(seed);
    const int range = seed % 2 == 0 ? 64 : 4000;  // small ranges hit existing keys often
    CIntMap<int> map;
    std::map<int32_t, int> oracle;
    for (int step = 0; step < 3000; ++step) {
      const int32_t key = static_cast<int32_t>(rng() % range) - range / 2;
      if (rng() % 3 != 0) {
        auto* node = map.getOrAdd(key);
        auto [it, inserted] = oracle.emplace(key, step);
        if (inserted) {
          EXPECT_EQ(node->value, 0) << "a new node's value starts zeroed";
          node->value = step;
        }
        EXPECT_EQ(node->value, it->second);
      } else {
        auto* node = map.find(key);
        EXPECT_EQ(node != nullptr, oracle.count(key) == 1);
        if (node != nullptr) {
          map.remove(node);
          oracle.erase(key);
        }
      }
      if (step % 50 == 0 || step > 2900) {
        const auto nodes = checkTree(map, intLess);
        ASSERT_EQ(nodes.size(), oracle.size()) << "seed " << seed << " step " << step;
        size_t i = 0;
        for (const auto& [k, v] : oracle) {
          EXPECT_EQ(nodes[i]->key, k);
          EXPECT_EQ(nodes[i]->value, v);
          ++i;
        }
        if (::testing::Test::HasFailure()) return;
      }
    }
  }
}

TEST(CIntMap, RemovingEveryNodeInAnyOrderEmptiesTheTree) {
  for (uint32_t seed : {7u, 8u, 9u}) {
    std::mt19937 rng(seed);
    std::vector<int32_t> keys(500);
    for (int i = 0; i < 500; ++i) keys[i] = i * 3;
    std::shuffle(keys.begin(), keys.end(), rng);
    CSet set;
    for (int32_t k : keys) set.add(k);
    std::shuffle(keys.begin(), keys.end(), rng);
    for (size_t i = 0; i < keys.size(); ++i) {
      auto* node = set.find(keys[i]);
      ASSERT_NE(node, nullptr);
      set.remove(node);
      if (i % 37 == 0) checkTree(set, intLess);
    }
    EXPECT_EQ(set.root(), nullptr);
    EXPECT_EQ(set.count(), 0);
  }
}

TEST(CIntMap, NodesStayPutWhileOthersAreRemoved) {
  CIntMap<int> map;
  std::vector<CIntMap<int>::Node*> nodes;
  for (int k = 0; k < 100; ++k) {
    nodes.push_back(map.getOrAdd(k));
    nodes.back()->value = k * 10;
  }
  // Remove the nodes with two children first; the survivors keep their addresses and values.
  for (int k = 0; k < 100; k += 2) map.remove(nodes[k]);
  for (int k = 1; k < 100; k += 2) {
    EXPECT_EQ(map.find(k), nodes[k]);
    EXPECT_EQ(nodes[k]->value, k * 10);
  }
  checkTree(map, intLess);
}

TEST(CIntMap, NestedMapsAndEntryDefaults) {
  CIntMap<CIntMap<double>> outer;
  auto* inner = outer.getOrAdd(4);
  EXPECT_TRUE(inner->value.isEmpty());
  inner->value.getOrAdd(2)->value = 0.25;
  inner->value.getOrAdd(1)->value = 0.5;
  EXPECT_EQ(outer.find(4)->value.first()->value, 0.5);

  CIntMap<CIntMapEntry> entries;
  auto* e = entries.getOrAdd(3);
  EXPECT_EQ(e->value.index, -1);
  EXPECT_FALSE(e->value.flag);
}

TEST(CAddrMap, AddressesOrderAsUnsignedValues) {
  int block[8];
  CAddrMap<int, int> map;
  for (int i : {5, 0, 7, 2}) map.getOrAdd(&block[i])->value = i;
  std::vector<int> order;
  for (const auto& n : map) order.push_back(n.value);
  EXPECT_EQ(order, (std::vector<int>{0, 2, 5, 7}));
  CAddrSet<const char> set;
  set.add("x");
  EXPECT_EQ(set.count(), 1);
}

namespace {
struct Owned {
  explicit Owned(int* c) : counter(c) {}
  virtual ~Owned() { ++*counter; }
  int* counter;
};
}  // namespace

TEST(CAddrMap, OwnedValuesAreDestroyedWithTheMap) {
  int destroyed = 0;
  CIntMap<Owned*> map;
  for (int k = 0; k < 10; ++k) map.getOrAdd(k)->value = new Owned(&destroyed);
  freeOwnedTreeNodes(map);
  EXPECT_EQ(destroyed, 10);
  EXPECT_EQ(map.count(), 0);
  EXPECT_EQ(map.root(), nullptr);
  map.getOrAdd(1);
  freeTreeNodes(map);
  EXPECT_EQ(map.count(), 0);
  EXPECT_EQ(map.root(), nullptr);
}

TEST(CNameMap, KeysOrderByUnitValueAcrossWidths) {
  // Narrow keys hold bytes 0 to 255, wide keys 32-bit units; the order compares unit values whatever the
  // widths, and a shorter prefix comes first.
  const char* utf8Keys[] = {"b",  "a",        "ab",       "abc",         "\xC3\xA9",         "Z",
                            "\xE2\x82\xAC", "a\xE2\x82\xAC", "\xC3\xA9z", "\xE2\x82\xAC\xC3\xA9", "",
                            "abd"};
  CNameMap<int> map;
  std::map<std::u32string, int> oracle;
  int i = 0;
  for (const char* k : utf8Keys) {
    const CString key = fromUtf8(k);
    map.getOrAdd(key)->value = i;
    oracle.emplace(unitsOf(key), i);
    ++i;
  }
  ASSERT_EQ(map.count(), static_cast<int32_t>(oracle.size()));
  auto it = oracle.begin();
  for (const auto& node : map) {
    EXPECT_EQ(unitsOf(node.key), it->first);
    EXPECT_EQ(node.value, it->second);
    ++it;
  }
  checkTree(map, [](const CString& a, const CString& b) { return a.compare(b) < 0; });
}

TEST(CNameMap, NarrowAndWideFormsOfOneTextAreOneKey) {
  CNameMap<int> map;
  CString narrow("abc");
  CString wide("abc");
  wide.makeWide(wide.length);
  ASSERT_TRUE(wide.isWide);
  auto* node = map.getOrAdd(narrow);
  EXPECT_EQ(map.getOrAdd(wide), node);
  EXPECT_EQ(map.find("abc"), node);
  EXPECT_EQ(map.count(), 1);
}

TEST(CStringMap, CStringKeysAgainstNarrowAndWideStoredKeys) {
  CStringMap map;
  const CString wideKey = fromUtf8("k\xE2\x82\xAC");  // k€
  map.getOrAdd(wideKey)->value = "wide";
  map.getOrAdd(CString("ka"))->value = "narrow";
  map.getOrAdd(fromUtf8("\xC3\xA9"))->value = "e-acute";

  struct Case {
    const char* key;
    const char* value;  // null: absent
  } cases[] = {{"ka", "narrow"}, {"k", nullptr}, {"kab", nullptr}, {"\xE9", "e-acute"}, {"k\xAC", nullptr},
               {"", nullptr}};
  for (const Case& c : cases) {
    auto* node = map.find(c.key);
    if (c.value == nullptr) {
      EXPECT_EQ(node, nullptr) << c.key;
    } else {
      ASSERT_NE(node, nullptr) << c.key;
      EXPECT_TRUE(node->value == c.value);
    }
  }
  // A C-string key is stored narrow; the new value is empty.
  auto* added = map.getOrAdd("kz");
  EXPECT_FALSE(added->key.isWide);
  EXPECT_TRUE(added->value.isEmpty());
  EXPECT_EQ(map.count(), 4);
  // C-string lookups agree with CString lookups on every key, so the tree stays ordered.
  checkTree(map, [](const CString& a, const CString& b) { return a.compare(b) < 0; });
  std::vector<std::string> order;
  for (const auto& n : map) order.emplace_back(n.value.narrowText());
  EXPECT_EQ(order, (std::vector<std::string>{"narrow", "", "wide", "e-acute"}));
}

TEST(CStringMap, CStringComparisonAgreesWithStringComparison) {
  struct Case {
    const char* storedUtf8;
    const char* sought;  // raw bytes, each one character
  } cases[] = {
      {"abc", "abc"}, {"abc", "abd"}, {"abd", "abc"}, {"ab", "abc"}, {"abc", "ab"}, {"", ""}, {"", "a"},
      {"a", ""}, {"\xC3\xA9", "\xE9"}, {"\xC3\xA9", "e"}, {"\xE2\x82\xAC", "\xFF"}, {"a\xE2\x82\xAC", "a"},
      {"a\xE2\x82\xAC", "ab"}, {"z\xE2\x82\xAC", "a\xFF"}, {"\xE2\x82\xAC", ""},
  };
  auto sign = [](int v) { return (v > 0) - (v < 0); };
  for (const Case& c : cases) {
    const CString stored = fromUtf8(c.storedUtf8);
    EXPECT_EQ(sign(compareKeyWithCString(stored, c.sought)), sign(stored.compare(CString(c.sought))))
        << c.storedUtf8 << " vs " << c.sought << (stored.isWide ? " (wide)" : " (narrow)");
  }
}

TEST(CStringMap, CopyIsDeepAndIndependent) {
  CStringMap* original = new CStringMap;
  for (int i = 0; i < 40; ++i) {
    original->getOrAdd(CString(i * 7 % 40, 3))->value = CString("value that is too long to stay inline ", CString(i));
  }
  original->getOrAdd(fromUtf8("\xE2\x82\xAC"))->value = fromUtf8("wide \xE2\x82\xAC");
  CStringMap copy(*original);
  ASSERT_EQ(copy.count(), original->count());
  auto a = original->begin();
  for (const auto& node : copy) {
    EXPECT_EQ(node.key.compare(a->key), 0);
    EXPECT_EQ(node.value.compare(a->value), 0);
    EXPECT_NE(&node, &*a);
    EXPECT_EQ(node.red, a->red);
    ++a;
  }
  checkTree(copy, [](const CString& x, const CString& y) { return x.compare(y) < 0; });
  delete original;
  // The copy survives the original's release.
  EXPECT_TRUE(copy.find("007")->value == "value that is too long to stay inline 1");
  EXPECT_TRUE(copy.find(fromUtf8("\xE2\x82\xAC"))->value.isWide);

  CStringMap assigned;
  assigned.getOrAdd("old");
  assigned = copy;
  EXPECT_EQ(assigned.count(), copy.count());
  EXPECT_EQ(assigned.find("old"), nullptr);

  CStringMap moved(static_cast<CStringMap&&>(assigned));
  EXPECT_EQ(assigned.count(), 0);
  EXPECT_EQ(assigned.root(), nullptr);
  EXPECT_EQ(moved.count(), copy.count());
}

TEST(CIntStringMap, NewValuesAreEmptyStrings) {
  CIntStringMap map;
  auto* n = map.getOrAdd(7);
  EXPECT_TRUE(n->value.isEmpty());
  n->value.assign("seven");
  map.getOrAdd(-3)->value.assign("minus three");
  EXPECT_TRUE(map.first()->value == "minus three");
  map.remove(map.find(-3));
  EXPECT_TRUE(map.first()->value == "seven");
}
