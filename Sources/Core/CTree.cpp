// Red-black insert fix-up, removal and the in-order walk (see CTree.h).
#include "Core/CTree.h"

namespace qel {
namespace {

bool isRed(const CTreeNodeBase* n) { return n != nullptr && n->red != 0; }

// Puts `to` where `from` hangs under from's parent (or at the root); `to` may be null.
void replaceChild(CTreeBase& tree, CTreeNodeBase* from, CTreeNodeBase* to) {
  CTreeNodeBase* parent = from->parent;
  if (parent == nullptr) {
    tree.root = to;
  } else if (parent->left == from) {
    parent->left = to;
  } else {
    parent->right = to;
  }
  if (to != nullptr) to->parent = parent;
}

// The right child moves up into x's place and x takes over that child's left subtree.
void rotateLeft(CTreeBase& tree, CTreeNodeBase* x) {
  CTreeNodeBase* y = x->right;
  x->right = y->left;
  if (y->left != nullptr) y->left->parent = x;
  replaceChild(tree, x, y);
  y->left = x;
  x->parent = y;
}

void rotateRight(CTreeBase& tree, CTreeNodeBase* x) {
  CTreeNodeBase* y = x->left;
  x->left = y->right;
  if (y->right != nullptr) y->right->parent = x;
  replaceChild(tree, x, y);
  y->right = x;
  x->parent = y;
}

// Exchanges the places (and colours) of z and y, where y is the leftmost node of z's right subtree. Nodes
// move rather than their keys and values, so node pointers held by callers stay valid.
void swapWithSuccessor(CTreeBase& tree, CTreeNodeBase* z, CTreeNodeBase* y) {
  CTreeNodeBase* zLeft = z->left;
  CTreeNodeBase* zRight = z->right;
  CTreeNodeBase* yParent = y->parent;
  CTreeNodeBase* yRight = y->right;  // y has no left child

  replaceChild(tree, z, y);
  y->left = zLeft;
  zLeft->parent = y;
  if (zRight == y) {
    y->right = z;
    z->parent = y;
  } else {
    y->right = zRight;
    zRight->parent = y;
    yParent->left = z;
    z->parent = yParent;
  }
  z->left = nullptr;
  z->right = yRight;
  if (yRight != nullptr) yRight->parent = z;

  const int32_t red = z->red;
  z->red = y->red;
  y->red = red;
}

// Repairs a path through x that is one black node short, x still linked in its place.
void fixDoubleBlack(CTreeBase& tree, CTreeNodeBase* x) {
  for (CTreeNodeBase* p = x->parent; p != nullptr; p = x->parent) {
    const bool xLeft = p->left == x;
    CTreeNodeBase* s = xLeft ? p->right : p->left;
    if (isRed(s)) {
      p->red = 1;
      s->red = 0;
      xLeft ? rotateLeft(tree, p) : rotateRight(tree, p);
      s = xLeft ? p->right : p->left;
    }
    CTreeNodeBase* nearChild = xLeft ? s->left : s->right;
    CTreeNodeBase* farChild = xLeft ? s->right : s->left;
    if (!isRed(nearChild) && !isRed(farChild)) {
      s->red = 1;
      if (p->red != 0) {
        p->red = 0;
        return;
      }
      x = p;
      continue;
    }
    if (!isRed(farChild)) {
      s->red = 1;
      nearChild->red = 0;
      xLeft ? rotateRight(tree, s) : rotateLeft(tree, s);
      s = xLeft ? p->right : p->left;
      farChild = xLeft ? s->right : s->left;
    }
    s->red = p->red;
    p->red = 0;
    farChild->red = 0;
    xLeft ? rotateLeft(tree, p) : rotateRight(tree, p);
    return;
  }
}

}  // namespace

void rebalanceTreeAfterInsert(CTreeBase& tree, CTreeNodeBase* node, CTreeNodeBase* parent) {
  CTreeNodeBase* x = node;
  CTreeNodeBase* p = parent;
  while (isRed(p)) {
    CTreeNodeBase* g = p->parent;  // exists: a red node is never the root
    CTreeNodeBase* u = g->left == p ? g->right : g->left;
    if (isRed(u)) {
      p->red = 0;
      u->red = 0;
      if (g->parent == nullptr) return;  // the root stays black
      g->red = 1;
      x = g;
      p = g->parent;
      continue;
    }
    if (x == p->right && p == g->left) {
      rotateLeft(tree, p);
      x = p;
    } else if (x == p->left && p == g->right) {
      rotateRight(tree, p);
      x = p;
    }
    p = x->parent;
    g = p->parent;
    p->red = 0;
    g->red = 1;
    if (x == p->left && p == g->left) {
      rotateRight(tree, g);
    } else {
      rotateLeft(tree, g);
    }
    return;
  }
}

void removeTreeNode(CTreeBase& tree, CTreeNodeBase* z) {
  if (z->left != nullptr && z->right != nullptr) {
    CTreeNodeBase* y = z->right;
    while (y->left != nullptr) y = y->left;
    swapWithSuccessor(tree, z, y);
  }
  CTreeNodeBase* c = z->right != nullptr ? z->right : z->left;
  if (z->red == 0) {
    // Removing a black node leaves its paths one black short; repair them while z still marks the place.
    // The repair runs whatever c's colour: a red c then stays red under a parent the repair left black.
    z->red = c != nullptr ? c->red : 0;
    fixDoubleBlack(tree, z);
  }
  replaceChild(tree, z, c);
  if (c != nullptr && c->parent == nullptr) c->red = 0;
  z->left = z->right = z->parent = nullptr;
}

CTreeNodeBase* treeFirst(CTreeNodeBase* root) {
  if (root == nullptr) return nullptr;
  while (root->left != nullptr) root = root->left;
  return root;
}

CTreeNodeBase* treeNext(CTreeNodeBase* node) {
  if (node->right != nullptr) return treeFirst(node->right);
  CTreeNodeBase* p = node->parent;
  while (p != nullptr && p->right == node) {
    node = p;
    p = p->parent;
  }
  return p;
}

}  // namespace qel
