// Every scan of typo_check (the word loop, and the masks with SSE2 and with
// AVX2) over an input read in blocks of every size from 1 to 512 bytes,
// against a plain word loop over the same bytes: read a word with the stream
// extraction, test it with isWordWrong, and report it with "#".
#define main typo_check_main
#include "typo_check/main.cpp"
#undef main

#include <sstream>
#include <string>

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

using Scan = int (*)(InputFile&, LineBuffer&);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static MemoryFile file;
  static MemoryFile output;
  const std::size_t blockSize = takeBlockSize(data, size);
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string expected = wordByWord(text);
  const char* name = file.hold(text);

  for (const Scan scan :
       {Scan{ParseOneFile<InputFile, LineBuffer>}, Scan{scanWithSse2}, Scan{scanWithAvx2}}) {
    if (scan == scanWithAvx2 && !hasAvx2()) continue;
    output.hold("");
    {
      StandardOutput out(output.fd());
      LineBuffer lines(out);
      InputFile input(lines, blockSize);
      FUZZ_CHECK(input.open(name, nullptr) == InputFile::Opening::Opened);
      FUZZ_CHECK(scan(input, lines) == 0);
      FUZZ_CHECK(out.close());
    }
    FUZZ_CHECK(output.contents() == expected);
  }
  return 0;
}
