// Queue used through its header: the ring operations with their messages and
// the invariants after every step, the notation of the display, and what the
// loader makes of queue files, good and bad.
#include "Queue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <limits>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "run_program.h"

namespace {

using testing_support::RowName;
using testing_support::ScratchDirectory;

constexpr double INF = std::numeric_limits<double>::infinity();
// It is written as "nan"; its negation has the sign bit flipped and is written as "-nan", which
// the notation table counts on.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Collects what the code under test writes to std::cout.
class CoutCapture {
 public:
  // rdbuf(new) installs the buffer and returns the one it replaces, so one call starts the capture
  // and keeps what to restore. captured_ is declared before previous_ and therefore exists by
  // then.
  CoutCapture() : previous_(std::cout.rdbuf(captured_.rdbuf())) {}
  // Runs before the members are destroyed; without it std::cout would go on pointing into a
  // destroyed buffer. Nested captures must end in the reverse order of their creation.
  ~CoutCapture() { std::cout.rdbuf(previous_); }
  CoutCapture(const CoutCapture&) = delete;
  CoutCapture& operator=(const CoutCapture&) = delete;

  // What was written since the last call.
  std::string take() {
    std::string text = captured_.str();
    captured_.str("");
    return text;
  }

 private:
  std::ostringstream captured_;
  std::streambuf* previous_;
};

// Copies the slots in index order, not in the order they would leave: a wrapped ring can give {4,
// 2, 3} with 2 as its oldest value.
std::vector<double> slotsOf(const Queue& queue) {
  return {queue.getSlots().begin(), queue.getSlots().end()};
}

// The invariants of the ring, and 0.0 (not -0.0) in every slot that holds no value.
void expectInvariants(const Queue& queue) {
  const int capacity = queue.getCapacity();
  // A failed ASSERT leaves this function but not the calling test. The bounds guard the remainders
  // and the slot indexing further down.
  ASSERT_GE(queue.getSize(), 0);
  ASSERT_LE(queue.getSize(), capacity);
  EXPECT_EQ(queue.full(), queue.getSize() == capacity);
  EXPECT_EQ(queue.empty(), queue.getSize() == 0);
  // Such a ring is full and empty at once, and the remainders below would divide by zero.
  if (capacity == 0) return;
  ASSERT_GE(queue.getFront(), 0);
  ASSERT_LT(queue.getFront(), capacity);
  // The rear is the slot for the next value. With capacity 3, front 1 and size 3 it is (1 + 3) % 3
  // = 1, equal to the front, just as in an empty ring; the size tells the two apart.
  EXPECT_EQ(queue.getRear(), (queue.getFront() + queue.getSize()) % capacity);
  const std::vector<double> slots = slotsOf(queue);
  for (int i = 0; i < capacity; ++i) {
    // Counts how far slot i lies past the front, adding the capacity to keep the remainder from
    // going negative. With capacity 3, front 1 and size 2, slots 1, 2 and 0 have distances 0, 1
    // and 2, so slot 0 is the free one.
    const bool held = (i - queue.getFront() + capacity) % capacity < queue.getSize();
    if (!held) {
      EXPECT_EQ(slots[static_cast<std::size_t>(i)], 0.0) << "slot " << i;
      // 0.0 == -0.0 holds, so the comparison above would let a negative zero through.
      EXPECT_FALSE(std::signbit(slots[static_cast<std::size_t>(i)])) << "slot " << i;
    }
  }
}

TEST(QueueTest, FullQueueRefusesAValueAndChangesNothing) {
  CoutCapture cout;
  Queue queue = Queue::withCapacity(2);
  queue.enQueue(1);
  queue.enQueue(2);
  EXPECT_EQ(cout.take(), "");
  queue.enQueue(3);
  EXPECT_EQ(cout.take(), "the Queue is full. \n");
  EXPECT_EQ(slotsOf(queue), (std::vector<double>{1, 2}));
  EXPECT_EQ(queue.getFront(), 0);
  // Two values in two slots bring the rear round to (0 + 2) % 2 = 0, the slot of the oldest value;
  // the 1 dequeued at the end shows that the refused 3 did not overwrite it.
  EXPECT_EQ(queue.getRear(), 0);
  EXPECT_EQ(queue.getSize(), 2);
  expectInvariants(queue);
  EXPECT_EQ(queue.deQueue(), 1);
}

TEST(QueueTest, EmptyQueueGivesZeroAndChangesNothing) {
  CoutCapture cout;
  Queue queue = Queue::withCapacity(3);
  queue.enQueue(5);
  EXPECT_EQ(queue.deQueue(), 5);
  EXPECT_EQ(cout.take(), "");
  // The returned 0.0 could equally be a stored value; the message is what marks the queue as
  // empty.
  EXPECT_EQ(queue.deQueue(), 0.0);
  EXPECT_EQ(cout.take(), "the queue is empty. \n");
  EXPECT_EQ(queue.getFront(), 1);
  EXPECT_EQ(queue.getRear(), 1);
  expectInvariants(queue);
  queue.displayQueue();
  EXPECT_EQ(cout.take(), "queque is: \n0\t0\t0\t\n");
}

TEST(QueueTest, CapacityZeroIsFullAndEmptyWithoutDividing) {
  CoutCapture cout;
  Queue queue = Queue::withCapacity(0);
  // Both operations have to refuse before they take an index modulo the capacity.
  queue.enQueue(1);
  EXPECT_EQ(queue.deQueue(), 0.0);
  queue.displayQueue();
  EXPECT_EQ(cout.take(), "the Queue is full. \nthe queue is empty. \nqueque is: \n\n");
  expectInvariants(queue);
}

TEST(QueueTest, IndicesWrapAroundAndTheDisplayIsInIndexOrder) {
  CoutCapture cout;
  Queue queue = Queue::withCapacity(3);
  queue.enQueue(1);
  queue.enQueue(2);
  queue.enQueue(3);
  EXPECT_EQ(queue.getRear(), 0);
  expectInvariants(queue);
  EXPECT_EQ(queue.deQueue(), 1);
  EXPECT_EQ(slotsOf(queue), (std::vector<double>{0, 2, 3}));
  EXPECT_EQ(queue.getFront(), 1);
  // Goes into slot 0, just vacated, and so stands before the older 2 and 3 in the display.
  queue.enQueue(4);
  EXPECT_EQ(queue.getRear(), 1);
  expectInvariants(queue);
  queue.displayQueue();
  EXPECT_EQ(cout.take(), "queque is: \n4\t2\t3\t\n");
  EXPECT_EQ(queue.deQueue(), 2);
  EXPECT_EQ(queue.deQueue(), 3);
  EXPECT_EQ(queue.deQueue(), 4);
  EXPECT_TRUE(queue.empty());
  // Four values have gone in and four have come out, so both indices stand at 4 % 3 = 1 and the
  // next value lands in slot 1.
  EXPECT_EQ(queue.getFront(), queue.getRear());
  expectInvariants(queue);
  queue.enQueue(9);
  EXPECT_EQ(slotsOf(queue), (std::vector<double>{0, 9, 0}));
  expectInvariants(queue);
}

TEST(QueueTest, VacatedSlotsShowZero) {
  CoutCapture cout;
  Queue queue = Queue::withCapacity(4);
  for (double value : {7.0, 8.0, 9.0}) queue.enQueue(value);
  queue.displayQueue();
  EXPECT_EQ(queue.deQueue(), 7);
  EXPECT_EQ(queue.deQueue(), 8);
  queue.displayQueue();
  EXPECT_EQ(cout.take(), "queque is: \n7\t8\t9\t0\t\nqueque is: \n0\t0\t9\t0\t\n");
  expectInvariants(queue);
}

TEST(QueueTest, NegativeCapacityIsRefused) {
  // std::bad_array_new_length derives from std::bad_alloc, not the other way round, so a plain
  // allocation failure would not pass here.
  EXPECT_THROW(Queue::withCapacity(-1), std::bad_array_new_length);
}

struct NotationCase {
  const char* name;
  double value;
  const char* text;
};

class NotationTest : public ::testing::TestWithParam<NotationCase> {};

TEST_P(NotationTest, SlotsAreWrittenInTheStreamsDefaultNotation) {
  CoutCapture cout;
  Queue queue = Queue::withCapacity(1);
  queue.enQueue(GetParam().value);
  queue.displayQueue();
  EXPECT_EQ(cout.take(), std::string("queque is: \n") + GetParam().text + "\t\n");
}

// The default is six significant digits, with exponent form when the decimal exponent is below -4
// or at least 6. So 123.4567 becomes 123.457, 1e6 becomes 1e+06 and 0.00001 becomes 1e-05.
INSTANTIATE_TEST_SUITE_P(
    Values, NotationTest,
    ::testing::Values(NotationCase{"Fraction", 15.5, "15.5"}, NotationCase{"Negative", -6, "-6"},
                      NotationCase{"Zero", 0.0, "0"}, NotationCase{"NegativeZero", -0.0, "-0"},
                      NotationCase{"SixDigits", 2.0 / 3.0, "0.666667"},
                      NotationCase{"Rounded", 123.4567, "123.457"},
                      NotationCase{"Million", 1e6, "1e+06"},
                      NotationCase{"Small", 0.00001, "1e-05"}, NotationCase{"Infinity", INF, "inf"},
                      NotationCase{"MinusInfinity", -INF, "-inf"},
                      NotationCase{"NotANumber", NaN, "nan"},
                      NotationCase{"NegativeNotANumber", -NaN, "-nan"}),
    RowName());

// The display writes what a stream writes by default for every value: the
// same six significant digits, exponents, signed zeros, infinities and NaNs.
TEST(NotationTest, DisplayMatchesTheStreamForEveryKindOfValue) {
  // Includes values on either side of a change of form: 123456 is written in full, 1234567 as
  // 1.23457e+06, and 999999.5 rounds up to 1e+06.
  std::vector<double> values = {
      0.1,    1.0 / 3,         999999.5, 1234567, 123456,
      0.0001, 0.00009999995,   1e-300,   5e-324,  std::numeric_limits<double>::max(),
      -1e21,  -0.000123456789, 42,       -NaN,    INF};
  for (double v = 1e-12; v < 1e12; v *= 7.3) values.push_back(v);
  // One slot per value: none is refused, and with the front at 0 the index order of the display is
  // the order of the list.
  Queue queue = Queue::withCapacity(static_cast<std::int32_t>(values.size()));
  std::ostringstream expected;
  expected << "queque is: \n";
  for (double value : values) {
    queue.enQueue(value);
    expected << value << '\t';
  }
  expected << '\n';
  CoutCapture cout;
  queue.displayQueue();
  EXPECT_EQ(cout.take(), expected.str());
}

// Displays of several KiB, which the display writes out in pieces: each
// piece must start empty, and hold the longest value that fits. The
// expected line comes from the stream, value by value.
struct LongDisplayCase {
  const char* name;
  std::vector<double> values;  // in the first slots; the rest hold 0
  std::int32_t capacity;
};

class LongDisplayTest : public ::testing::TestWithParam<LongDisplayCase> {};

TEST_P(LongDisplayTest, IsTheStreamsLineWhole) {
  Queue queue = Queue::withCapacity(GetParam().capacity);
  for (double value : GetParam().values) queue.enQueue(value);
  std::ostringstream expected;
  expected << "queque is: \n";
  for (double slot : slotsOf(queue)) expected << slot << '\t';
  expected << '\n';
  ASSERT_GT(expected.str().size(), 4 * 4096U);  // several pieces of any buffer of 4 KiB
  CoutCapture cout;
  queue.displayQueue();
  const std::string got = cout.take();
  EXPECT_EQ(got.size(), expected.str().size());
  EXPECT_TRUE(got == expected.str()) << "the display differs from the stream's";
}

// Values of every length of the longest forms, "-1.23457e+308" and the like.
std::vector<double> longestForms() {
  std::vector<double> values;
  for (int i = 0; i < 1500; ++i) {
    values.push_back(i % 3 == 0 ? -1.2345678e308 : i % 3 == 1 ? -4.9406564e-324 : -0.00012345678);
  }
  return values;
}

INSTANTIATE_TEST_SUITE_P(
    Displays, LongDisplayTest,
    ::testing::Values(LongDisplayCase{"ManyEmptySlots", {1}, 12000},
                      LongDisplayCase{"LongestFormsOnly", std::vector<double>(1500, -1.2345678e308),
                                      1500},
                      LongDisplayCase{"LongestFormsOfEachKind", longestForms(), 1500}),
    RowName());

// What a load gave: a queue's state, or which error it raised.
enum class Failure {
  None,
  Unreadable,
  NoCapacity,
  CapacityTooLarge,
  BadValue,
  OutOfRange,
  NegativeCapacity,
  TooManyValues,
  NoMemory,
};

struct Loaded {
  Failure failure = Failure::None;
  std::vector<double> slots;
  int size = 0;
  int rear = 0;
};

// Turns the constructor's exceptions into values, so that one table can hold good and bad files
// alike. After a failure the slots, size and rear keep their defaults.
Loaded load(const std::string& fileName) {
  Loaded result;
  try {
    Queue queue(fileName);
    expectInvariants(queue);
    EXPECT_EQ(queue.getFront(), 0);
    result.slots = slotsOf(queue);
    result.size = queue.getSize();
    result.rear = queue.getRear();
  } catch (const QueueFileError& e) {
    EXPECT_STREQ(e.what(), "stod");
    switch (e.kind()) {
      case QueueFileError::Kind::Unreadable:
        result.failure = Failure::Unreadable;
        break;
      case QueueFileError::Kind::NoCapacity:
        result.failure = Failure::NoCapacity;
        break;
      case QueueFileError::Kind::CapacityTooLarge:
        result.failure = Failure::CapacityTooLarge;
        break;
      case QueueFileError::Kind::BadValue:
        result.failure = Failure::BadValue;
        break;
    }
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "stod");
    result.failure = Failure::OutOfRange;
  } catch (const std::length_error&) {
    result.failure = Failure::TooManyValues;
  } catch (const std::bad_array_new_length&) {
    // This type derives from std::bad_alloc, so its handler has to stand before that one; in the
    // other order a negative capacity would be reported as NoMemory.
    result.failure = Failure::NegativeCapacity;
  } catch (const std::bad_alloc&) {
    result.failure = Failure::NoMemory;
  }
  return result;
}

