// Runs a built program from the outside, as a user would: in a fresh
// temporary directory that holds the fixture files a case needs, with the
// given arguments, and gives back what it wrote and how it ended.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

// A fresh directory under the system's temporary folder, removed with its
// contents when it goes out of scope.
class ScratchDirectory {
 public:
  ScratchDirectory();
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Writes a file of that name and content into the directory; gives its path.
  std::filesystem::path write(const std::string& name, const std::string& content) const;

 private:
  std::filesystem::path path_;
};

// Where the program's standard output goes.
enum class Stdout {
  Captured,  // a pipe read by the test
  Full,      // /dev/full: every write fails with ENOSPC
  Closed,    // descriptor 1 closed: every write fails with EBADF
};

struct Invocation {
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> files;  // name, content
  std::vector<std::string> directories;
  Stdout output = Stdout::Captured;
};

struct Outcome {
  std::string out;  // standard output, byte for byte
  std::string err;  // standard error
  int status = -1;  // exit status, or 128 + the number of the signal that ended it
};

Outcome runProgram(const std::string& program, const Invocation& invocation);

// Names a parameterised test after the `name` field of its row.
struct RowName {
  template <typename Info>
  std::string operator()(const Info& row) const {
    return row.param.name;
  }
};

}  // namespace testing_support
