// What typo_check reports of a text, from its rules alone, written out here
// from their plain statement: the words are the runs of bytes between
// whitespace, and a word is wrong when five bytes in a row in it are none of
// "aeiou.,"; each wrong word is reported with "#".  It shares nothing with
// the program, not even the rules: it is included before the program's
// source, so it cannot call it.  The fuzz targets and the tests hold every
// scan, and isWordWrong itself, to it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace typo_oracle {

// What separates words: space, tab, line feed, vertical tab, form feed and
// carriage return.
inline constexpr std::string_view WHITESPACE = " \t\n\v\f\r";
// The bytes that end a run; every other byte of a word extends it.
inline constexpr std::string_view RUN_RESETS = "aeiou.,";
// A run this long makes a word wrong.
inline constexpr std::size_t WRONG_RUN = 5;

// True when some WRONG_RUN bytes in a row of word are none of RUN_RESETS.
inline bool isWrong(std::string_view word) {
  for (std::size_t start = 0; start + WRONG_RUN <= word.size(); ++start) {
    if (word.substr(start, WRONG_RUN).find_first_of(RUN_RESETS) == std::string_view::npos) {
      return true;
    }
  }
  return false;
}

// Every wrong word of text, in order, each on its line followed by "#".
inline std::string reportOfTheWords(std::string_view text) {
  std::string report;
  for (std::size_t start = text.find_first_not_of(WHITESPACE); start != std::string_view::npos;) {
    const std::size_t end = std::min(text.find_first_of(WHITESPACE, start), text.size());
    const std::string_view word = text.substr(start, end - start);
    if (isWrong(word)) report.append(word).append("#\n");
    start = text.find_first_not_of(WHITESPACE, end);
  }
  return report;
}

}  // namespace typo_oracle
