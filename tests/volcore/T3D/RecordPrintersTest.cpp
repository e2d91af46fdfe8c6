// Record printers: vectors, boxes and matrices on the console.
#include <gtest/gtest.h>

#include <string>

#include "T3D/T3DConsole.h"
#include "frame/log.h"

namespace volcore {

namespace {

// Both hooks turn logging on, so a test that switches it off cannot silence the tests that run
// after it, whatever order they run in.
class RecordPrinters : public ::testing::Test {
 protected:
  void SetUp() override { Console::logEnabled = true; }
  void TearDown() override { Console::logEnabled = true; }

  // Each storage slot holds its own index, so the printed order shows which slots land on which
  // printed row.
  static MOrthoMat4f counting() {
    MOrthoMat4f m;
    for (int i = 0; i < 16; ++i) m[i] = static_cast<float>(i);
    return m;
  }
};

TEST_F(RecordPrinters, VectorAndBox) {
  testing::internal::CaptureStdout();
  T3DConsole::log("p", MVec3f{1, -2.5f, 3});
  T3DConsole::log("box", MBoundingBox3f{{0, 1, 2}, {3, 4, 5}});
  // A vector prints on one line with six decimals per value. A box prints two lines, tagged "min
  // :" and "max :". Both put an extra space after the arrow, which the matrix rows do not have.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "p ---->  1.000000 -2.500000 3.000000\n"
            "box ----> min :  0.000000 1.000000 2.000000\n"
            "box ----> max :  3.000000 4.000000 5.000000\n");
}

TEST_F(RecordPrinters, MatrixInStorageOrderAndTransposed) {
  const std::string rule = "---------------------------------\n";
  testing::internal::CaptureStdout();
  // With false, printed row r holds slots 4r to 4r+3. Row 0 is 0 1 2 3, and a rule line comes
  // before and after the block.
  T3DConsole::log("m", counting(), false);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out,
            rule +
                "m ----> 0.000000 1.000000 2.000000 3.000000\nm ----> 4.000000 5.000000 6.000000 7.000000\n"
                "m ----> 8.000000 9.000000 10.000000 11.000000\nm ----> 12.000000 13.000000 14.000000 15.000000\n" +
                rule);
  testing::internal::CaptureStdout();
  // With true, printed row r holds slots r, r+4, r+8 and r+12. Row 0 is 0 4 8 12, with the same
  // rule lines.
  ConsoleMatrix("m", counting(), true);
  out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, rule +
                     "m ----> 0.000000 4.000000 8.000000 12.000000\nm ----> 1.000000 5.000000 9.000000 13.000000\n"
                     "m ----> 2.000000 6.000000 10.000000 14.000000\nm ----> 3.000000 7.000000 11.000000 15.000000\n" +
                     rule);
}

TEST_F(RecordPrinters, SilentWhileLoggingIsOff) {
  // With the switch off, vector, box and matrix calls all write nothing, even for a default box.
  Console::logEnabled = false;
  testing::internal::CaptureStdout();
  T3DConsole::log("p", MVec3f{1, 2, 3});
  T3DConsole::log("box", MBoundingBox3f{});
  T3DConsole::log("m", counting(), true);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace

}  // namespace volcore
