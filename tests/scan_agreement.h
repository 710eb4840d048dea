// Holds every scan of a text program to its word loop, inside the test
// suite and on every machine: each seed of the program's fuzz corpus, after
// every number of leading spaces from 0 to 63 (so that each byte meets every
// place of a 64-byte block), read in blocks of a given size (so that words,
// runs and tokens straddle reads everywhere), must give what the word loop
// gives when it reads the same input in whole blocks.  Leading spaces change
// no report of either program.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "fuzz/memory_file.h"
#include "run_program.h"

namespace testing_support {

// A whole scan of the file at path, reading readSize bytes at a time: gives
// what it writes.
using ScanRun = std::function<std::string(const char* path, std::size_t readSize)>;

// The read sizes: single bytes, sizes below, at and above a block, and the
// programs' own.  A read of n bytes makes a wrong word longer than 8n bytes
// pass the bound past which typo_check's mask scan writes it as it reads it.
inline constexpr std::array<std::size_t, 9> READ_SIZES = {1,  3,   7,    63,        64,
                                                          65, 200, 4096, 256 * 1024};

// Names a row of read sizes: "Of64Bytes".
struct ReadSizeName {
  std::string operator()(const ::testing::TestParamInfo<std::size_t>& row) const {
    return "Of" + std::to_string(row.param) + "Bytes";
  }
};

struct NamedScan {
  const char* name;
  ScanRun run;
};

// One whole scan of the file at path, reading readSize bytes at a time, with
// a program's own standard output, output buffer and input file: what it
// writes.
template <typename StandardOutput, typename Buffer, typename File, int (*scan)(File&, Buffer&)>
std::string runScan(const char* path, std::size_t readSize) {
  static MemoryFile written;
  written.hold("");
  StandardOutput out(written.fd());
  Buffer buffer(out);
  File file(buffer, readSize);
  EXPECT_EQ(file.open(path, nullptr), File::Opening::Opened);
  EXPECT_EQ(scan(file, buffer), 0);
  buffer.flush();
  EXPECT_TRUE(out.close());
  return written.contents();
}

inline void expectEveryScanAgrees(const std::filesystem::path& seeds, std::size_t readSize,
                                  const ScanRun& wordLoop, std::size_t wholeBlock,
                                  const std::vector<NamedScan>& scans) {
  std::vector<std::filesystem::path> paths;
  for (const auto& entry : std::filesystem::directory_iterator(seeds)) paths.push_back(entry);
  std::sort(paths.begin(), paths.end());
  ASSERT_FALSE(paths.empty()) << "no seeds in " << seeds;
  static MemoryFile input;
  for (const std::filesystem::path& seed : paths) {
    // The fuzz target takes the first two bytes, if there are two, for its read size.
    const std::string content = readFile(seed);
    const std::string text = content.size() < 2 ? content : content.substr(2);
    for (std::size_t offset = 0; offset < 64; ++offset) {
      const char* name = input.hold(std::string(offset, ' ') + text);
      const std::string expected = wordLoop(name, wholeBlock);
      for (const NamedScan& scan : scans) {
        const std::string got = scan.run(name, readSize);
        EXPECT_TRUE(got == expected)
            << scan.name << " on " << seed.filename().string() << " after " << offset
            << " spaces:\n  got      " << ::testing::PrintToString(got) << "\n  expected "
            << ::testing::PrintToString(expected);
        if (got != expected) return;  // one report a read size is enough
      }
    }
  }
}

}  // namespace testing_support
