// isWordWrong against the direct search for five bytes in a row none of
// which is one of "aeiou.," of the report that the whole scans are held to,
// on a word held in a block of exactly its size, so that a read outside it is
// caught.
#include "typo_report.h"

#define main typo_check_main
#include "typo_check/main.cpp"
#undef main

#include "memory_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::unique_ptr<char[]> exact(new char[size]);
  if (size != 0) std::memcpy(exact.get(), data, size);
  const std::string_view word(exact.get(), size);
  FUZZ_CHECK(isWordWrong(word) == typo_oracle::isWrong(word));

  return 0;
}
