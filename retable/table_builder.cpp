#include "retable/table_builder.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <string>

#include "retable/tree_messages.h"
#include "shared/buffer_search.h"
#include "shared/identifier_table.h"
#include "shared/reporter.h"

namespace retable {
namespace {

using shared::Field;
using shared::ToLowerAscii;

struct Text {
  const std::uint8_t* bytes;
  std::size_t length;
};

Text TextOf(const std::uint8_t* record) {
  return {record + kTextOffset, std::min<std::size_t>(record[kLengthOffset], kMaxStoredLength)};
}

bool IsPlain(Text t) {
  if (t.length > 0 && t.bytes[0] == '$') return false;
  for (std::size_t i = 0; i < t.length; ++i) {
    if (t.bytes[i] >= 'A' && t.bytes[i] <= 'Z') return false;
  }
  return true;
}

template <typename Map>
CompareResult CompareMapped(Text a, Text b, Map map) {
  const std::size_t n = std::min(a.length, b.length);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t x = map(a.bytes[i]);
    const std::uint8_t y = map(b.bytes[i]);
    if (x != y) return x < y ? CompareResult::Less : CompareResult::Greater;
  }
  if (a.length == b.length) return CompareResult::Equal;
  return a.length < b.length ? CompareResult::Less : CompareResult::Greater;
}

CompareResult CompareExact(Text a, Text b) {
  return CompareMapped(a, b, [](std::uint8_t c) { return c; });
}

// The state of one build, shared by the two walks.
struct Builder {
  TableLayout& layout;
  std::size_t word_count;
  shared::Reporter& reporter;
  // The room for the data, and the Capacity that a failure names.
  std::size_t room;
  std::size_t capacity;
  GroupState group = GroupState::ReservedGroup;
  shared::Status failure;
};

TreeResult MarkCaseTwins(OrderedTree& tree, TreeNode*& link) {
  std::uint8_t* visited = link->Data;
  if (visited[kMarkOffset] != 0) return TreeResult::TreeOk;
  const Text text = TextOf(visited);
  if (GroupOfText({text.bytes, text.length}) != GroupState::BorlandGroup) {
    return TreeResult::TreeOk;
  }
  // The key is a plain lower-case word, so it can only meet its twin in the
  // Reserved group and sets no mark on the way.
  std::uint8_t key[kIdentifierRecordSize];
  std::memcpy(key, visited, kIdentifierRecordSize);
  for (std::size_t i = 0; i < text.length; ++i) {
    key[kTextOffset + i] = ToLowerAscii(key[kTextOffset + i]);
  }
  TreeNode* found = nullptr;
  if (TreeFind(tree, nullptr, key, found) == TreeResult::TreeOk && found != link &&
      found->Data[kMarkOffset] == 0) {
    found->Data[kMarkOffset] = 1;
    visited[kMarkOffset] = 1;
  }
  return TreeResult::TreeOk;
}

void WriteStoreProgress(std::size_t count, shared::Reporter& reporter) {
  std::string number = std::to_string(count);
  if (number.size() < 4) number.insert(0, 4 - number.size(), ' ');
  shared::Console& out = reporter.console();
  out.Write("Identifiers to store : ");
  out.Write(number);
  out.Write("\r");
  out.Flush();
  reporter.set_progress_pending(true);
}

TreeResult StoreEntry(Builder& builder, TreeNode*& link) {
  TableLayout& layout = builder.layout;
  const std::uint8_t* stored = link->Data;
  const Text text = TextOf(stored);
  const std::size_t used = layout.UsedSize;

  // Each record's group is its own; the bound of every group passed on the
  // way is set, an empty group's included.
  const GroupState group = GroupOfText({text.bytes, text.length});
  assert(group >= builder.group && "the tree order keeps the groups together");
  if (group > builder.group) {
    if (builder.group == GroupState::ReservedGroup) layout.ReservedEnd = used - 1;
    if (group == GroupState::BorlandGroup) layout.DirectiveEnd = used - 1;
    builder.group = group;
  }

  if (used + text.length + 3 > builder.room) {
    builder.failure = shared::Status::Fatal("The table size (" + std::to_string(builder.capacity) +
                                            ")is too small to hold this many identifiers.");
    return TreeResult::TreeBadRecord;  // ends the walk; the failure above is what counts
  }
  // Data position k is Data[k - 1]; the entry starts at position used + 1.
  layout.Data.resize(used + text.length + 3);
  std::uint8_t* entry = layout.Data.data() + used;
  entry[0] = stored[kMarkOffset];
  entry[1] = 0;
  std::memcpy(entry + 2, text.bytes, text.length);
  entry[2 + text.length] = 0;
  layout.UsedSize = used + text.length + 3;

  if (builder.word_count > 0) {
    --builder.word_count;
    if (builder.word_count % shared::kProgressInterval == 0)
      WriteStoreProgress(builder.word_count, builder.reporter);
  }
  return TreeResult::TreeOk;
}

// Lays the tree out into `layout`, at most `room` bytes of data.
shared::Status LayOut(OrderedTree& tree, std::size_t word_count, shared::Reporter& reporter,
                      std::size_t room, std::size_t capacity, TableLayout& layout) {
  layout = TableLayout{};
  layout.Data.assign(1, 0);  // data position 1 is a zero byte

  // Tree results here name no line or word: none of them needs one.
  auto report = [&reporter](TreeResult code) { return ReportTreeResult(code, 0, {}, reporter); };
  shared::Status status = report(TreeTraverse(tree, MarkCaseTwins, TraversalOrder::InOrder));
  if (!status.ok()) return status;

  Builder builder{layout, word_count, reporter, room, capacity, GroupState::ReservedGroup, {}};
  const TreeResult stored = TreeTraverse(
      tree, [&builder](OrderedTree&, TreeNode*& link) { return StoreEntry(builder, link); },
      TraversalOrder::InOrder);
  if (!builder.failure.ok()) return builder.failure;
  status = report(stored);
  if (!status.ok()) return status;

  // Bounds that no later group set close at the end of the table, so that a
  // list without "$" words, or without Borland words, keeps its classes.
  const std::size_t last = layout.UsedSize - 1;
  if (builder.group == GroupState::ReservedGroup) layout.ReservedEnd = last;
  if (builder.group != GroupState::BorlandGroup) layout.DirectiveEnd = last;
  layout.BorlandEnd = last;

  return report(TreeDispose(tree));
}

}  // namespace

