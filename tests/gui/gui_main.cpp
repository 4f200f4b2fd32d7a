// The window tests share one QApplication on the offscreen platform (also when the
// test list is read at build time, where ctest's environment is not set), and the
// segmenter's data that names in output file names need.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "batch/batch.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("DEID_JIEBA_DIR", DEID_JIEBA_PACKED_DIR, 0);
  deid::start_engine();
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
