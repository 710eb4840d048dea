// Support for the tests of the check that decides whether the avx2 scan can
// run: rows of the processor's words, with the bits that matter written out
// here from the processor manuals, and what the kernel says of the
// processor in /proc/cpuinfo.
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

// The words that CPUID and XGETBV give, and whether the avx2 scan can run
// on a processor that gives them.
struct ProcessorRow {
  const char* name;
  std::uint32_t featureEcx;          // CPUID 1, ECX
  std::uint32_t extendedFeatureEbx;  // CPUID 7.0, EBX
  std::uint32_t extendedInfoEcx;     // CPUID 0x80000001, ECX
  std::uint64_t savedState;          // XCR0
  bool runsAvx2;
};

inline constexpr std::uint32_t OSXSAVE = 1U << 27, AVX = 1U << 28;              // CPUID 1, ECX
inline constexpr std::uint32_t BMI1 = 1U << 3, AVX2 = 1U << 5, BMI2 = 1U << 8;  // CPUID 7.0, EBX
inline constexpr std::uint32_t LZCNT = 1U << 5, SSE4A = 1U << 6;          // CPUID 0x80000001, ECX
inline constexpr std::uint64_t SSE_STATE = 1U << 1, AVX_STATE = 1U << 2;  // XCR0
inline constexpr std::uint32_t EVERY_BIT = ~0U;

// Every bit it needs, one at a time taken away from a processor that has
// every bit, and LZCNT told from its neighbour SSE4A.
inline const std::vector<ProcessorRow> PROCESSOR_ROWS = {
    {"JustWhatItNeeds", OSXSAVE | AVX, BMI1 | AVX2 | BMI2, LZCNT, SSE_STATE | AVX_STATE, true},
    {"EveryBit", EVERY_BIT, EVERY_BIT, EVERY_BIT, ~std::uint64_t{0}, true},
    {"NoBit", 0, 0, 0, 0, false},
    {"LzcntBitAlone", EVERY_BIT, EVERY_BIT, LZCNT, ~std::uint64_t{0}, true},
    {"Sse4aBitAlone", EVERY_BIT, EVERY_BIT, SSE4A, ~std::uint64_t{0}, false},
    {"EveryBitButLzcnt", EVERY_BIT, EVERY_BIT, ~LZCNT, ~std::uint64_t{0}, false},
    {"EveryBitButAvx2", EVERY_BIT, ~AVX2, EVERY_BIT, ~std::uint64_t{0}, false},
    {"EveryBitButBmi1", EVERY_BIT, ~BMI1, EVERY_BIT, ~std::uint64_t{0}, false},
    {"EveryBitButBmi2", EVERY_BIT, ~BMI2, EVERY_BIT, ~std::uint64_t{0}, false},
    {"EveryBitButAvx", ~AVX, EVERY_BIT, EVERY_BIT, ~std::uint64_t{0}, false},
    {"EveryBitButOsxsave", ~OSXSAVE, EVERY_BIT, EVERY_BIT, ~std::uint64_t{0}, false},
    {"EveryBitButTheSavedAvxState", EVERY_BIT, EVERY_BIT, EVERY_BIT, ~AVX_STATE, false},
    {"EveryBitButTheSavedSseState", EVERY_BIT, EVERY_BIT, EVERY_BIT, ~SSE_STATE, false},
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