// NaN matches NaN, and zeros match by sign too.
bool sameValues(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // NaN compares unequal even to itself, so a pair of them is let through first, whatever their
    // signs.
    if (std::isnan(a[i]) && std::isnan(b[i])) continue;
    if (a[i] != b[i] || std::signbit(a[i]) != std::signbit(b[i])) return false;
  }
  return true;
}

// The slots, size and rear count for files that load; their defaults let a row for a bad file stop
// after the failure.
struct LoadCase {
  const char* name;
  std::string content;
  Failure failure;
  std::vector<double> slots = {};
  int size = 0;
  int rear = 0;
};

class LoaderTest : public ::testing::TestWithParam<LoadCase> {};

TEST_P(LoaderTest, LoadsTheFileOrRaisesItsError) {
  const LoadCase& c = GetParam();
  ScratchDirectory scratch;
  const Loaded loaded = load(scratch.write("Queue.txt", c.content).string());
  ASSERT_EQ(loaded.failure, c.failure);
  if (c.failure != Failure::None) return;
  EXPECT_TRUE(sameValues(loaded.slots, c.slots)) << ::testing::PrintToString(loaded.slots);
  EXPECT_EQ(loaded.size, c.size);
  EXPECT_EQ(loaded.rear, c.rear);
}

// One entry in a queue of capacity 1: how std::stod converts it.
LoadCase entry(const char* name, const std::string& text, double value) {
  return {name, "1\n" + text + "\n", Failure::None, {value}, 1, 0};
}
LoadCase badEntry(const char* name, const std::string& text, Failure failure) {
  return {name, "1\n" + text + "\n", failure};
}

