// The main of the recognition tests: like the deid executable, the test program first
// limits recognition to one thread, so tests run as the program does.
#include <gtest/gtest.h>

#include "ocr/setup.h"

int main(int argc, char** argv) {
  deid::limit_recognition_threads();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
