// A process whose data folder does not exist: segment() yields nothing, silently, on
// every call (the failed load is not retried), and never throws.
#include <gtest/gtest.h>

#include "core/segmenter.h"

namespace deid {
namespace {

TEST(SegmenterWithoutData, ReturnsNothingAndPrintsNothing) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(segment(U"個案王小明與母親會談").empty());
    EXPECT_TRUE(segment(U"").empty());
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace deid
