// splitWord against a plain split on the same 22 characters, written out
// here again: the same tokens in the same order, each one a non-empty view
// into the word that holds no delimiter; the word is held in a block of
// exactly its size, so that a read outside it is caught.  The consonant test
// against a direct reading of its rule.
#define main consonant_scan_main
#include "consonant_scan/main.cpp"
#undef main

#include <vector>

#include "memory_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::unique_ptr<char[]> exact(new char[size]);
  if (size != 0) std::memcpy(exact.get(), data, size);
  const std::string_view word(exact.get(), size);
  TokenList tokens;
  splitWord(word, tokens);

  const std::string cuts(" ,;:.\"!?()0123456789'\n", 22);
  std::vector<std::string_view> expected;
  for (std::size_t start = word.find_first_not_of(cuts); start != std::string_view::npos;) {
    const std::size_t end = std::min(word.find_first_of(cuts, start), word.size());
    expected.push_back(word.substr(start, end - start));
    start = word.find_first_not_of(cuts, end);
  }

  FUZZ_CHECK(tokens.size() == expected.size());
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    FUZZ_CHECK(!tokens[i].empty());
    FUZZ_CHECK(tokens[i].find_first_of(cuts) == std::string_view::npos);
    FUZZ_CHECK(tokens[i].data() == expected[i].data() && tokens[i].size() == expected[i].size());
  }

  bool consonants = word.size() >= 5;
  for (const char c : word) {
    consonants = consonants && !(c >= 'A' && c <= 'Z') &&
                 std::string_view("aeiou").find(c) == std::string_view::npos;
  }
  FUZZ_CHECK(isConsonantToken(word) == consonants);

  return 0;
}
