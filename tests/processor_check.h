// Support for the tests of the check that decides whether the avx2 scan can
// run: rows of the word that tells of LZCNT, with its bit written out here
// from the processor manuals, and what the kernel says of the processor in
// /proc/cpuinfo.
#pragma once

#include <cstdint>
#include <fstream>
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

}  // namespace testing_support
