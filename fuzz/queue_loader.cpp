// The Queue loader fed the bytes of a queue file.  An independent reading of
// the same bytes (a string stream for the capacity and the value list, strtod
// for each entry) says what must happen: which documented error is raised, or
// which queue is built; a built queue must also keep the ring's invariants.
#include <cerrno>
#include <cmath>
#include <cstring>
#include <new>
#include <sstream>
#include <vector>

#include "Queue.h"
#include "memory_file.h"

namespace {

enum class Outcome { Built, Unreadable, NoCapacity, BadValue, OutOfRange, Negative, TooMany };

struct Expected {
  Outcome outcome = Outcome::Built;
  std::vector<double> values;
};

constexpr std::int32_t LARGEST_TRIED = 1 << 16;  // keeps the fuzzer's allocations small

Expected expect(std::int32_t capacity, bool capacityRead, const std::string& list) {
  if (capacity < 0) return {Outcome::Negative, {}};
  Expected expected;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = list.find(',', start);
    const std::string entry =
        list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(entry.c_str(), &end);
    if (end == entry.c_str()) return {capacityRead ? Outcome::BadValue : Outcome::NoCapacity, {}};
    if (errno == ERANGE) return {Outcome::OutOfRange, {}};
    if (expected.values.size() == static_cast<std::size_t>(capacity)) return {Outcome::TooMany, {}};
    expected.values.push_back(value);
    if (comma == std::string::npos) return expected;
    start = comma + 1;
  }
}

bool sameValue(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static MemoryFile file;
  const std::string content(reinterpret_cast<const char*>(data), size);

  std::istringstream reading(content);
  std::int32_t capacity = 0;
  reading >> capacity;
  const bool capacityRead = !reading.fail();
  std::string list;
  reading >> list;
  if (capacity > LARGEST_TRIED) return -1;  // not added to the corpus
  const Expected expected = expect(capacity, capacityRead, list);

  Outcome outcome = Outcome::Built;
  try {
    Queue queue(file.hold(content));
    FUZZ_CHECK(queue.getCapacity() == capacity);
    FUZZ_CHECK(queue.getFront() == 0);
    FUZZ_CHECK(static_cast<std::size_t>(queue.getSize()) == expected.values.size());
    FUZZ_CHECK(queue.getRear() == queue.getSize() % capacity);
    FUZZ_CHECK(queue.full() == (queue.getSize() == capacity));
    const auto slots = queue.getSlots();
    FUZZ_CHECK(slots.size() == static_cast<std::size_t>(capacity));
    for (std::size_t i = 0; i < slots.size(); ++i) {
      FUZZ_CHECK(sameValue(slots[i], i < expected.values.size() ? expected.values[i] : 0.0));
    }
  } catch (const QueueFileError& e) {
    FUZZ_CHECK(std::strcmp(e.what(), "stod") == 0);
    outcome = e.kind() == QueueFileError::Kind::Unreadable   ? Outcome::Unreadable
              : e.kind() == QueueFileError::Kind::NoCapacity ? Outcome::NoCapacity
                                                             : Outcome::BadValue;
  } catch (const std::out_of_range& e) {
    FUZZ_CHECK(std::strcmp(e.what(), "stod") == 0);
    outcome = Outcome::OutOfRange;
  } catch (const std::length_error&) {
    outcome = Outcome::TooMany;
  } catch (const std::bad_array_new_length&) {
    outcome = Outcome::Negative;
  }
  FUZZ_CHECK(outcome == expected.outcome);
  return 0;
}
