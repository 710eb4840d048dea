// The file that a whole scan reads and the output that it writes, held in
// memory, for the programs' code compiled into a fuzz target or a test:
// read(2) of a descriptor opened on the path that hold() gives reads the
// bytes held (and fails with EIO from a given offset on, as a failing disk
// would), and write(2) or writev(2) to outputFd() keeps what is written and
// the size of each write.  So a scan costs no system call but its open, fstat and close,
// and a test can tell how its output was cut into writes.  Every other open,
// read, write and close goes to the system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace memory_io {

// Holds text as the file's content, readable up to failFrom (when set), in
// place of what was held before; gives the file's path, the same each time.
const char* hold(std::string_view text, std::optional<std::size_t> failFrom = std::nullopt);

// The descriptor of the output, open for writing.
int outputFd();

// Forgets what has been written.
void clearOutput();

// What has been written since clearOutput(), and the size of each write.
const std::string& output();
const std::vector<std::size_t>& writeSizes();

}  // namespace memory_io

// The sizes that a whole-input fuzz case runs its scans at, taken from its
// first FUZZ_HEADER bytes: the read size (1 to 512 bytes), so that words and
// runs straddle reads at every offset; how much of a wrong word typo_check
// holds (64 to 4,144 bytes); and the output buffer's capacity (4 to 20 KiB),
// so that a few KiB of text stream a word, fill the output and meet the
// fast copies' limits.  A case shorter than the header is all text.
struct FuzzSizes {
  std::size_t read = 1;
  std::size_t hold = 64;
  std::size_t output = 4096;
};

constexpr std::size_t LARGEST_FUZZ_OUTPUT = 4096 + 255 * 64;

constexpr std::size_t FUZZ_HEADER = 4;

inline FuzzSizes takeFuzzSizes(const std::uint8_t*& data, std::size_t& size) {
  FuzzSizes sizes;
  if (size < FUZZ_HEADER) return sizes;
  sizes.read = 1 + ((std::size_t{data[0]} << 8 | data[1]) % 512);
  sizes.hold = 64 + std::size_t{data[2]} * 16;
  sizes.output = 4096 + std::size_t{data[3]} * 64;
  data += FUZZ_HEADER;
  size -= FUZZ_HEADER;
  return sizes;
}
