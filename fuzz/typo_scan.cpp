// The whole typo scan of an input read in blocks of every size from 1 to 512
// bytes, as a stream or in chunks on up to three threads, against a reference that splits the bytes at whitespace and searches
// each word for five bytes in a row outside "aeiou.,".
#define main typo_check_main
#include "typo_check/main.cpp"
#undef main

#include "memory_file.h"

namespace {

std::string reference(std::string_view text) {
  const std::string_view space = " \t\n\v\f\r";
  std::string report;
  for (std::size_t start = text.find_first_not_of(space); start != std::string_view::npos;) {
    const std::size_t end = std::min(text.find_first_of(space, start), text.size());
    const std::string_view word = text.substr(start, end - start);
    std::size_t run = 0;
    bool wrong = false;
    for (char c : word) {
      run = std::string_view("aeiou.,").find(c) != std::string_view::npos ? 0 : run + 1;
      wrong = wrong || run >= 5;
    }
    if (wrong) report += std::string(word) + "#\n";
    start = text.find_first_not_of(space, end);
  }
  return report;
}

// The way of reading that the third byte of the input chose: as a stream,
// or in chunks on this thread and 0 to 3 more.
unsigned char chosenWay = 0;

ScanPlan chosenPlan(int, std::size_t blockSize) {
  ScanPlan plan;
  plan.blockSize = blockSize;
  plan.atOffsets = chosenWay % 5 != 0;
  plan.workers = plan.atOffsets ? chosenWay % 5 - 1 : 0;
  return plan;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static MemoryFile file;
  static MemoryFile output;
  const std::size_t blockSize = takeBlockSize(data, size);
  chosenWay = 0;
  if (size > 0) {
    chosenWay = data[0];
    ++data;
    --size;
  }
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  output.hold("");
  {
    InputFile input(blockSize, chosenPlan);
    FUZZ_CHECK(input.open(file.hold(text)));
    StandardOutput out(output.fd());
    ParseOneFile(input, out);
    FUZZ_CHECK(input.error() == 0);
    FUZZ_CHECK(out.close());
  }
  FUZZ_CHECK(output.contents() == reference(text));
  return 0;
}
