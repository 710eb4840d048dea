// Support for the tests of a fast scan's classifications of 64-byte blocks
// into bit masks, which must say of every byte what the rules of the
// program's oracle say.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <vector>

#include "processor_check.h"

namespace testing_support {

// A classification to test, and whether it needs a processor with AVX2.
template <typename Masks>
struct ClassifierCase {
  const char* name;
  Masks (*classify)(const char*);
  bool needsAvx2;
};

// One mask of a classification, and which bytes it marks.
template <typename Masks>
struct MaskRule {
  const char* name;
  std::uint64_t Masks::*mask;
  std::function<bool(char byte)> marks;
};

// Every one of the 256 byte values, at every place of a block, is marked in
// each mask exactly as the rule for that mask says.
template <typename Masks>
void expectEveryByteAtEveryPlace(const ClassifierCase<Masks>& classifier, bool hasAvx2,
                                 const std::vector<MaskRule<Masks>>& rules) {
  if (classifier.needsAvx2 && !hasAvx2) GTEST_SKIP() << NO_AVX2;
  for (unsigned rotation = 0; rotation < 256; ++rotation) {
    std::array<char, 64> block{};
    for (unsigned place = 0; place < 64; ++place) {
      block[place] = static_cast<char>((place + rotation) & 0xff);
    }
    const Masks masks = classifier.classify(block.data());
    for (unsigned place = 0; place < 64; ++place) {
      const unsigned byte = (place + rotation) & 0xff;
      for (const MaskRule<Masks>& rule : rules) {
        EXPECT_EQ((masks.*rule.mask >> place & 1) != 0, rule.marks(static_cast<char>(byte)))
            << rule.name << ": byte " << byte << " at " << place;
      }
    }
  }
}

}  // namespace testing_support
