// What consonant_scan prints of a text, from its named operations alone:
// each word read with the stream extraction and cut with splitWord, and
// every token that passes the consonant test padded into its field.  The
// fuzz target and the tests hold every scan to it; it is included after the
// program's source, whose operations it calls.
#pragma once

#include <sstream>
#include <string>
#include <string_view>

inline std::string reportOfTheTokens(std::string_view text) {
  std::istringstream in{std::string(text)};
  std::string report;
  TokenList tokens;
  for (std::string word; in >> word;) {
    splitWord(word, tokens);
    for (const std::string_view token : tokens) {
      if (!isConsonantToken(token)) continue;
      report.append(token.size() < 10 ? 10 - token.size() : 0, ' ');
      report.append(token);
    }
  }
  return report;
}
