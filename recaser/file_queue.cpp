/*
 * Keeps file names in a singly linked list, added at the tail and taken from the head, so they
 * come out in the order they went in. Each name takes two malloc blocks, the node and its text,
 * both freed by the take that hands the name over. QueueInit() must accept the element size before
 * names are added, and the result codes can be passed to ReportQueueError() for the console.
 */
#include "recaser/file_queue.h"

#include <cstdlib>
#include <cstring>

#include "shared/reporter.h"

namespace recaser {

FileQueue::~FileQueue() {
  std::string ignored;
  while (head_ != nullptr) (void)QueueTake(ignored);
}

QueueResult FileQueue::QueueInit(std::uint16_t element_size) {
  if (element_size == 0) return QueueResult::WrongElementSize;
  head_ = tail_ = nullptr;
  return QueueResult::Ok;
}

QueueResult FileQueue::QueueAdd(std::string_view name) {
  // Plain malloc: a full heap becomes result code 1, not a stop.
  auto* node = static_cast<QueueNode*>(std::malloc(sizeof(QueueNode)));
  if (node == nullptr) return QueueResult::OutOfMemory;
  char* element = static_cast<char*>(std::malloc(name.size() + 1));
  if (element == nullptr) {
    std::free(node);
    return QueueResult::OutOfMemory;
  }
  // The stored size, not the ending zero byte, bounds the copy made when the name is taken, so a
  // name holding a zero byte survives whole.
  std::memcpy(element, name.data(), name.size());
  element[name.size()] = '\0';
  *node = QueueNode{element, name.size(), nullptr};
  if (tail_ == nullptr)
    head_ = node;
  else
    tail_->next = node;
  tail_ = node;
  return QueueResult::Ok;
}

QueueResult FileQueue::QueueTake(std::string& name) {
  if (head_ == nullptr) return QueueResult::Empty;
  QueueNode* node = head_;
  name.assign(node->element, node->size);
  head_ = node->next;
  // QueueAdd() tells an empty list by tail_, so a tail left pointing at the freed node would be
  // written through by the next add.
  if (head_ == nullptr) tail_ = nullptr;
  std::free(node->element);
  std::free(node);
  return QueueResult::Ok;
}

std::string_view QueueMessage(QueueResult code) {
  switch (code) {
    case QueueResult::OutOfMemory:
      return "Not enough memory to add file to file queue.";
    case QueueResult::Empty:
      return "File queue is empty.";
    case QueueResult::NotEmpty:
      return "File queue not empty.";
    case QueueResult::CannotDispose:
      return "Can not dispose file on file queue.";
    case QueueResult::WrongElementSize:
      return "Internal : wrong file queue element size.";
    case QueueResult::ElementDeleted:
      // Kept as users have always seen it, misspelling included.
      return "Internal : file queue element deletd by action.";
    case QueueResult::Ok:
      break;
  }
  return "";
}

shared::Status ReportQueueError(QueueResult code, shared::Reporter& reporter) {
  if (code == QueueResult::Ok) return {};
  shared::Console& out = reporter.console();
  // The progress line counts as still open afterwards, as it always has.
  if (reporter.progress_pending()) out.WriteLineEnd();
  const std::string_view message = QueueMessage(code);
  if (!message.empty()) {
    out.Write(message);
    out.WriteLineEnd();
  }
  out.WriteLineEnd();
  out.Flush();
  // Only these two codes become exit code 1; OutOfMemory, for one, is written out and still
  // answers success.
  if (code == QueueResult::WrongElementSize || code == QueueResult::ElementDeleted)
    return shared::Status::Reported(1);
  return {};
}

}  // namespace recaser
