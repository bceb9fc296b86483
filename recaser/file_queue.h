// A FIFO of file names, from the directory search to the file driver. Every
// operation answers a small result code instead of failing.
#ifndef RECASER_RECASER_FILE_QUEUE_H_
#define RECASER_RECASER_FILE_QUEUE_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "shared/status.h"

namespace shared {
class Reporter;
}

namespace recaser {

enum class QueueResult : std::int16_t {
  Ok = 0,
  OutOfMemory = 1,
  Empty = 2,
  NotEmpty = 5,
  CannotDispose = 6,
  WrongElementSize = -2,
  ElementDeleted = -5,
};

class FileQueue {
 public:
  FileQueue() = default;
  FileQueue(const FileQueue&) = delete;
  FileQueue& operator=(const FileQueue&) = delete;
  ~FileQueue();

  /// `element_size` 0 is refused; names of any length are carried whole, so
  /// the size is only checked.
  QueueResult QueueInit(std::uint16_t element_size);
  /// Appends a copy of `name`; OutOfMemory leaves the queue as it was.
  QueueResult QueueAdd(std::string_view name);
  /// Removes the oldest name into `name`; its node is freed at once.
  QueueResult QueueTake(std::string& name);
  /// NotEmpty while names remain, Ok when empty.
  QueueResult QueueStatus() const {
    return head_ != nullptr ? QueueResult::NotEmpty : QueueResult::Ok;
  }

 private:
  struct QueueNode {
    char* element;
    std::size_t size;
    QueueNode* next;
  };
  QueueNode* head_ = nullptr;
  QueueNode* tail_ = nullptr;
};

/// The console message for a queue code, "" for codes without one.
std::string_view QueueMessage(QueueResult code);

/// Writes the message for a non-zero code followed by an empty line; the
/// internal codes answer a failure (exit code 1), every other code success.
shared::Status ReportQueueError(QueueResult code, shared::Reporter& reporter);

}  // namespace recaser

#endif  // RECASER_RECASER_FILE_QUEUE_H_
