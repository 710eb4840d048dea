// Support for the tests of the check that decides whether the avx2 scan can
// run: rows of the word that tells of LZCNT, with its bit written out here
// from the processor manuals, and what the kernel says of the processor in
// /proc/cpuinfo.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iostream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace testing_support {

// Why a test of a scan that needs AVX2 is skipped.
inline constexpr const char* NO_AVX2 =
    "this processor lacks AVX2 or the bit instructions that came with it: the avx2 scan "
    "cannot run here";

// An extended processor information word (CPUID 0x80000001, ECX), and
// whether it tells of LZCNT.
struct LzcntRow {
  const char* name;
  std::uint32_t extendedInfoEcx;
  bool lzcnt;
};

inline constexpr std::uint32_t LZCNT = 1U << 5, SSE4A = 1U << 6;

// LZCNT told from its neighbour SSE4A, alone and among every other bit.
inline const std::vector<LzcntRow> LZCNT_ROWS = {
    {"LzcntBitAlone", LZCNT, true},
    {"Sse4aBitAlone", SSE4A, false},
    {"EveryBit", ~0U, true},
    {"EveryBitButLzcnt", ~LZCNT, false},
    {"NoBit", 0, false},
};

// The flags of the first processor in /proc/cpuinfo, by the kernel's names;
// none where the file or its flags line cannot be read.
inline std::optional<std::set<std::string>> cpuinfoFlags() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  for (std::string line; std::getline(cpuinfo, line);) {
    if (!line.starts_with("flags")) continue;
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) return std::nullopt;
    std::istringstream words(line.substr(colon + 1));
    std::set<std::string> flags;
    for (std::string flag; words >> flag;) flags.insert(flag);
    return flags;
  }
  return std::nullopt;
}

// Whether the kernel's flags allow the avx2 scan: AVX2, BMI1, BMI2 and LZCNT,
// which the kernel calls "abm".  The kernel lists AVX2 only where it saves
// the AVX registers.
inline bool flagsAllowAvx2(const std::set<std::string>& flags) {
  return flags.contains("avx2") && flags.contains("bmi1") && flags.contains("bmi2") &&
         flags.contains("abm");
}

// The name of a scan that a build may run; Choice is a program's ScanChoice.
template <typename Choice>
const char* nameOfScan(Choice scan) {
  switch (scan) {
    case Choice::WordLoop:
      return "word loop";
    case Choice::Sse2:
      return "sse2";
    case Choice::Avx2:
      return "avx2";
  }
  return "unknown";
}

// Holds the scan that a program's default build chose to what the kernel's
// flags allow, and says which it is, in the test's output and as its "scan"
// property.  avx2Found: what the program found of AVX2, in a build with the
// mask scans; none in one with the word loop alone.
template <typename Choice>
void expectTheScanThatTheFlagsAllow(const char* program, Choice chosen,
                                    std::optional<bool> avx2Found) {
  if (!avx2Found) {
    EXPECT_EQ(chosen, Choice::WordLoop);
  } else {
    const std::optional<std::set<std::string>> flags = cpuinfoFlags();
    if (!flags) GTEST_SKIP() << "/proc/cpuinfo lists no flags to hold the choice to";
    const bool avx2 = flagsAllowAvx2(*flags);
    EXPECT_EQ(*avx2Found, avx2) << "/proc/cpuinfo has avx2, bmi1, bmi2 and abm: " << avx2;
    EXPECT_EQ(chosen, avx2 ? Choice::Avx2 : Choice::Sse2);
  }
  ::testing::Test::RecordProperty("scan", nameOfScan(chosen));
  std::cout << program << "'s default build runs the " << nameOfScan(chosen)
            << " scan on this processor\n";
}

}  // namespace testing_support
