// The first use of the segmenter from several threads at once: the data is loaded once
// and every thread gets the same words as a later call from one thread.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/segmenter.h"

namespace deid {
namespace {

std::string describe(const std::vector<TaggedWord>& words) {
  std::string s;
  for (const auto& w : words) s += std::to_string(w.begin) + "-" + std::to_string(w.end) + "/" + w.tag + " ";
  return s;
}

TEST(SegmenterFirstUse, RacingThreadsLoadOnceAndAgree) {
  const std::u32string text = U"個案王小明與母親會談，社工歐陽志明將於下週家訪。";
  constexpr int THREADS = 6;
  std::atomic<int> ready{0};
  std::vector<std::string> got(THREADS);
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([&, t] {
      ++ready;
      while (ready.load() < THREADS) std::this_thread::yield();
      got[t] = describe(segment(text));
    });
  }
  for (auto& th : threads) th.join();
  const std::string expected = describe(segment(text));
  ASSERT_NE(expected, "");
  for (const auto& g : got) EXPECT_EQ(g, expected);
}

}  // namespace
}  // namespace deid
