// The UI queue: first in, first out across threads, drained by the window's own timer,
// and a failing callable never stops the ones after it.
#include <QTest>
#include <atomic>
#include <stdexcept>
#include <thread>

#include "gui_fixture.h"

namespace gui_test {
namespace {

using UiQueueTest = WindowTest;

TEST_F(UiQueueTest, FailingCallablesAreSwallowedAndLaterEntriesStillRun) {
  MainWindow& w = open();
  std::vector<int> ran;
  w.post_to_ui([&] { ran.push_back(1); });
  w.post_to_ui([] { throw std::runtime_error("broken update"); });
  w.post_to_ui([&] { ran.push_back(3); });
  w.post_to_ui([] { throw 42; });  // not even an exception type
  w.post_to_ui([&] { w.set_status(QStringLiteral("after the failures")); });
  w.post_to_ui([&] { ran.push_back(6); });
  // Nothing runs synchronously: only the window's timer drains.
  EXPECT_TRUE(ran.empty());
  ASSERT_TRUE(wait_until([&] { return ran.size() == 3; }, std::chrono::seconds(5)));
  EXPECT_EQ(ran, (std::vector<int>{1, 3, 6}));
  EXPECT_EQ(status(), "after the failures");

  // The timer was re-armed after the failures: a later post is still drained.
  w.post_to_ui([&] { ran.push_back(7); });
  ASSERT_TRUE(wait_until([&] { return ran.size() == 4; }, std::chrono::seconds(5)));
}

TEST_F(UiQueueTest, EntriesFromBackgroundThreadsRunOnTheUiThreadInOrder) {
  MainWindow& w = open();
  constexpr int kPerThread = 200;
  std::vector<std::pair<int, int>> ran;  // (thread, sequence), touched only on the UI thread
  std::atomic<bool> off_thread{false};
  const auto ui_thread = QThread::currentThread();
  std::vector<std::thread> posters;
  for (int t = 0; t < 2; ++t)
    posters.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i)
        w.post_to_ui([&, t, i] {
          if (QThread::currentThread() != ui_thread) off_thread = true;
          ran.emplace_back(t, i);
        });
    });
  for (std::thread& p : posters) p.join();
  ASSERT_TRUE(wait_until([&] { return ran.size() == 2 * kPerThread; }, std::chrono::seconds(10)));
  EXPECT_FALSE(off_thread);
  int next[2] = {0, 0};
  for (const auto& [t, i] : ran) EXPECT_EQ(i, next[t]++) << "entries of one thread out of order";
}

TEST_F(UiQueueTest, QueueClosedWithTheWindowDropsLaterPosts) {
  MainWindow& w = open();
  const std::shared_ptr<deid::gui::UiQueue> q = w.state().ui_q;
  int ran = 0;
  auto alive = std::make_shared<int>(0);
  win.reset();  // a background thread may hold the queue past the window
  q->post([&ran, alive] { ++ran; });
  EXPECT_EQ(alive.use_count(), 1) << "a post after the window closed must be dropped at once";
  EXPECT_FALSE(q->take().has_value());
  EXPECT_EQ(ran, 0);
}

}  // namespace
}  // namespace gui_test
