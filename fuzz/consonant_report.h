// What consonant_scan prints of a text, from its rules alone, written out
// here from their plain statement: the words are the runs of bytes between
// whitespace; a word is cut into tokens at the 22 delimiters; a token is
// printed when it is five bytes long or more and holds no lowercase vowel and
// no uppercase letter, right-aligned in a field of 10 columns.  It shares
// nothing with the program, not even the rules: it is included before the
// program's source, so it cannot call it.  The fuzz targets and the tests
// hold every scan, and splitWord and the consonant test themselves, to it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace consonant_oracle {

// What separates words: space, tab, line feed, vertical tab, form feed and
// carriage return.
inline constexpr std::string_view WHITESPACE = " \t\n\v\f\r";
// What cuts a word into tokens.
inline constexpr std::string_view DELIMITERS = " ,;:.\"!?()0123456789'\n";
static_assert(DELIMITERS.size() == 22);
// A token holding any of these is not printed, nor is an uppercase letter.
inline constexpr std::string_view LOWERCASE_VOWELS = "aeiou";
// A token shorter than this is not printed.
inline constexpr std::size_t LEAST_PRINTED = 5;
// The columns of a field, into which a shorter token is padded on the left.
inline constexpr std::size_t FIELD_WIDTH = 10;

// The maximal runs of bytes of word that are not DELIMITERS, left to right,
// as views into word.
inline std::vector<std::string_view> tokensOf(std::string_view word) {
  std::vector<std::string_view> tokens;
  for (std::size_t start = word.find_first_not_of(DELIMITERS); start != std::string_view::npos;) {
    const std::size_t end = std::min(word.find_first_of(DELIMITERS, start), word.size());
    tokens.push_back(word.substr(start, end - start));
    start = word.find_first_not_of(DELIMITERS, end);
  }
  return tokens;
}

// Whether c is a consonant character: no lowercase vowel and no uppercase
// letter.  (Whitespace and the delimiters would be, but no token holds them.)
inline bool isConsonant(char c) {
  return !(c >= 'A' && c <= 'Z') && LOWERCASE_VOWELS.find(c) == std::string_view::npos;
}

// Whether token is printed: every byte of it is a consonant, and there are
// LEAST_PRINTED of them or more.
inline bool isPrinted(std::string_view token) {
  return token.size() >= LEAST_PRINTED && std::all_of(token.begin(), token.end(), isConsonant);
}

// The fields of every printed token of text, in order, with nothing between.
inline std::string reportOfTheTokens(std::string_view text) {
  std::string report;
  for (std::size_t start = text.find_first_not_of(WHITESPACE); start != std::string_view::npos;) {
    const std::size_t end = std::min(text.find_first_of(WHITESPACE, start), text.size());
    for (const std::string_view token : tokensOf(text.substr(start, end - start))) {
      if (!isPrinted(token)) continue;
      report.append(FIELD_WIDTH - std::min(token.size(), FIELD_WIDTH), ' ').append(token);
    }
    start = text.find_first_not_of(WHITESPACE, end);
  }
  return report;
}

}  // namespace consonant_oracle
