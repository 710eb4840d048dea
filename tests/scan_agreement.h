// Holds each scan of a text program, the word loop and the bit masks with
// each instruction set alike, to an independent report, inside the test
// suite and on every machine.  The report comes from the rules written out
// in the oracle of the program (fuzz/typo_report.h, fuzz/consonant_report.h),
// over words cut from the text by the oracle itself, never through the
// program's reader, buffers, writers or rules.  A scan runs on the text after
// a number of leading spaces (which change no report, and move every byte to
// another place of a 64-byte block), at sizes that the test gives (its read
// size, how much of a wrong word it holds, its output buffer's capacity),
// into each destination, and again with reading failing at given places.
// A row for a scan that this processor cannot run is skipped, and says why.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "fuzz/memory_io.h"
#include "processor_check.h"
#include "run_program.h"

namespace testing_support {

// The sizes a scan runs at: the program's own, or scaled down so that a few
// KiB of text reach what megabytes reach at the program's.
struct ScanSizes {
  const char* name;
  std::size_t read;    // one read(2)
  std::size_t hold;    // typo_check: how much of a wrong word is held, 64 at the least
  std::size_t output;  // the output buffer's capacity
};

// Where the output goes: a regular file, or a pipe, into which no write is
// longer than PIPE_BUF (the buffer's own cap, as the program sets it).
enum class Destination { File, Pipe };

inline const char* nameOf(Destination destination) {
  return destination == Destination::File ? "a file" : "a pipe";
}

// What one scan gave.
struct ScanOutcome {
  std::string out;
  int error = 0;                    // what the scan returned
  std::vector<std::size_t> writes;  // the size of each write(2) of the output
};

struct Scan {
  const char* name;     // in a report: "word loop"
  const char* rowName;  // in a row's name: "WordLoop"
  bool wordLoop;
  bool needsAvx2;  // the processor must have AVX2 and the bit instructions that came with it
  std::function<ScanOutcome(const char* path, const ScanSizes&, Destination)> run;
};

// A scan in a row's parameters, by its name.
inline void PrintTo(const Scan& scan, std::ostream* out) {
  *out << scan.name;
}

// The report that a scan must give of text, read until failFrom (when set)
// and failing there; the word loop's may differ from the others'.
using Oracle = std::function<std::string(std::string_view text, std::optional<std::size_t> failFrom,
                                         const ScanSizes& sizes, bool wordLoop)>;

// Runs scan on text after `offset` spaces, at sizes, into every
// destination, and then once for each place of failures (counted in text)
// with reading failing from there on.  Each run must give what oracle says,
// and return 0, or EIO when reading failed.  False after the first run that
// does not, which it reports with label.
inline bool expectTheScanAgrees(const Scan& scan, const Oracle& oracle, const std::string& text,
                                std::size_t offset, const ScanSizes& sizes,
                                const std::vector<Destination>& destinations,
                                const std::vector<std::size_t>& failures,
                                const std::string& label) {
  const std::string shifted = std::string(offset, ' ') + text;
  std::vector<std::optional<std::size_t>> runs = {std::nullopt};
  for (const std::size_t failure : failures) {
    EXPECT_LE(failure, text.size()) << label << ": a failure past the end fails nothing";
    runs.emplace_back(offset + failure);
  }
  for (const std::optional<std::size_t>& failFrom : runs) {
    const char* path = memory_io::hold(shifted, failFrom);
    const std::string expected = oracle(shifted, failFrom, sizes, scan.wordLoop);
    for (const Destination destination : destinations) {
      const ScanOutcome got = scan.run(path, sizes, destination);
      const std::string where =
          label + ", " + scan.name + " at " + sizes.name + " sizes into " + nameOf(destination) +
          " after " + std::to_string(offset) + " spaces" +
          (failFrom ? ", reading failing at " + std::to_string(*failFrom) : std::string());
      EXPECT_TRUE(got.out == expected)
          << where << ": " << got.out.size() << " bytes against " << expected.size()
          << "\n  got      " << ::testing::PrintToString(got.out.substr(0, 2000)) << "\n  expected "
          << ::testing::PrintToString(expected.substr(0, 2000));
      const int error = failFrom ? EIO : 0;
      EXPECT_EQ(got.error, error) << where;
      // A line that streams, being longer than the hold, goes out in pieces.
      const std::size_t whole = std::min(std::size_t{PIPE_BUF}, sizes.hold);
      const std::string torn =
          destination == Destination::Pipe ? tornLines(got.out, got.writes, whole) : "";
      EXPECT_EQ(torn, "") << where;
      if (got.out != expected || got.error != error || !torn.empty()) return false;
    }
  }
  return true;
}

// Every seed of the fuzz corpus in directory after 0 to 63 spaces, at the
// program's sizes (`production`, with the read size of the row); and after a
// few of those numbers of spaces at the least sizes (`least`), with reading
// failing halfway.  Stops at the first disagreement: one report a row.
inline void expectTheCorpusAgrees(const Scan& scan, const Oracle& oracle,
                                  const std::filesystem::path& directory,
                                  const ScanSizes& production, const ScanSizes& least,
                                  const std::vector<Destination>& destinations);

// A text where the reader, the hold, the output buffer and the fast copies
// meet, made for given sizes, and the places where reading is made to fail.
struct MeetingSeed {
  const char* name;
  std::function<std::string(const ScanSizes&)> text;
  std::function<std::vector<std::size_t>(const ScanSizes&)> failures;
};

// A meeting seed at sizes, after 0 and 37 spaces; at the program's sizes
// (`production`), where a run costs more, after 37 alone.
inline void expectTheSeedAgrees(const Scan& scan, const Oracle& oracle, const MeetingSeed& seed,
                                const ScanSizes& sizes, bool production,
                                const std::vector<Destination>& destinations) {
  const std::string text = seed.text(sizes);
  for (const std::size_t offset : {0UL, 37UL}) {
    if (production && offset == 0) continue;
    if (!expectTheScanAgrees(scan, oracle, text, offset, sizes, destinations, seed.failures(sizes),
                             seed.name)) {
      return;
    }
  }
}

// Names a row of a scan, a seed and its sizes: "Avx2GiantWrongWordsInARowAtSmall".
struct MeetingRowName {
  std::string operator()(
      const ::testing::TestParamInfo<std::tuple<Scan, MeetingSeed, ScanSizes>>& row) const {
    return std::string(std::get<0>(row.param).rowName) + std::get<1>(row.param).name + "At" +
           std::get<2>(row.param).name;
  }
};

// The seeds of a fuzz corpus, by file name, without the header that gives a
// fuzz case its sizes, in the order of their names.
inline std::vector<std::pair<std::string, std::string>> corpusSeeds(
    const std::filesystem::path& directory) {
  std::vector<std::pair<std::string, std::string>> seeds;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    const std::string content = readFile(entry.path());
    seeds.emplace_back(entry.path().filename().string(),
                       content.size() < FUZZ_HEADER ? content : content.substr(FUZZ_HEADER));
  }
  std::sort(seeds.begin(), seeds.end());
  EXPECT_FALSE(seeds.empty()) << "no seeds in " << directory;
  return seeds;
}

