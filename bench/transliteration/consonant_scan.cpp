// The benchmark's baseline for consonant_scan: the rules transliterated as
// plainly as iostreams allow (one >> per word, a fresh token vector per
// word, std::setw per field).  Same output as consonant_scan on every
// readable file.
#include <fstream>
#include <iomanip>
#include <iostream>
#include <string>
#include <vector>

namespace {

const std::string WORD_DELIMITERS(" ,;:.\"!?()0123456789'\n", 22);

std::vector<std::string> splitWord(const std::string& word) {
  std::vector<std::string> tokens;
  std::size_t start = word.find_first_not_of(WORD_DELIMITERS);
  while (start != std::string::npos) {
    const std::size_t end = word.find_first_of(WORD_DELIMITERS, start + 1);
    tokens.push_back(word.substr(start, end == std::string::npos ? end : end - start));
    start = end == std::string::npos ? end : word.find_first_not_of(WORD_DELIMITERS, end + 1);
  }
  return tokens;
}

bool isConsonant(char c) {
  return c != 'a' && c != 'e' && c != 'i' && c != 'o' && c != 'u' && !(c >= 'A' && c <= 'Z');
}

}  // namespace

int main() {
  std::ifstream input("Error_find.txt");
  if (!input) {
    std::cout << "File can not open!" << std::endl;
    return 1;
  }
  std::string word;
  while (input >> word) {
    for (const std::string& token : splitWord(word)) {
      std::size_t count = 0;
      for (char c : token) count += isConsonant(c) ? 1 : 0;
      if (count >= token.size() && count > 4) std::cout << std::setw(10) << token;
    }
  }
  std::cout << std::endl;
  return 0;
}
