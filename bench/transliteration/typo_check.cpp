// The benchmark's baseline for typo_check: the rules transliterated as
// plainly as iostreams allow (one >> per word, std::endl per line).  Same
// output as typo_check on every readable file.
#include <fstream>
#include <iostream>
#include <string>

namespace {

const std::string LOWER_VOWELS = "aeiou.,";

bool isWordWrong(const std::string* word) {
  int run = 0;
  for (char c : *word) {
    run = LOWER_VOWELS.find(c) != std::string::npos ? 0 : run + 1;
    if (run > 4) return true;
  }
  return false;
}

void ParseOneFile(std::ifstream* file) {
  std::string word;
  while (*file >> word) {
    if (isWordWrong(&word)) std::cout << word << "#" << std::endl;
  }
}

}  // namespace

int main(int argc, char* argv[]) {
  std::ifstream file;
  if (argc <= 1) std::cout << "You must enter name and address of file" << std::endl;
  for (int i = 1; i < argc; ++i) {
    file.open(argv[i]);
    if (file.is_open()) {
      std::cout << "success on opening file " << argv[i] << ". searching..." << std::endl;
      ParseOneFile(&file);
      file.close();
    } else {
      std::cout << "error opening file " << argv[i] << std::endl;
    }
  }
  std::cout << "End of typo check program\nOrlisk, DZ, MPB ;)) " << std::endl;
  return 0;
}