// The read sizes: single bytes, sizes below, at and above a block, and the
// programs' own.
inline constexpr std::array<std::size_t, 9> READ_SIZES = {1,  3,   7,    63,        64,
                                                          65, 200, 4096, 256 * 1024};

// Names a row of a scan and a read size: "WordLoopOf64Bytes".
struct ReadSizeRowName {
  std::string operator()(const ::testing::TestParamInfo<std::tuple<Scan, std::size_t>>& row) const {
    return std::string(std::get<0>(row.param).rowName) + "Of" +
           std::to_string(std::get<1>(row.param)) + "Bytes";
  }
};

inline void expectTheCorpusAgrees(const Scan& scan, const Oracle& oracle,
                                  const std::filesystem::path& directory,
                                  const ScanSizes& production, const ScanSizes& least,
                                  const std::vector<Destination>& destinations) {
  for (const auto& [name, seed] : corpusSeeds(directory)) {
    for (std::size_t offset = 0; offset < 64; ++offset) {
      if (!expectTheScanAgrees(scan, oracle, seed, offset, production, destinations, {}, name)) {
        return;
      }
      if (offset % 16 != 1) continue;
      if (!expectTheScanAgrees(scan, oracle, seed, offset, least, destinations, {seed.size() / 2},
                               name)) {
        return;
      }
    }
  }
}

}  // namespace testing_support
