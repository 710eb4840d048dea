// The whole consonant scan of an input read in blocks of every size from 1
// to 512 bytes, as a stream or in chunks on up to three threads, against a reference that cuts the bytes at whitespace and at
// the delimiters in one go and pads each all-consonant token of five or more.
#define main consonant_scan_main
#include "consonant_scan/main.cpp"
#undef main

#include "memory_file.h"

namespace {

std::string reference(std::string_view text) {
  const std::string_view cuts = " \t\n\v\f\r,;:.\"!?()0123456789'";
  std::string report;
  for (std::size_t start = text.find_first_not_of(cuts); start != std::string_view::npos;) {
    const std::size_t end = std::min(text.find_first_of(cuts, start), text.size());
    const std::string_view token = text.substr(start, end - start);
    bool consonants = token.size() >= 5;
    for (char c : token) {
      consonants = consonants && !(c >= 'A' && c <= 'Z') &&
                   std::string_view("aeiou").find(c) == std::string_view::npos;
    }
    if (consonants) {
      report += std::string(token.size() < 10 ? 10 - token.size() : 0, ' ');
      report += token;
    }
    start = text.find_first_not_of(cuts, end);
  }
  return report;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static MemoryFile file;
  static MemoryFile output;
  // The third byte chooses the way of reading: as a stream, or in chunks
  // on this thread and 0 to 3 more.
  ScanPlan plan;
  plan.blockSize = takeBlockSize(data, size);
  if (size > 0) {
    plan.atOffsets = data[0] % 5 != 0;
    plan.workers = plan.atOffsets ? data[0] % 5 - 1 : 0;
    ++data;
    --size;
  }
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  output.hold("");
  {
    const int fd = ::open(file.hold(text), O_RDONLY | O_CLOEXEC);
    FUZZ_CHECK(fd >= 0);
    StandardOutput out(output.fd());
    const ScanOutcome outcome = writeReportFields(fd, plan, out);
    ::close(fd);
    FUZZ_CHECK(outcome.error == 0);
    FUZZ_CHECK(out.close());
  }
  FUZZ_CHECK(output.contents() == reference(text));
  return 0;
}
