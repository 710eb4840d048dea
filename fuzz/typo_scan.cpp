// The whole typo scan of an input read in blocks of every size from 1 to 512
// bytes, against a plain word loop over the same bytes: read a word with the
// stream extraction, test it with isWordWrong, and report it with "#".
#define main typo_check_main
#include "typo_check/main.cpp"
#undef main

#include <sstream>

#include "memory_file.h"

namespace {

std::string wordByWord(std::string_view text) {
  std::istringstream in{std::string(text)};
  std::string report;
  for (std::string word; in >> word;) {
    if (isWordWrong(word)) report += word + "#\n";
  }
  return report;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static MemoryFile file;
  static MemoryFile output;
  const std::size_t blockSize = takeBlockSize(data, size);
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  output.hold("");
  {
    InputFile input(blockSize);
    FUZZ_CHECK(input.open(file.hold(text), nullptr) == InputFile::Opening::Opened);
    StandardOutput out(output.fd());
    ParseOneFile(input, out);
    FUZZ_CHECK(input.error() == 0);
    FUZZ_CHECK(out.close());
  }
  FUZZ_CHECK(output.contents() == wordByWord(text));
  return 0;
}
