// The main of the recognition tests: like the deid executable, the test program first
// makes OpenMP single-threaded (re-executing itself), so tests run as the program does.
#include <gtest/gtest.h>

#include "ocr/setup.h"

int main(int argc, char** argv) {
  deid::run_single_threaded(argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
