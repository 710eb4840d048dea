// What typo_check reports of a text, from its named operations alone: each
// word read with the stream extraction, tested with isWordWrong and reported
// with "#".  The fuzz target and the tests hold every scan to it; it is
// included after the program's source, whose operations it calls.
#pragma once

#include <sstream>
#include <string>
#include <string_view>

inline std::string reportOfTheWords(std::string_view text) {
  std::istringstream in{std::string(text)};
  std::string report;
  for (std::string word; in >> word;) {
    if (isWordWrong(word)) report += word + "#\n";
  }
  return report;
}
