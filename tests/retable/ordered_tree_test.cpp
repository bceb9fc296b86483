/*
 * Drives an ordered binary tree of fixed-size byte records through insert, find, traversal and
 * disposal, and checks its shape, its result codes and what it keeps when a step cannot finish.
 * The fixture starts each of its tests with an empty tree of two-byte records and disposes of it
 * afterwards, while DumpTree and Walk turn the tree into short strings that can be compared. Two
 * parts work without the fixture: a 10000-node chain handled on a thread with a small stack, and a
 * child process that uses up its address space to make allocations fail.
 */
#include "retable/ordered_tree.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "retable_test_util.h"

namespace retable {
namespace {

// Records of two bytes: a key character and a tag that the order ignores.
// The key '?' cannot be placed.
CompareResult CompareKeys(std::uint8_t* first, std::uint8_t* second) {
  // Tested before equality, so that two '?' records are Incomparable too and not Equal.
  if (first[0] == '?' || second[0] == '?') return CompareResult::Incomparable;
  if (first[0] == second[0]) return CompareResult::Equal;
  return first[0] < second[0] ? CompareResult::Less : CompareResult::Greater;
}

// Counts its calls in the tag of the record being placed.
CompareResult CountingCompare(std::uint8_t* first, std::uint8_t* second) {
  // The count reaches the record being placed only because the tree passes that record as the
  // first argument and the stored one as the second.
  ++first[1];
  return CompareKeys(first, second);
}

// "(d (b a c) (f . g))": a node and its two subtrees, "." for an empty one.
std::string DumpTree(const TreeNode* node) {
  if (node == nullptr) return ".";
  const std::string key(1, static_cast<char>(node->Data[0]));
  // A leaf is written as its bare key, so a "." shows up only beside a sibling that exists: "ba"
  // gives "(b a .)", while "b" alone gives "b".
  if (node->Left == nullptr && node->Right == nullptr) return key;
  return "(" + key + " " + DumpTree(node->Left) + " " + DumpTree(node->Right) + ")";
}

class OrderedTreeTest : public ::testing::Test {
 protected:
  // A fatal failure here makes googletest skip the test body, so no test runs on a tree that was
  // not set up.
  void SetUp() override { ASSERT_EQ(TreeInit(tree_, 2, CompareKeys), TreeResult::TreeOk); }
  // A test may leave a hook behind that refuses, so the normal one is put back first. A test that
  // cuts links must have mended them by now, or the cut nodes are not reached.
  void TearDown() override {
    tree_.DisposeHook = CanDispose;
    EXPECT_EQ(TreeDispose(tree_), TreeResult::TreeOk);
  }

  // The record lives only for the length of this call, so every later look at a node relies on the
  // tree having stored its own copy.
  TreeResult Insert(char key, std::uint8_t tag = 0) {
    std::uint8_t record[2] = {static_cast<std::uint8_t>(key), tag};
    return TreeInsert(tree_, record);
  }
  // A failed ASSERT returns from this helper only; the calling test records the failure and goes
  // on.
  void InsertAll(std::string_view keys) {
    for (char k : keys) ASSERT_EQ(Insert(k), TreeResult::TreeOk) << k;
  }
  // The keys in the order a traversal visits them.
  std::string Walk(TraversalOrder order, TreeResult* result = nullptr) {
    std::string keys;
    const TreeResult r = TreeTraverse(
        tree_,
        [&](OrderedTree&, TreeNode*& link) {
          keys.push_back(static_cast<char>(link->Data[0]));
          return TreeResult::TreeOk;
        },
        order);
    // The walk's result is handed out only on request; the visitor itself returns TreeOk each
    // time, so any other code comes from the traversal.
    if (result != nullptr) *result = r;
    return keys;
  }

