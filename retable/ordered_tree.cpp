/*
 * Keeps record copies in a binary search tree whose nodes and data are separate malloc blocks.
 * Insertion, search and traversal first retry the blocks waiting on FreeList, ignoring a renewed
 * refusal, so a waiting node does not block them. Disposal is a post-order traversal with
 * DisposeNode as its visitor: children go first, which makes each parent a leaf by the time it is
 * visited. TreeInit has to come before the first insertion, as it sets the record size and compare
 * function.
 */
#include "retable/ordered_tree.h"

#include <cassert>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace retable {
namespace {

void PutOnFreeList(OrderedTree& tree, TreeNode* node) {
  node->Right = tree.FreeList;
  tree.FreeList = node;
}

// A node that has to wait is taken out of the tree as well, so that no link
// of the tree ever reaches into the FreeList.
TreeResult DisposeNode(OrderedTree& tree, TreeNode*& link) {
  // Held in a local because emptying `link` would otherwise lose the node.
  TreeNode* node = link;
  if (node->Left != nullptr || node->Right != nullptr) return TreeResult::TreeNotALeaf;
  if (node->Data != nullptr) {
    if (!tree.DisposeHook()) {
      link = nullptr;
      PutOnFreeList(tree, node);
      return TreeResult::TreeCannotDispose;
    }
    std::free(node->Data);
    // Cleared so that, if the hook refuses the node itself below, a later flush does not free the
    // data twice and asks about the node alone.
    node->Data = nullptr;
  }
  link = nullptr;
  if (!tree.DisposeHook()) {
    PutOnFreeList(tree, node);
    return TreeResult::TreeCannotDispose;
  }
  std::free(node);
  return TreeResult::TreeOk;
}

TreeResult FlushFreeList(OrderedTree& tree) {
  TreeResult result = TreeResult::TreeOk;
  // A refused node is put back at the head by DisposeNode, so the loop must stop at the first
  // refusal or it would retry the same node without end.
  while (tree.FreeList != nullptr && result == TreeResult::TreeOk) {
    TreeNode* link = tree.FreeList;
    tree.FreeList = link->Right;
    // Right served as the list chain; left set, it would make DisposeNode answer TreeNotALeaf.
    link->Right = nullptr;
    result = DisposeNode(tree, link);
  }
  return result;
}

// One pending node of a walk: the link that holds it, its links as they were
// on arrival, and how far the walk has got at it.
struct WalkFrame {
  TreeNode** link;
  TreeNode* left;
  TreeNode* right;
  enum Step : std::uint8_t { Arrive, AfterLeft, AfterRight } step;
};

}  // namespace

bool CanDispose() { return true; }

TreeResult TreeInit(OrderedTree& tree, std::uint16_t record_size, CompareFunction compare) {
  if (record_size == 0) return TreeResult::TreeBadRecordSize;
  tree.FreeList = nullptr;
  tree.Root = nullptr;
  tree.RecordSize = record_size;
  tree.Compare = compare;
  return TreeResult::TreeOk;
}

TreeResult TreeInsert(OrderedTree& tree, std::uint8_t* record) {
  FlushFreeList(tree);
  if (record == nullptr) return TreeResult::TreeBadRecord;
  assert(tree.Compare != nullptr && "TreeInit must succeed before TreeInsert");
  // Following the address of a link rather than a node lets the root and child cases share one
  // path: the loop ends at the null link where the new node belongs.
  TreeNode** link = &tree.Root;
  while (*link != nullptr) {
    switch (tree.Compare(record, (*link)->Data)) {
      case CompareResult::Less:
        link = &(*link)->Left;
        break;
      case CompareResult::Greater:
        link = &(*link)->Right;
        break;
      case CompareResult::Equal:
        return TreeResult::TreeDuplicate;
      default:
        return TreeResult::TreeBadRecord;
    }
  }
  // malloc rather than new: a failure must become a result code, not the
  // program-wide heap-failure stop.
  auto* node = static_cast<TreeNode*>(std::malloc(sizeof(TreeNode)));
  if (node == nullptr) return TreeResult::TreeOutOfMemory;
  // malloc leaves the links unset, and a node that goes to FreeList must have a null Left to pass
  // the leaf test later.
  node->Left = node->Right = nullptr;
  node->Data = static_cast<std::uint8_t*>(std::malloc(tree.RecordSize));
  if (node->Data == nullptr) {
    if (tree.DisposeHook()) {
      std::free(node);
    } else {
      PutOnFreeList(tree, node);
    }
    return TreeResult::TreeOutOfMemory;
  }
  std::memcpy(node->Data, record, tree.RecordSize);
  *link = node;
  return TreeResult::TreeOk;
}

