// Paths in the test temp folder that no other test uses: CTest runs the cases
// of one binary in parallel processes.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace volcore {

inline std::string uniqueTempPath(const std::string& name) {
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  const std::string owner = test ? std::string(test->test_suite_name()) + "." + test->name() : "none";
  return testing::TempDir() + "/" + std::to_string(getpid()) + "-" + owner + "-" + name;
}

}  // namespace volcore
