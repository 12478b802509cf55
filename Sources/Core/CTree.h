// The red-black tree beneath every ordered map and set of the framework, independent of key and value.
//
// A tree record is only {root, count}; its nodes are pooled blocks that start with CTreeNodeBase (links and
// colour) followed by the key and the value (CTreeNode<K, V> in CTreeMap.h). The routines here restore the
// red-black rules after an insert and unlink a node; finding, allocating and releasing are done by the typed
// maps. Nodes never move in memory while linked, so callers may keep node pointers until they remove the
// node. Every operation is logarithmic in the number of nodes.
//
// No locks: a tree belongs to one thread or is guarded by its owner's lock.
#pragma once
#include <cstdint>

namespace qel {

struct CTreeNodeBase {
  CTreeNodeBase* left = nullptr;
  CTreeNodeBase* right = nullptr;
  CTreeNodeBase* parent = nullptr;  // null for the root
  int32_t red = 0;                  // 1 red, 0 black
};

struct CTreeBase {
  CTreeNodeBase* root = nullptr;
  int32_t count = 0;
};

// Restores the red-black rules after `node` was linked, red, as a child of `parent`.
void rebalanceTreeAfterInsert(CTreeBase& tree, CTreeNodeBase* node, CTreeNodeBase* parent);

// Unlinks `node` from the tree and rebalances. The node itself is untouched otherwise: the caller releases
// it and lowers `count`.
void removeTreeNode(CTreeBase& tree, CTreeNodeBase* node);

// In-order walk: the leftmost node of a subtree (null for an empty one), and the node after `node` (null
// after the last).
CTreeNodeBase* treeFirst(CTreeNodeBase* root);
CTreeNodeBase* treeNext(CTreeNodeBase* node);

}  // namespace qel
