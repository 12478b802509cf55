// Ordered maps and sets on the red-black tree of CTree.h: CTreeMap<K, V> and its integer- and address-keyed
// kinds (CIntMap, CSet, CAddrMap, CAddrSet). String-keyed kinds are in CNameMap.h.
//
// Each node is one pooled block holding the links, the key and the value, so an insert costs one allocation
// (plus whatever the key's and value's own storage takes) and lookups never allocate. getOrAdd returns the
// node of a key, inserting a node with a value-initialised value when the key is absent; callers read or fill
// the value in place. Node pointers stay valid until the node is removed. A map owns its nodes and their keys
// and values: removing a node or releasing the map runs the key's and value's destructors and frees the node.
// Owned object pointers are the exception: release those maps with freeOwnedTreeNodes.
//
// No locks: a map belongs to one thread or to its owner's lock. Nodes may be freed on any thread.
#pragma once
#include <cstdint>
#include <new>
#include <utility>

#include "Core/CPoolAllocator.h"
#include "Core/CTree.h"

namespace qel {

// Key order: compare(stored, sought) is negative, zero or positive as the stored key is smaller, equal or
// larger. Integers compare as signed values, addresses as unsigned values.
template <typename K>
struct CTreeKeyOrder;

template <>
struct CTreeKeyOrder<int32_t> {
  static int compare(int32_t stored, int32_t sought) { return stored < sought ? -1 : stored > sought ? 1 : 0; }
};

template <typename T>
struct CTreeKeyOrder<T*> {
  static int compare(const T* stored, const T* sought) {
    const auto a = reinterpret_cast<uintptr_t>(stored);
    const auto b = reinterpret_cast<uintptr_t>(sought);
    return a < b ? -1 : a > b ? 1 : 0;
  }
};

// The value of a set's nodes.
struct CNoValue {};

template <typename K, typename V>
struct CTreeNode : CTreeNodeBase {
  template <typename Q>
  explicit CTreeNode(const Q& k) : key(k), value() {}
  CTreeNode(const CTreeNode& other) : CTreeNodeBase(), key(other.key), value(other.value) {}

  // The node after this one in key order, or null.
  CTreeNode* next() { return static_cast<CTreeNode*>(treeNext(this)); }
  const CTreeNode* next() const { return static_cast<const CTreeNode*>(treeNext(const_cast<CTreeNode*>(this))); }
  CTreeNode* leftNode() const { return static_cast<CTreeNode*>(left); }
  CTreeNode* rightNode() const { return static_cast<CTreeNode*>(right); }

  K key;
  [[no_unique_address]] V value;
};

template <typename K, typename V, typename Order = CTreeKeyOrder<K>>
class CTreeMap {
 public:
  using Node = CTreeNode<K, V>;

  class Iterator {
   public:
    explicit Iterator(Node* n) : node_(n) {}
    Node& operator*() const { return *node_; }
    Node* operator->() const { return node_; }
    Iterator& operator++() {
      node_ = node_->next();
      return *this;
    }
    bool operator==(const Iterator& o) const { return node_ == o.node_; }
    bool operator!=(const Iterator& o) const { return node_ != o.node_; }

   private:
    Node* node_;
  };

  CTreeMap() = default;
  ~CTreeMap() { clear(); }
  CTreeMap(const CTreeMap& other) { copyFrom(other); }
  CTreeMap& operator=(const CTreeMap& other) {
    if (&other != this) {
      clear();
      copyFrom(other);
    }
    return *this;
  }
  CTreeMap(CTreeMap&& other) noexcept : tree_(other.tree_) { other.tree_ = CTreeBase(); }
  CTreeMap& operator=(CTreeMap&& other) noexcept {
    if (&other != this) {
      clear();
      tree_ = other.tree_;
      other.tree_ = CTreeBase();
    }
    return *this;
  }

  int32_t count() const { return tree_.count; }
  bool isEmpty() const { return tree_.root == nullptr; }
  Node* root() const { return static_cast<Node*>(tree_.root); }
  CTreeBase& tree() { return tree_; }