// The longest numeric beginning is converted and the rest of the entry dropped: "1.5x" gives 1.5,
// "1e" gives 1 and "0x" gives 0. An entry without such a beginning is a BadValue; a number beyond
// the range of a double is OutOfRange.
INSTANTIATE_TEST_SUITE_P(
    Entries, LoaderTest,
    ::testing::Values(entry("SignedExponent", "+2.5e1", 25), entry("UpperExponent", "-1E-2", -0.01),
                      entry("LeadingPoint", ".5", 0.5), entry("TrailingPoint", "5.", 5),
                      entry("HexFloat", "0x1p4", 16), entry("Inf", "inf", INF),
                      entry("MinusInfinity", "-Infinity", -INF), entry("NaN", "NaN", NaN),
                      entry("TrailingLetterIgnored", "1.5x", 1.5), entry("TrailingWord", "2abc", 2),
                      entry("AfterExponent", "1e5x", 1e5), entry("BareExponent", "1e", 1),
                      entry("SecondPoint", "3.0.1", 3), entry("BareHexPrefix", "0x", 0),
                      badEntry("LetterFirst", "x1", Failure::BadValue),
                      badEntry("LoneMinus", "-", Failure::BadValue),
                      badEntry("LonePoint", ".", Failure::BadValue),
                      badEntry("Overflow", "1e999", Failure::OutOfRange),
                      badEntry("NegativeOverflow", "-1e999", Failure::OutOfRange),
                      badEntry("Underflow", "1e-400", Failure::OutOfRange)),
    RowName());

