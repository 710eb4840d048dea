// A byte string copied into a heap block of exactly its size, so that
// AddressSanitizer reports any read before or after it: the named operations
// must read nothing outside their argument.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace testing_support {

class ExactCopy {
 public:
  explicit ExactCopy(const std::string& bytes)
      : size_(bytes.size()), bytes_(new char[bytes.size()]) {
    if (size_ != 0) std::memcpy(bytes_.get(), bytes.data(), size_);
  }

  std::string_view view() const { return {bytes_.get(), size_}; }

 private:
  std::size_t size_;
  std::unique_ptr<char[]> bytes_;
};

}  // namespace testing_support
