// Every scan of typo_check (the word loop, and the masks with SSE2 and with
// AVX2) over an input read in blocks of 1 to 512 bytes, holding a wrong word
// for 64 bytes to 4 KiB and gathering 4 to 20 KiB of output (the sizes come
// from the input's first bytes), against a plain word loop over the same
// bytes, whose rules are written out apart from the program's: take the
// bytes between whitespace as a word, test it for five bytes in a row none
// of which is one of "aeiou.,", and report it with "#".
#include "typo_report.h"

#define main typo_check_main
#include "typo_check/main.cpp"
#undef main

#include <string>

#include "memory_file.h"
#include "memory_io.h"

namespace {

using Scan = int (*)(InputFile&, LineBuffer&, std::size_t);

int wordLoop(InputFile& input, LineBuffer& lines, std::size_t) {
  return ParseOneFile(input, lines);
}

}  // namespace

// Where the processor cannot run the avx2 scan, it is left out of every
// case, and the run says so at its start.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (!hasAvx2()) {
    std::fprintf(stderr,
                 "fuzz_typo_scan: the avx2 scan is left out: this processor lacks AVX2 or the "
                 "bit instructions that came with it\n");
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const FuzzSizes sizes = takeFuzzSizes(data, size);
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string expected = typo_oracle::reportOfTheWords(text);
  const char* name = memory_io::hold(text);

  // The output and its buffer serve every input.
  static StandardOutput out(memory_io::outputFd());
  static LineBuffer lines(out, LARGEST_FUZZ_OUTPUT);
  lines.writeAtMost(sizes.output);
  for (const Scan scan : {Scan{wordLoop}, Scan{scanWithSse2}, Scan{scanWithAvx2}}) {
    if (scan == scanWithAvx2 && !hasAvx2()) continue;
    memory_io::clearOutput();
    InputFile input(sizes.read);
    FUZZ_CHECK(input.open(name, nullptr) == InputFile::Opening::Opened);
    FUZZ_CHECK(scan(input, lines, sizes.hold) == 0);
    FUZZ_CHECK(memory_io::output() == expected);
  }
  return 0;
}
