// Queue: a circular queue (ring buffer) of doubles whose capacity is fixed
// when it is built, loaded from a queue file.  Its messages and displays go
// to standard output, through std::cout.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>

// The loader raises std::invalid_argument("stod") for four different
// reasons; it raises it as this subclass, so that a caller who wants to can
// tell them apart.
class QueueFileError : public std::invalid_argument {
 public:
  enum class Kind {
    Unreadable,  // the file is missing or cannot be read
    NoCapacity,        // the file does not start with a whole number
    CapacityTooLarge,  // the capacity is larger than 2147483647
    BadValue,          // a value of the list is empty or is not a number
  };
  explicit QueueFileError(Kind kind) : std::invalid_argument("stod"), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

class Queue {
 public:
  // Loads the queue file fileName: a decimal capacity, then one word of
  // comma-separated numbers, at least one and at most capacity of them, which
  // fill the first slots in order.  The rest of the file is not read.
  // Throws QueueFileError (a std::invalid_argument, "stod") for a missing or
  // unreadable file, a missing capacity, a capacity above the range of
  // std::int32_t (before any slot is reserved) or a value that is not a number;
  // std::out_of_range ("stod") for a value outside the range of a double;
  // std::bad_array_new_length for a negative capacity; std::length_error for
  // more values than capacity; std::bad_alloc when the slots or the value
  // list cannot be had.
  explicit Queue(std::string fileName);

  // An empty queue of the given capacity.  Precondition: capacity >= 0
  // (std::bad_array_new_length otherwise).
  static Queue withCapacity(std::int32_t capacity);

  Queue(const Queue&) = delete;
  Queue& operator=(const Queue&) = delete;

  // Appends value, or writes "the Queue is full. " and drops it.
  void enQueue(double value);
  // Removes and gives the oldest value, leaving 0 in its slot; on an empty
  // queue writes "the queue is empty. " and gives 0.
  double deQueue();
  // Writes "queque is: ", then every slot in index order, each followed by a tab.
  void displayQueue() const;

  bool full() const { return size == capacity; }
  bool empty() const { return size == 0; }

  std::int32_t getFront() const { return front; }
  std::int32_t getRear() const { return rear; }
  std::int32_t getCapacity() const { return capacity; }
  std::int32_t getSize() const { return size; }
  std::span<const double> getSlots() const;

 private:
  struct FreeSlots {
    void operator()(double* p) const { std::free(p); }
  };

  explicit Queue(std::int32_t slotCount);  // empty, every slot 0.0
  static std::unique_ptr<double[], FreeSlots> allocateSlots(std::int32_t count);
  std::int32_t advance(std::int32_t index) const { return (index + 1) % capacity; }

  // Invariants: 0 <= size <= capacity; front and rear lie in [0, capacity)
  // when capacity > 0; rear == (front + size) % capacity; the slots from
  // front on hold the values, oldest first, and every other slot holds 0.0.
  std::int32_t front = 0;
  std::int32_t rear = 0;
  std::int32_t capacity = 0;
  std::int32_t size = 0;
  std::unique_ptr<double[], FreeSlots> slots;
};
