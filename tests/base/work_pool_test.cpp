// The pool of a run's threads: every index once, never more than `size` at once however
// the work nests, errors in index order, and a waiting task that gives up its place.
#include "base/work_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The most jobs seen running at once.
struct Concurrency {
  std::atomic<int> now{0}, most{0};
  void enter() {
    const int n = ++now;
    int m = most.load();
    while (n > m && !most.compare_exchange_weak(m, n)) {
    }
  }
  void leave() { --now; }
};

class WorkPoolSizes : public ::testing::TestWithParam<unsigned> {};

// Files whose pictures are jobs of the same pool: each index runs exactly once, and the
// pool's threads, the caller's included, never work on more than `size` at once.
TEST_P(WorkPoolSizes, NestedWorkRunsEveryIndexOnceWithinTheSize) {
  const unsigned size = GetParam();
  deid::WorkPool pool(size);
  Concurrency seen;
  std::vector<std::atomic<int>> runs(8 * 5);
  pool.for_each(8, [&](std::size_t file) {
    EXPECT_EQ(deid::WorkPool::current(), &pool);
    pool.for_each(5, [&](std::size_t picture) {
      seen.enter();
      std::this_thread::sleep_for(2ms);
      ++runs[file * 5 + picture];
      seen.leave();
    });
  });
  for (const auto& r : runs) EXPECT_EQ(r.load(), 1);
  EXPECT_LE(seen.most.load(), static_cast<int>(size));
  EXPECT_EQ(deid::WorkPool::current(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Sizes, WorkPoolSizes, ::testing::Values(1u, 2u, 4u));

// The first error in index order is thrown, whichever finished first, and only once
// every job is done.
TEST(WorkPool, ThrowsTheFirstErrorInIndexOrderAfterEveryJob) {
  deid::WorkPool pool(3);
  std::atomic<int> done{0};
  try {
    pool.for_each(6, [&](std::size_t i) {
      if (i == 4) throw std::runtime_error("four");
      if (i == 2) {
        std::this_thread::sleep_for(20ms);  // finishes after four has failed
        ++done;
        throw std::runtime_error("two");
      }
      ++done;
    });
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "two");
  }
  EXPECT_EQ(done.load(), 5);
}

// A file that waits for an earlier one gives its place to the next file: with two
// places, file 0 is finished only after files 2 to 5 ran, while file 1 waits for file 0.
// Were the waiting file to keep its place, nothing could run files 2 to 5.
TEST(WorkPool, AWaitingTaskLetsAnotherRunInItsPlace) {
  deid::WorkPool pool(2);
  std::mutex m;
  std::condition_variable cv;
  int later_done = 0;
  bool first_done = false, first_timed_out = false;
  pool.for_each(6, [&](std::size_t i) {
    std::unique_lock lock(m);
    if (i == 0) {
      first_timed_out = !cv.wait_for(lock, 20s, [&] { return later_done == 4; });
      first_done = true;
      cv.notify_all();
    } else if (i == 1) {
      lock.unlock();
      pool.blocked([&] {
        std::unique_lock l(m);
        cv.wait(l, [&] { return first_done; });
      });
    } else {
      ++later_done;
      cv.notify_all();
    }
  });
  EXPECT_FALSE(first_timed_out) << "the waiting task kept its place";
  EXPECT_EQ(later_done, 4);
}

}  // namespace