GroupState GroupOfText(std::span<const std::uint8_t> text) {
  if (!text.empty() && text[0] == '$') return GroupState::DirectiveGroup;
  return IsPlain({text.data(), text.size()}) ? GroupState::ReservedGroup : GroupState::BorlandGroup;
}

CompareResult CompareStrings(std::string_view a, std::string_view b) {
  return CompareExact({reinterpret_cast<const std::uint8_t*>(a.data()), a.size()},
                      {reinterpret_cast<const std::uint8_t*>(b.data()), b.size()});
}

CompareResult CompareIdentifiers(std::uint8_t* first, std::uint8_t* second) {
  const Text p = TextOf(first);
  const Text q = TextOf(second);
  const bool p_plain = IsPlain(p);
  const bool q_plain = IsPlain(q);
  CompareResult result;
  if (p_plain == q_plain) {
    // Lower-cased on the fly: this runs for every step of every insertion.
    result = CompareMapped(p, q, ToLowerAscii);
  } else {
    result = p_plain ? CompareResult::Less : CompareResult::Greater;
  }
  if (result == CompareResult::Equal && first[kMarkOffset] == 0 && second[kMarkOffset] == 0) {
    const CompareResult exact = CompareExact(p, q);
    if (exact != CompareResult::Equal) {
      first[kMarkOffset] = 1;
      second[kMarkOffset] = 1;
      result = exact;
    }
  }
  return result;
}

shared::Status LayOutTable(OrderedTree& tree, std::size_t word_count, shared::Reporter& reporter,
                           TableLayout& layout) {
  return LayOut(tree, word_count, reporter, SIZE_MAX, 0, layout);
}

shared::Status BuildIdentifierTable(std::span<std::uint8_t> record, OrderedTree& tree,
                                    std::size_t word_count, shared::Reporter& reporter) {
  assert(record.size() >= shared::kRecordSize && "a whole IdentifierTable record");
  const std::size_t capacity = shared::GetField(record, Field::Capacity);
  const std::size_t room = std::min(capacity, record.size() - shared::kDataAreaOffset);
  TableLayout layout;
  const shared::Status status = LayOut(tree, word_count, reporter, room, capacity, layout);
  if (!status.ok()) return status;
  // The table is laid out afresh even when the record held one before.
  std::fill_n(record.begin() + shared::kDataAreaOffset, room, std::uint8_t{0});
  std::copy(layout.Data.begin(), layout.Data.end(), record.begin() + shared::kDataAreaOffset);
  shared::SetField(record, Field::UsedSize, static_cast<std::uint16_t>(layout.UsedSize));
  shared::SetField(record, Field::ReservedEnd, static_cast<std::uint16_t>(layout.ReservedEnd));
  shared::SetField(record, Field::DirectiveEnd, static_cast<std::uint16_t>(layout.DirectiveEnd));
  shared::SetField(record, Field::BorlandEnd, static_cast<std::uint16_t>(layout.BorlandEnd));
  return status;
}

}  // namespace retable