// The capacity ends where its digits end, and the value list may begin right there: "3.5,1" is
// capacity 3 with .5 and 1, and "0x10" is capacity 0 with the entry "x10". The list needs at least
// one value, so "3\n" is refused.
INSTANTIATE_TEST_SUITE_P(
    Files, LoaderTest,
    ::testing::Values(
        LoadCase{"ExactlyFull", "3\n1.5,2,3\n", Failure::None, {1.5, 2, 3}, 3, 0},
        LoadCase{"OneOfFive", "5\n7\n", Failure::None, {7, 0, 0, 0, 0}, 1, 1},
        LoadCase{"OneLine", "5 7,8", Failure::None, {7, 8, 0, 0, 0}, 2, 2},
        LoadCase{"BlankLinesBetween", "5\n\n\n7,8\n", Failure::None, {7, 8, 0, 0, 0}, 2, 2},
        LoadCase{"CarriageReturns", "2\r\n1,2\r\n", Failure::None, {1, 2}, 2, 0},
        LoadCase{"LaterLinesIgnored", "2\n1,2\n3,4\nnot read\n", Failure::None, {1, 2}, 2, 0},
        LoadCase{"SpaceEndsTheList", "3\n1.5 2.5\n", Failure::None, {1.5, 0, 0}, 1, 1},
        LoadCase{"PlusCapacity", "+4\n1\n", Failure::None, {1, 0, 0, 0}, 1, 1},
        LoadCase{"LeadingZeros", "007\n1\n", Failure::None, {1, 0, 0, 0, 0, 0, 0}, 1, 1},
        LoadCase{"ListRightAfterCapacity", "3.5,1\n", Failure::None, {0.5, 1, 0}, 2, 2},
        LoadCase{"TrailingComma", "3\n1,2,\n", Failure::BadValue},
        LoadCase{"LeadingComma", "3\n,1\n", Failure::BadValue},
        LoadCase{"DoubledComma", "3\n1,,2\n", Failure::BadValue},
        LoadCase{"SpaceAfterComma", "3\n1.5, 2.5\n", Failure::BadValue},
        LoadCase{"CommaRightAfterCapacity", "3,1,2\n", Failure::BadValue},
        LoadCase{"NoValueList", "3\n", Failure::BadValue},
        LoadCase{"HexCapacity", "0x10\n", Failure::BadValue},
        LoadCase{"EmptyFile", "", Failure::NoCapacity},
        LoadCase{"NoNumberFirst", "four\n1,2\n", Failure::NoCapacity},
        LoadCase{"NegativeCapacity", "-1\n1\n", Failure::NegativeCapacity},
        LoadCase{"BelowTheIntRange", "-99999999999\n1\n", Failure::NegativeCapacity},
        LoadCase{"AboveTheIntRange", "2147483648\n1\n", Failure::CapacityTooLarge},
        LoadCase{"MoreValuesThanCapacity", "2\n1,2,3\n", Failure::TooManyValues},
        LoadCase{"CapacityZero", "0\n1\n", Failure::TooManyValues},
        LoadCase{"ValueOutOfRange", "2\n1,1e999\n", Failure::OutOfRange}),
    RowName());

