// isWordWrong against a direct search for five bytes in a row none of which
// is one of "aeiou.,", on a word held in a block of exactly its size, so
// that a read outside it is caught.
#define main typo_check_main
#include "typo_check/main.cpp"
#undef main

#include "memory_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::unique_ptr<char[]> exact(new char[size]);
  if (size != 0) std::memcpy(exact.get(), data, size);
  const std::string_view word(exact.get(), size);
  bool expected = false;
  for (std::size_t i = 0; i + 5 <= word.size() && !expected; ++i) {
    expected = word.substr(i, 5).find_first_of("aeiou.,") == std::string_view::npos;
  }
  FUZZ_CHECK(isWordWrong(word) == expected);

  return 0;
}