  // The node of the key, or null.
  template <typename Q>
  Node* find(const Q& key) const {
    CTreeNodeBase* n = tree_.root;
    while (n != nullptr) {
      const int c = Order::compare(static_cast<Node*>(n)->key, key);
      if (c == 0) return static_cast<Node*>(n);
      n = c > 0 ? n->left : n->right;
    }
    return nullptr;
  }

  // The node of the key; absent keys get a new node (key converted to K, value value-initialised).
  template <typename Q>
  Node* getOrAdd(const Q& key) {
    CTreeNodeBase* parent = nullptr;
    int c = 0;
    for (CTreeNodeBase* n = tree_.root; n != nullptr; n = c > 0 ? n->left : n->right) {
      c = Order::compare(static_cast<Node*>(n)->key, key);
      if (c == 0) return static_cast<Node*>(n);
      parent = n;
    }
    Node* node = new (poolAllocate(sizeof(Node))) Node(key);
    ++tree_.count;
    if (parent == nullptr) {
      tree_.root = node;  // black, alone
      return node;
    }
    node->red = 1;
    node->parent = parent;
    (c > 0 ? parent->left : parent->right) = node;
    rebalanceTreeAfterInsert(tree_, node, parent);
    return node;
  }

  // Unlinks the node, releases it with its key and value, and lowers the count.
  void remove(Node* node) {
    removeTreeNode(tree_, node);
    --tree_.count;
    releaseNode(node);
  }

  // Releases every node; the map is empty afterwards.
  void clear() {
    freeNodes(root());
    tree_ = CTreeBase();
  }

  Node* first() const { return static_cast<Node*>(treeFirst(tree_.root)); }
  Iterator begin() const { return Iterator(first()); }
  Iterator end() const { return Iterator(nullptr); }

  // Post-order release of a subtree; the caller fixes root and count.
  static void freeNodes(Node* n) {
    if (n == nullptr) return;
    freeNodes(n->leftNode());
    freeNodes(n->rightNode());
    releaseNode(n);
  }

  // Deep copy of a subtree with the same shape and colours, hung under `parent`; the caller sets root and
  // count of the map that receives it.
  static Node* copySubtree(const Node* n, Node* parent) {
    if (n == nullptr) return nullptr;
    Node* copy = new (poolAllocate(sizeof(Node))) Node(*n);
    copy->parent = parent;
    copy->red = n->red;
    copy->left = copySubtree(n->leftNode(), copy);
    copy->right = copySubtree(n->rightNode(), copy);
    return copy;
  }

 private:
  static void releaseNode(Node* n) {
    n->~Node();
    poolFree(n);
  }

  void copyFrom(const CTreeMap& other) {
    tree_.root = copySubtree(other.root(), nullptr);
    tree_.count = other.tree_.count;
  }

  CTreeBase tree_;
};

// A map without values: a set of keys. add inserts the key when absent and returns its node.
template <typename K, typename Order = CTreeKeyOrder<K>>
class CTreeSet : public CTreeMap<K, CNoValue, Order> {
 public:
  typename CTreeMap<K, CNoValue, Order>::Node* add(const K& key) { return this->getOrAdd(key); }
  bool contains(const K& key) const { return this->find(key) != nullptr; }
};

// Integer-keyed kinds. A nested map is a value like any other: CIntMap<CIntMap<double>>.
template <typename V>
using CIntMap = CTreeMap<int32_t, V>;
using CSet = CTreeSet<int32_t>;

// The {index, flag} entry of an integer map; a new entry has no index.
struct CIntMapEntry {
  int32_t index = -1;
  bool flag = false;
};

// Address-keyed kinds (listener sets, follower maps, owned objects by address).
template <typename T, typename V>
using CAddrMap = CTreeMap<T*, V>;
template <typename T>
using CAddrSet = CTreeSet<T*>;

// Releases every node of a map with plain values (the same as clear, under the name its callers use).
template <typename K, typename V, typename Order>
void freeTreeNodes(CTreeMap<K, V, Order>& map) {
  map.clear();
}

// Releases a map whose values are owned objects: each object is destroyed through its (virtual) deleting
// destructor, then the nodes are freed.
template <typename K, typename T, typename Order>
void freeOwnedTreeNodes(CTreeMap<K, T*, Order>& map) {
  for (auto& node : map) {
    delete node.value;
    node.value = nullptr;
  }
  map.clear();
}

}  // namespace qel