TEST(LoaderFileTest, AValueListOfManyMegabytesIsReadWhole) {
  constexpr int COUNT = 400000;
  std::string list;
  // The fraction .25 is exact in binary, so the values can be compared with ==. The list comes to
  // about 3.9 million bytes.
  for (int i = 0; i < COUNT; ++i) list += std::to_string(i) + ".25,";
  // A comma left at the end would be followed by an empty entry, which the loader refuses as a
  // BadValue.
  list.pop_back();
  ScratchDirectory scratch;
  // One slot more than there are values keeps the rear from wrapping to 0 and leaves a last slot
  // that must show 0.
  const Queue queue(scratch.write("Queue.txt", std::to_string(COUNT + 1) + "\n" + list).string());
  ASSERT_EQ(queue.getSize(), COUNT);
  EXPECT_EQ(queue.getSlots()[0], 0.25);
  EXPECT_EQ(queue.getSlots()[COUNT - 1], COUNT - 1 + 0.25);
  EXPECT_EQ(queue.getSlots()[COUNT], 0.0);
  EXPECT_EQ(queue.getRear(), COUNT);
}

TEST(LoaderFileTest, MissingFileOrDirectoryIsUnreadable) {
  ScratchDirectory scratch;
  EXPECT_EQ(load((scratch.path() / "missing.txt").string()).failure, Failure::Unreadable);
  // On Linux a directory can be opened for reading and fails at the read, so a failed read has to
  // be noticed as well as a failed open.
  EXPECT_EQ(load(scratch.path().string()).failure, Failure::Unreadable);
}

// The slots of the largest capacity are not written before they are used,
// so a bad value list fails at once (or the reservation fails, where memory
// is short); a capacity above it is refused before any slot is reserved.
TEST(LoaderFileTest, HugeCapacityFailsAtOnce) {
  ScratchDirectory scratch;
  const Failure bad = load(scratch.write("Queue.txt", "2147483647\nx\n").string()).failure;
  EXPECT_TRUE(bad == Failure::BadValue || bad == Failure::NoMemory);
  EXPECT_EQ(load(scratch.write("Queue.txt", "99999999999\n1\n").string()).failure,
            Failure::CapacityTooLarge);
}

}  // namespace
