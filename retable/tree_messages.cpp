/*
 * Turns a tree result code into a console line and into the decision whether the run stops. Both
 * answers come from one table searched by code, so a code's wording and its stopping flag stay
 * side by side. ReportTreeResult joins the two: it closes a pending progress line, writes the
 * text, then maps the flag to a status.
 */
#include "retable/tree_messages.h"

#include <array>

#include "shared/reporter.h"

namespace retable {
namespace {

struct MessageRow {
  TreeResult code;
  std::string_view text;
  // True makes ReportTreeResult answer a failure; false lets its caller carry on once the line is
  // written.
  bool stops;
};

// The duplicate and invalid-identifier lines are completed in
// TreeResultMessage.
constexpr std::array<MessageRow, 10> kTreeMessages = {{
    {TreeResult::TreeNotFound, "Internal error : identifier not found in tree.", true},
    {TreeResult::TreeDuplicate, "Duplicate identifier at line ", false},
    {TreeResult::TreeOutOfMemory, "Out of memory adding nodes to identifier tree.", true},
    {TreeResult::TreeCannotDispose, "Can not dispose node in identifier tree.", false},
    {TreeResult::TreeNotALeaf, "Internal error : identifier leaf is invalid.", true},
    // Kept as users have always seen it, misspelling included.
    {TreeResult::TreeModified, "Internal error : tree modifie on traversal", true},
    {TreeResult::TreeBadTraversal, "Internal error : invalid tree traversal", true},
    {TreeResult::TreeNoRecord, "Internal error : no identifier in node. Tree corrupt.", true},
    {TreeResult::TreeBadRecord, "Internal error : invalid identifier ", true},
    {TreeResult::TreeBadRecordSize, "Internal error : invalid identifier size", true},
}};

const MessageRow* FindMessageRow(TreeResult code) {
  for (const MessageRow& row : kTreeMessages) {
    if (row.code == code) return &row;
  }
  return nullptr;
}

}  // namespace

std::string TreeResultMessage(TreeResult code, std::size_t line_number,
                              std::string_view collected_word) {
  const MessageRow* row = FindMessageRow(code);
  // A code without a row still yields a line, built from its enum value.
  if (row == nullptr) return "Internal error : " + std::to_string(static_cast<int>(code));
  std::string message(row->text);
  if (code == TreeResult::TreeDuplicate) {
    message += std::to_string(line_number);
    message += " : \"";
    message += collected_word;
    message += "\" ignored.";
  } else if (code == TreeResult::TreeBadRecord) {
    message += collected_word;
    message += ".";
  }
  return message;
}

bool TreeResultStops(TreeResult code) {
  const MessageRow* row = FindMessageRow(code);
  return row != nullptr && row->stops;
}

shared::Status ReportTreeResult(TreeResult code, std::size_t line_number,
                                std::string_view collected_word, shared::Reporter& reporter) {
  if (code == TreeResult::TreeOk) return {};
  // Must come before the message, which would otherwise be written over or onto the unfinished
  // progress line.
  reporter.EndProgressLine();
  reporter.Line(TreeResultMessage(code, line_number, collected_word));
  if (TreeResultStops(code)) return shared::Status::Reported(1);
  return {};
}

}  // namespace retable
