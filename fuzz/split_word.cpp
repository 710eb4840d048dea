// splitWord against the plain split on the 22 delimiters of the report that
// the whole scans are held to: the same tokens in the same order, each one
// a non-empty view into the word that holds no delimiter; the word is held in
// a block of exactly its size, so that a read outside it is caught.  The
// consonant test against the same report's reading of its rule.
#include "consonant_report.h"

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

  const std::vector<std::string_view> expected = consonant_oracle::tokensOf(word);
  FUZZ_CHECK(tokens.size() == expected.size());
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    FUZZ_CHECK(!tokens[i].empty());
    FUZZ_CHECK(tokens[i].find_first_of(consonant_oracle::DELIMITERS) == std::string_view::npos);
    FUZZ_CHECK(tokens[i].data() == expected[i].data() && tokens[i].size() == expected[i].size());
  }

  FUZZ_CHECK(isConsonantToken(word) == consonant_oracle::isPrinted(word));

  return 0;
}
