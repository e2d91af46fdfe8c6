// Paths in the test temp folder that no other test uses: CTest runs the cases
// of one binary in parallel processes. Each process writes into a folder of
// its own, removed with all it holds when the process ends, so that a run of
// the tests leaves the temp folder as it found it.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace volcore {

// This process's folder in the test temp folder, made on first use.
inline const std::filesystem::path& processTempFolder() {
  struct Folder {
    std::filesystem::path path =
        std::filesystem::path(testing::TempDir()) / ("volcore-files-tests-" + std::to_string(getpid()));
    Folder() { std::filesystem::create_directories(path); }
    ~Folder() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  };
  static const Folder folder;
  return folder.path;
}

inline std::string uniqueTempPath(const std::string& name) {
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  const std::string owner = test ? std::string(test->test_suite_name()) + "." + test->name() : "none";
  return (processTempFolder() / (owner + "-" + name)).string();
}

}  // namespace volcore