TreeResult TreeFind(OrderedTree& tree, TreeNode* start, std::uint8_t* key, TreeNode*& found) {
  FlushFreeList(tree);
  // Cleared before the search, so every outcome other than a match leaves it null.
  found = nullptr;
  TreeNode* node = start != nullptr ? start : tree.Root;
  if (key == nullptr) return TreeResult::TreeBadRecord;
  while (node != nullptr) {
    switch (tree.Compare(key, node->Data)) {
      case CompareResult::Equal:
        found = node;
        return TreeResult::TreeOk;
      case CompareResult::Less:
        node = node->Left;
        break;
      case CompareResult::Greater:
        node = node->Right;
        break;
      default:
        return TreeResult::TreeBadRecord;
    }
  }
  return TreeResult::TreeNotFound;
}

TreeResult TreeTraverse(OrderedTree& tree, const VisitFunction& visit, TraversalOrder order) {
  FlushFreeList(tree);
  if (tree.Root == nullptr) return TreeResult::TreeOk;
  // An explicit stack: a tree built from sorted input is a chain, and a
  // recursive walk would go one frame deeper per record.
  std::vector<WalkFrame> stack;
  stack.push_back({&tree.Root, nullptr, nullptr, WalkFrame::Arrive});
  // For root 2 with children 1 and 3, InOrder goes: arrive at 2, push 1, visit and pop 1, visit 2,
  // push 3, visit and pop 3. The stack holds just the path from the root to the current node.
  while (!stack.empty()) {
    WalkFrame& frame = stack.back();
    // Copied out of the frame because it is still needed after a push or pop has made `frame`
    // invalid.
    TreeNode** link = frame.link;
    switch (frame.step) {
      case WalkFrame::Arrive: {
        frame.left = (*link)->Left;
        frame.right = (*link)->Right;
        if (order == TraversalOrder::PreOrder) {
          const TreeResult result = visit(tree, *link);
          if (result != TreeResult::TreeOk) return result;
        }
        // Null is tested first, since a PreOrder visit may have emptied the link. The saved Left
        // is compared before descending, so the walk does not enter a subtree the visit has
        // swapped.
        if (*link == nullptr || (*link)->Left != frame.left) return TreeResult::TreeModified;
        frame.step = WalkFrame::AfterLeft;
        // `frame` is not used after the push, which may move it.
        if ((*link)->Left != nullptr) {
          stack.push_back({&(*link)->Left, nullptr, nullptr, WalkFrame::Arrive});
        }
        break;
      }
      case WalkFrame::AfterLeft: {
        if (order == TraversalOrder::InOrder) {
          if (*link == nullptr) return TreeResult::TreeModified;
          const TreeResult result = visit(tree, *link);
          if (result != TreeResult::TreeOk) return result;
        }
        // Left is not compared here: in a PostOrder disposal the left child's visit has just
        // emptied it. Right must still be as it was on arrival.
        if (*link == nullptr || (*link)->Right != frame.right) return TreeResult::TreeModified;
        frame.step = WalkFrame::AfterRight;
        if ((*link)->Right != nullptr) {
          stack.push_back({&(*link)->Right, nullptr, nullptr, WalkFrame::Arrive});
        }
        break;
      }
      case WalkFrame::AfterRight: {
        // The frame goes before the visit, which may free the node. `link` stays usable, as it
        // lies in Root or in the parent, whose own visit comes later.
        stack.pop_back();
        if (order == TraversalOrder::PostOrder) {
          if (*link == nullptr) return TreeResult::TreeModified;
          const TreeResult result = visit(tree, *link);
          if (result != TreeResult::TreeOk) return result;
        }
        break;
      }
    }
  }
  return TreeResult::TreeOk;
}

TreeResult TreeDispose(OrderedTree& tree) {
  // A refusal stops the walk with the unvisited nodes still in the tree, so a later call can carry
  // on from there.
  TreeResult result = TreeTraverse(tree, DisposeNode, TraversalOrder::PostOrder);
  // The flush that opens the walk may have been refused while the walk itself succeeded; nodes
  // still waiting get another try here.
  if (result == TreeResult::TreeOk && tree.FreeList != nullptr) result = FlushFreeList(tree);
  return result;
}

}  // namespace retable