  OrderedTree tree_;
};

TEST(OrderedTreeInit, ZeroRecordSizeIsRefusedAndChangesNothing) {
  TreeNode node;
  OrderedTree tree;
  // The stack node and the size 7 are markers that show whether the refused call wrote anything.
  // This tree must not go to TreeDispose, since the node was not allocated by it.
  tree.Root = &node;
  tree.RecordSize = 7;
  EXPECT_EQ(TreeInit(tree, 0, CompareKeys), TreeResult::TreeBadRecordSize);
  EXPECT_EQ(tree.Root, &node);
  EXPECT_EQ(tree.RecordSize, 7);
  EXPECT_EQ(tree.Compare, nullptr);
}

TEST_F(OrderedTreeTest, ShapeFollowsInsertionOrderAndInOrderIsSorted) {
  struct Row {
    const char* keys;
    const char* shape;
  };
  // Nothing is rebalanced, so the insertion order alone fixes the shape. For "dbfaceg", d becomes
  // the root, b and f its children, a and c go under b, e and g under f; the sorted "abc" becomes
  // a chain to the right.
  const Row rows[] = {
      {"dbfaceg", "(d (b a c) (f e g))"},
      {"abc", "(a . (b . c))"},
      {"cba", "(c (b a .) .)"},
      {"b", "b"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.keys);
    // Without this, keys left by the previous row would come back as TreeDuplicate and InsertAll
    // would fail.
    ASSERT_EQ(TreeDispose(tree_), TreeResult::TreeOk);
    InsertAll(row.keys);
    EXPECT_EQ(DumpTree(tree_.Root), row.shape);
    std::string sorted = row.keys;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(Walk(TraversalOrder::InOrder), sorted);
  }
}

TEST_F(OrderedTreeTest, DuplicateAddsNothingAndKeepsTheFirstCopy) {
  InsertAll("bac");
  // The tag 9 tells the second copy from the first, which was stored with tag 0; the find below
  // must still see 0.
  EXPECT_EQ(Insert('a', 9), TreeResult::TreeDuplicate);
  EXPECT_EQ(DumpTree(tree_.Root), "(b a c)");
  std::uint8_t key[2] = {'a', 0};
  TreeNode* found = nullptr;
  ASSERT_EQ(TreeFind(tree_, nullptr, key, found), TreeResult::TreeOk);
  EXPECT_EQ(found->Data[1], 0);
}

TEST_F(OrderedTreeTest, StoredCopyCarriesChangesMadeByTheCompares) {
  // Setting up again is harmless only because the tree is still empty; a tree with nodes would
  // lose them.
  ASSERT_EQ(TreeInit(tree_, 2, CountingCompare), TreeResult::TreeOk);
  InsertAll("bc");
  std::uint8_t record[2] = {'d', 0};
  ASSERT_EQ(TreeInsert(tree_, record), TreeResult::TreeOk);
  // 'd' is compared with b and then with c, its two ancestors in the chain, so the tag counts up
  // from 0 to 2. The stored copy shows 2 as well, so it must be taken after the last compare.
  EXPECT_EQ(record[1], 2);  // the caller's buffer saw both compares
  record[1] = 77;           // and may be reused at once
  EXPECT_EQ(tree_.Root->Right->Right->Data[1], 2);
}

TEST_F(OrderedTreeTest, FindSearchesTheSubtreeUnderTheStartNode) {
  std::uint8_t key[2] = {'b', 0};
  TreeNode stale;
  // The pointer starts out non-null to prove that a failed find sets it to null and does not leave
  // it alone.
  TreeNode* found = &stale;
  EXPECT_EQ(TreeFind(tree_, nullptr, key, found), TreeResult::TreeNotFound);
  EXPECT_EQ(found, nullptr);

  InsertAll("dbfaceg");
  TreeNode* left = tree_.Root->Left;  // b
  ASSERT_EQ(TreeFind(tree_, left, key, found), TreeResult::TreeOk);
  EXPECT_EQ(found, left);
  key[0] = 'c';
  ASSERT_EQ(TreeFind(tree_, left, key, found), TreeResult::TreeOk);
  EXPECT_EQ(found, left->Right);
  // 'f' is in the tree, but to the right of the root and so outside the subtree under b. The same
  // key is found further down when the start node is null, which means the root.
  key[0] = 'f';
  EXPECT_EQ(TreeFind(tree_, left, key, found), TreeResult::TreeNotFound);
  EXPECT_EQ(found, nullptr);
  ASSERT_EQ(TreeFind(tree_, nullptr, key, found), TreeResult::TreeOk);
  EXPECT_EQ(found, tree_.Root->Right);
}

TEST_F(OrderedTreeTest, MissingOrIncomparableRecordsAreBadRecords) {
  // One node is stored so that the '?' record has something to be compared with.
  InsertAll("b");
  TreeNode* found = nullptr;
  std::uint8_t odd[2] = {'?', 0};
  EXPECT_EQ(TreeInsert(tree_, nullptr), TreeResult::TreeBadRecord);
  EXPECT_EQ(TreeInsert(tree_, odd), TreeResult::TreeBadRecord);
  EXPECT_EQ(TreeFind(tree_, nullptr, nullptr, found), TreeResult::TreeBadRecord);
  EXPECT_EQ(TreeFind(tree_, nullptr, odd, found), TreeResult::TreeBadRecord);
  EXPECT_EQ(found, nullptr);
  EXPECT_EQ(DumpTree(tree_.Root), "b");
}

TEST_F(OrderedTreeTest, TraversalOrders) {
  InsertAll("dbfaceg");
  EXPECT_EQ(Walk(TraversalOrder::PreOrder), "dbacfeg");
  EXPECT_EQ(Walk(TraversalOrder::InOrder), "abcdefg");
  EXPECT_EQ(Walk(TraversalOrder::PostOrder), "acbegfd");
  ASSERT_EQ(TreeDispose(tree_), TreeResult::TreeOk);
  // Starts as a code the walk should not give, so that TreeOk afterwards proves that walking an
  // empty tree reports success.
  TreeResult result = TreeResult::TreeNotFound;
  EXPECT_EQ(Walk(TraversalOrder::InOrder, &result), "");
  EXPECT_EQ(result, TreeResult::TreeOk);
}

// A visit that empties a child link of its own node must end the walk with TreeModified, not skip
// the missing subtree silently. How many keys are seen first depends on when the walk comes to
// that link: in-order at d, the keys a, b and c come before d is visited and its right link is
// found changed.
TEST_F(OrderedTreeTest, LinksChangedUnderTheWalkEndItWithTreeModified) {
  struct Row {
    TraversalOrder order;
    char at;           // the key whose visit changes a link
    bool left;         // which link it empties
    const char* seen;  // keys visited before the walk ends
  };
  const Row rows[] = {
      // Its left subtree is never walked.
      {TraversalOrder::PreOrder, 'b', true, "db"},
      // Noticed once the left subtree has been walked.
      {TraversalOrder::PreOrder, 'b', false, "dba"},
      {TraversalOrder::InOrder, 'b', false, "ab"},
      {TraversalOrder::InOrder, 'd', false, "abcd"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(1, row.at) + (row.left ? " left " : " right ") +
                 std::to_string(static_cast<int>(row.order)));
    ASSERT_EQ(TreeDispose(tree_), TreeResult::TreeOk);
    InsertAll("dbfaceg");
    std::string seen;
    std::vector<TreeNode*> cut;
    const TreeResult result = TreeTraverse(
        tree_,
        [&](OrderedTree&, TreeNode*& link) {
          seen.push_back(static_cast<char>(link->Data[0]));
          if (link->Data[0] == row.at) {
            TreeNode*& child = row.left ? link->Left : link->Right;
            // The subtree is remembered before the link is emptied; otherwise its nodes could not
            // be hung back after the walk and would never be freed.
            cut.push_back(child);
            child = nullptr;
          }
          // The visitor reports success even after cutting, so TreeModified can only come from the
          // walk noticing the change itself.
          return TreeResult::TreeOk;
        },
        row.order);
    EXPECT_EQ(result, TreeResult::TreeModified);
    EXPECT_EQ(seen, row.seen);
    // Hang the cut subtree back so that the tree can be disposed of whole.
    TreeNode* changed = row.at == 'd' ? tree_.Root : tree_.Root->Left;
    (row.left ? changed->Left : changed->Right) = cut.at(0);
  }
}

TEST_F(OrderedTreeTest, VisitsMayChangeRecordsAndAnyOtherCodeEndsTheWalk) {
  InsertAll("dbfaceg");
  std::string seen;
  const TreeResult result = TreeTraverse(
      tree_,
      [&](OrderedTree&, TreeNode*& link) {
        seen.push_back(static_cast<char>(link->Data[0]));
        link->Data[1] = 1;
        // The code returned at c must come back unchanged and stop the walk there: pre-order gives
        // d, b, a, c, and f, e, g are not visited. Writing the tag is allowed because the order
        // ignores it.
        return link->Data[0] == 'c' ? TreeResult::TreeNoRecord : TreeResult::TreeOk;
      },
      TraversalOrder::PreOrder);
  EXPECT_EQ(result, TreeResult::TreeNoRecord);
  EXPECT_EQ(seen, "dbac");
}

TEST_F(OrderedTreeTest, DisposeEmptiesTheTreeAndKeepsItUsable) {
  InsertAll("a");
  EXPECT_EQ(TreeDispose(tree_), TreeResult::TreeOk);
  EXPECT_EQ(tree_.Root, nullptr);
  // Disposing of an empty tree succeeds, and the inserts that follow need no new TreeInit.
  EXPECT_EQ(TreeDispose(tree_), TreeResult::TreeOk);
  InsertAll("ba");
  EXPECT_EQ(DumpTree(tree_.Root), "(b a .)");
}

// The hook takes no arguments, so its answer has to reach it through a global. The test that
// clears it sets it back to true before it ends.
bool g_may_dispose = true;
bool RefusingHook() { return g_may_dispose; }

TEST_F(OrderedTreeTest, RefusedBlocksWaitOnTheFreeListUntilTheNextOperation) {
  InsertAll("bac");
  tree_.DisposeHook = RefusingHook;
  g_may_dispose = false;
  EXPECT_EQ(TreeDispose(tree_), TreeResult::TreeCannotDispose);
  // The first leaf went to the FreeList and out of the tree; the rest stays.
  ASSERT_NE(tree_.FreeList, nullptr);
  // Disposal goes from the leaves up, so in "(b a c)" the first node taken out is a. Its record
  // block was refused and waits here, while b and c stay linked.
  EXPECT_EQ(tree_.FreeList->Data[0], 'a');
  EXPECT_EQ(DumpTree(tree_.Root), "(b . c)");

  g_may_dispose = true;
  std::uint8_t key[2] = {'c', 0};
  TreeNode* found = nullptr;
  // The find is for c, which has nothing to do with the waiting block; it shows that an ordinary
  // operation retries the FreeList now that the hook agrees.
  EXPECT_EQ(TreeFind(tree_, nullptr, key, found), TreeResult::TreeOk);
  EXPECT_EQ(tree_.FreeList, nullptr);
  EXPECT_EQ(TreeDispose(tree_), TreeResult::TreeOk);
  EXPECT_EQ(tree_.Root, nullptr);
}

// A chain as deep as the records are many must not deepen the stack: run the
// whole life of the tree on a thread with a small stack.
struct ChainRun {
  std::string failure;
};

// The integers are copied out with memcpy because a record is plain bytes with no promised
// alignment.
CompareResult CompareInts(std::uint8_t* first, std::uint8_t* second) {
  std::uint32_t a, b;
  std::memcpy(&a, first, 4);
  std::memcpy(&b, second, 4);
  if (a == b) return CompareResult::Equal;
  return a < b ? CompareResult::Less : CompareResult::Greater;
}

void* RunChain(void* context) {
  auto* run = static_cast<ChainRun*>(context);
  constexpr std::uint32_t kCount = 10000;
  OrderedTree tree;
  TreeInit(tree, 4, CompareInts);
  // Ascending keys make each node the right child of the one before. Record i is compared with i
  // nodes, about 50 million compares in all.
  for (std::uint32_t i = 0; i < kCount; ++i) {
    std::uint8_t record[4];
    std::memcpy(record, &i, 4);
    if (TreeInsert(tree, record) != TreeResult::TreeOk) {
      run->failure = "insert failed";
      return nullptr;
    }
  }
  // A chain to the right: pre-order and in-order ascend, post-order descends.
  struct Expect {
    TraversalOrder order;
    bool ascending;
  };
  for (const Expect& e :
       {Expect{TraversalOrder::PreOrder, true}, Expect{TraversalOrder::InOrder, true},
        Expect{TraversalOrder::PostOrder, false}}) {
    // In post-order the deepest node, 9999, comes first and the root, 0, last. The final step then
    // wraps the unsigned value below zero, which does no harm since no visit follows.
    std::uint32_t next = e.ascending ? 0 : kCount - 1;
    bool in_order = true;
    const TreeResult result = TreeTraverse(
        tree,
        [&](OrderedTree&, TreeNode*& link) {
          std::uint32_t v;
          std::memcpy(&v, link->Data, 4);
          in_order = in_order && v == next;
          next = e.ascending ? next + 1 : next - 1;
          return TreeResult::TreeOk;
        },
        e.order);
    if (result != TreeResult::TreeOk || !in_order) {
      run->failure = "walk " + std::to_string(static_cast<int>(e.order)) + " went wrong";
      return nullptr;
    }
  }
  if (TreeDispose(tree) != TreeResult::TreeOk || tree.Root != nullptr) {
    run->failure = "dispose failed";
  }
  return nullptr;
}

TEST(OrderedTreeDepth, TenThousandSortedRecordsOnASmallStack) {
  // 128 KiB spread over 10000 levels is about 13 bytes a level, less than a call frame takes, so a
  // walk that recursed once per node would overflow.
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // Far less than a recursive walk of the chain needs.
  pthread_attr_setstacksize(&attr, 128 * 1024);
  ChainRun run;
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attr, RunChain, &run), 0);
  // The thread writes into a local of this function, so it must have ended before the failure text
  // is read and before the function returns.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  EXPECT_EQ(run.failure, "");
}

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer reserves a huge range of address space for itself, so a limit on address space
// cannot be used together with it.
#define RECASER_NO_ADDRESS_LIMIT 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RECASER_NO_ADDRESS_LIMIT 1
#endif
#endif

