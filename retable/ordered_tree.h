// An unbalanced binary search tree that keeps its own copies of fixed-size
// records in the order of a compare function. Every operation answers a
// TreeResult code; nothing here prints or stops the program.
#ifndef RECASER_RETABLE_ORDERED_TREE_H_
#define RECASER_RETABLE_ORDERED_TREE_H_

#include <cstdint>
#include <functional>

namespace retable {

enum class CompareResult : std::uint8_t {
  Equal = 0,
  Less = 1,
  Greater = 2,
  Incomparable = 3,
};

enum class TraversalOrder : std::uint8_t { PreOrder = 0, InOrder = 1, PostOrder = 2 };

enum class TreeResult : int {
  TreeOk = 0,
  TreeNotFound = 1,
  TreeDuplicate = 2,
  TreeOutOfMemory = 3,
  TreeCannotDispose = 4,
  TreeNotALeaf = -1,
  TreeModified = -2,
  TreeBadTraversal = -3,  // no operation answers it; kept for its message
  TreeNoRecord = -4,      // likewise
  TreeBadRecord = -5,
  TreeBadRecordSize = -6,
};

struct TreeNode {
  TreeNode* Left = nullptr;
  TreeNode* Right = nullptr;
  std::uint8_t* Data = nullptr;  // RecordSize bytes, owned by the tree
};

/// `first` is the record to place or the key to look for, `second` the
/// record of a tree node. Either may be changed in place.
using CompareFunction = CompareResult (*)(std::uint8_t* first, std::uint8_t* second);

/// Asked before each tree block is freed; always agrees.
bool CanDispose();

struct OrderedTree {
  /// Nodes that the dispose hook refused to let go, chained through Right.
  TreeNode* FreeList = nullptr;
  TreeNode* Root = nullptr;
  std::uint16_t RecordSize = 0;
  CompareFunction Compare = nullptr;
  /// The hook asked before freeing a block; a tree may be given another one
  /// to exercise the paths where a block has to wait.
  bool (*DisposeHook)() = CanDispose;
};

/// Receives the tree and the link that holds the visited node (Root or a
/// parent's Left or Right), so it can reach the node or remove it by
/// emptying the link. TreeOk lets the traversal go on.
using VisitFunction = std::function<TreeResult(OrderedTree& tree, TreeNode*& link)>;

/// Empties FreeList and Root and sets the size and order; frees nothing the
/// tree held before. Size 0 answers TreeBadRecordSize and changes nothing.
TreeResult TreeInit(OrderedTree& tree, std::uint16_t record_size, CompareFunction compare);

/// Inserts a copy of `record` (RecordSize bytes) at its sorted place. The
/// copy is taken after the compare calls, so marks they set reach it. On
/// TreeDuplicate, TreeOutOfMemory or TreeBadRecord nothing is inserted.
TreeResult TreeInsert(OrderedTree& tree, std::uint8_t* record);

/// Searches the subtree topped by `start` (the whole tree when null) for a
/// record comparing Equal to `key`; `found` is that node or null.
TreeResult TreeFind(OrderedTree& tree, TreeNode* start, std::uint8_t* key, TreeNode*& found);

/// Visits every node in `order` without recursion, until a visit answers
/// anything but TreeOk. A visit may change records at any time; links it
/// must leave alone (both in PreOrder, Right in InOrder) are checked, and a
/// change ends the walk with TreeModified.
TreeResult TreeTraverse(OrderedTree& tree, const VisitFunction& visit, TraversalOrder order);

/// Frees every node and record copy; the tree keeps its size and order and
/// can take records again.
TreeResult TreeDispose(OrderedTree& tree);

}  // namespace retable

#endif  // RECASER_RETABLE_ORDERED_TREE_H_
