#include "Queue.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <iostream>
#include <istream>
#include <limits>
#include <new>
#include <streambuf>

std::unique_ptr<double[], Queue::FreeSlots> Queue::allocateSlots(std::int32_t count) {
  if (count < 0) throw std::bad_array_new_length();
  if (count == 0) return nullptr;
  // calloc's zeroed pages are not touched until a value is written into
  // them, so a huge capacity costs memory only as it is used.  All-zero
  // bits are 0.0 in IEEE 754.
  void* memory = std::calloc(static_cast<std::size_t>(count), sizeof(double));
  if (memory == nullptr) throw std::bad_alloc();
  return std::unique_ptr<double[], FreeSlots>(static_cast<double*>(memory));
}

Queue::Queue(std::int32_t slotCount) : capacity(slotCount), slots(allocateSlots(slotCount)) {}

Queue Queue::withCapacity(std::int32_t capacity) {
  return Queue(capacity);
}

namespace {

// The queue file, read with read(2) for a text input stream: unlike a file
// stream, which takes a failed read for the end of the file and so would
// load a number cut short as a whole one, it keeps the error of the read.
class FileReadBuffer : public std::streambuf {
 public:
  // The block comes from the heap, not the stack, whose growth a tight
  // address-space limit can refuse; without memory for it the load fails
  // with the standard out-of-memory error.
  explicit FileReadBuffer(const std::string& name)
      : buffer_(static_cast<char*>(std::malloc(BLOCK))) {
    if (buffer_ == nullptr) throw std::bad_alloc();
    fd_ = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  }
  ~FileReadBuffer() override {
    if (fd_ >= 0) ::close(fd_);
    std::free(buffer_);
  }
  FileReadBuffer(const FileReadBuffer&) = delete;
  FileReadBuffer& operator=(const FileReadBuffer&) = delete;

  bool opened() const { return fd_ >= 0; }
  // Whether a read of the open file failed.
  bool readFailed() const { return error_ != 0; }

 protected:
  int_type underflow() override {
    if (fd_ < 0 || error_ != 0) return traits_type::eof();
    ssize_t got = 0;
    do {
      got = ::read(fd_, buffer_, BLOCK);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
      if (got < 0) error_ = errno;
      return traits_type::eof();
    }
    setg(buffer_, buffer_, buffer_ + got);
    return traits_type::to_int_type(buffer_[0]);
  }

 private:
  static constexpr std::size_t BLOCK = 64 * 1024;

  char* buffer_;
  int fd_ = -1;
  int error_ = 0;
};

// std::stod, whose invalid-argument error is raised as kind: on an empty
// value list it stands for whatever emptied the list.
double convertEntry(const std::string& entry, QueueFileError::Kind kind) {
  try {
    return std::stod(entry);
  } catch (const std::invalid_argument&) {
    throw QueueFileError(kind);
  }
}

}  // namespace

Queue::Queue(std::string fileName) {
  std::string valueList;
  QueueFileError::Kind invalidMeans = QueueFileError::Kind::BadValue;
  {
    // A stream that failed, on a missing file or on the capacity, reads
    // nothing more, which leaves the value list empty.  A read error before
    // the end of the value list makes the file unreadable, wherever it
    // falls.
    FileReadBuffer input(fileName);
    std::istream file(&input);
    file >> capacity;
    const bool capacityRead = !file.fail();
    // A stream swallows what goes wrong inside an extraction and sets
    // badbit; asking it to throw lets a value list too long for memory
    // reach the caller as std::bad_alloc.  A failed read is kept by the
    // buffer.
    if (!file.bad()) {
      try {
        file.exceptions(std::ios::badbit);
        file >> valueList;
      } catch (const std::ios_base::failure&) {
        // badbit is set, which the check below looks at.
      }
    }
    // Whatever was read before a failed read is not loaded.
    if (input.readFailed()) throw QueueFileError(QueueFileError::Kind::Unreadable);
    if (!input.opened() || file.bad()) {
      invalidMeans = QueueFileError::Kind::Unreadable;
    } else if (!capacityRead) {
      invalidMeans = QueueFileError::Kind::NoCapacity;
    }
  }  // the rest of the file is not read

  // A capacity above the range reads as its largest value, with the stream
  // failed: refused before that many slots are reserved for nothing.
  if (invalidMeans == QueueFileError::Kind::NoCapacity &&
      capacity == std::numeric_limits<std::int32_t>::max()) {
    throw QueueFileError(QueueFileError::Kind::CapacityTooLarge);
  }
  slots = allocateSlots(capacity);

  // Every comma ends an entry, and the part after the last one is an entry
  // too, so an empty list is one empty entry.
  std::string entry;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = valueList.find(',', start);
    const std::size_t end = comma == std::string::npos ? valueList.size() : comma;
    entry.assign(valueList, start, end - start);
    const double value = convertEntry(entry, invalidMeans);
    if (full()) throw std::length_error("more values than the queue's capacity");
    slots[static_cast<std::size_t>(size++)] = value;
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  rear = size % capacity;  // capacity >= size >= 1 here
}

void Queue::enQueue(double value) {
  if (full()) {
    std::cout << "the Queue is full. " << std::endl;
    return;
  }
  slots[static_cast<std::size_t>(rear)] = value;
  rear = advance(rear);
  ++size;
}

double Queue::deQueue() {
  if (empty()) {
    std::cout << "the queue is empty. " << std::endl;
    return 0.0;
  }
  double& slot = slots[static_cast<std::size_t>(front)];
  const double value = slot;
  slot = 0.0;
  front = advance(front);
  --size;
  return value;
}

void Queue::displayQueue() const {
  std::cout << "queque is: " << std::endl;
  // Each slot in the stream's default notation, which is printf's %g: six
  // significant digits.  std::to_chars writes exactly that without a stream
  // call per value, which matters for millions of slots.
  std::array<char, 4096> line{};
  constexpr std::size_t LONGEST = 16;  // "-1.79769e+308" and a tab
  std::size_t used = 0;
  for (double value : getSlots()) {
    if (line.size() - used < LONGEST) {
      std::cout.write(line.data(), static_cast<std::streamsize>(used));
      used = 0;
      if (!std::cout) return;  // standard output has failed: the rest would go nowhere
    }
    char* end = std::to_chars(line.data() + used, line.data() + line.size(), value,
                              std::chars_format::general, 6)
                    .ptr;
    *end++ = '\t';
    used = static_cast<std::size_t>(end - line.data());
  }
  std::cout.write(line.data(), static_cast<std::streamsize>(used));
  std::cout << std::endl;
}

std::span<const double> Queue::getSlots() const {
  return {slots.get(), static_cast<std::size_t>(capacity)};
}