#if defined(__linux__) && !defined(RECASER_NO_ADDRESS_LIMIT)
// Fills the address space that the limit leaves with blocks of `size`.
std::size_t Exhaust(void** blocks, std::size_t room, std::size_t size) {
  // Ends at the first failed allocation or when the array is full. The count returned makes
  // blocks[n - 1] the last block that was really obtained.
  std::size_t n = 0;
  while (n < room && (blocks[n] = std::malloc(size)) != nullptr) ++n;
  return n;
}

// Child exit codes: 0 all held, 10 + step of the first that did not.
int OutOfMemoryScenario() {
  OrderedTree tree;
  // The largest record size, 65535 bytes, is far above that of a node, so freeing one small block
  // makes room for the node but not for its record.
  TreeInit(tree, 65535, CompareKeys);
  static std::uint8_t record[65535];
  record[0] = 'b';
  if (TreeInsert(tree, record) != TreeResult::TreeOk) return 10;

  std::ifstream statm("/proc/self/statm");
  unsigned long pages = 0;
  statm >> pages;
  statm.close();
  // The first number in statm is the whole program size in pages. The limit is that size plus 16
  // MiB, so only a little can still be allocated.
  const rlim_t limit = pages * sysconf(_SC_PAGESIZE) + (16u << 20);
  rlimit rl{limit, limit};
  if (setrlimit(RLIMIT_AS, &rl) != 0) return 11;
  static void* big[64];
  static void* mid[1024];
  static void* small[100000];
  // Sizes go down from 1 MiB to 64 KiB to a single node, so that each round fills the gaps the
  // larger blocks could not use.
  Exhaust(big, 64, 1 << 20);
  const std::size_t mids = Exhaust(mid, 1024, 1 << 16);
  const std::size_t smalls = Exhaust(small, 100000, sizeof(TreeNode));
  // With a count of zero, the index "count - 1" used below would wrap around.
  if (mids == 0 || smalls == 0) return 12;

  const TreeNode* root = tree.Root;
  record[0] = 'a';
  // No room for the node.
  if (TreeInsert(tree, record) != TreeResult::TreeOutOfMemory) return 13;
  // Room for the node, none for the record copy: the node is given back.
  std::free(small[smalls - 1]);
  if (TreeInsert(tree, record) != TreeResult::TreeOutOfMemory) return 14;
  if (tree.Root != root || root->Left != nullptr || root->Right != nullptr) return 15;
  if (tree.FreeList != nullptr) return 16;
  // A 64 KiB block is one byte larger than a record; a 1 MiB block is given back as well, so both
  // allocations can now succeed and 'a' lands to the left of 'b'.
  std::free(mid[mids - 1]);
  std::free(big[0]);
  if (TreeInsert(tree, record) != TreeResult::TreeOk || root->Left == nullptr) return 17;
  return 0;
}

// The scenario runs in a child process, so the lowered limit and the blocks it never frees vanish
// with it.
TEST(OrderedTreeMemory, FailedAllocationsLeaveTheTreeAsItWas) {
  EXPECT_EXIT(std::_Exit(OutOfMemoryScenario()), ::testing::ExitedWithCode(0), "");
}
#endif

}  // namespace
}  // namespace retable
