// The threads of a run. A run of several files works on at most `size` things at once —
// files, PDF pages, pictures — however they nest: the files are tasks of the pool, and
// the pages or pictures of a file are tasks of the same pool, taken by its threads when
// they are free. The threads live as long as the pool, so what a thread keeps for
// itself (a recognition engine, a MuPDF context) serves the whole run, not one document.
//
// A thread that runs a pool's task knows its pool (WorkPool::current()), the way it knows
// its own MuPDF context: the pages and pictures of a document find their threads there
// without every handler passing the pool along. Outside a pool (a test calling a handler
// directly, the window's preview) current() is null and the callers use threads of their
// own as before.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace deid {

class WorkPool {
 public:
  // A pool that works on `size` things at once (at least 1), the calling thread of
  // for_each counting as one. Threads are started when there is work for them.
  explicit WorkPool(unsigned size);
  // Waits for the threads to end; no for_each may be under way.
  ~WorkPool();
  WorkPool(const WorkPool&) = delete;
  WorkPool& operator=(const WorkPool&) = delete;

  unsigned size() const { return size_; }

  // Runs job(i) for every i in [0, count): the calling thread takes indexes in order, and
  // so do the pool's threads that are free, up to `size` at once over the whole pool.
  // The calling thread runs only this call's indexes (never another task), so a job may
  // call for_each again, and wait for a turn, without waiting for itself. Returns when
  // every job is done; then throws the first error in index order, so the outcome does
  // not depend on the timing.
  void for_each(std::size_t count, const std::function<void(std::size_t)>& job);

  // Runs `wait`, which blocks until other tasks move on (a file waiting for the files
  // before it), while the pool starts another thread to work in this one's place (at
  // most `size` such stand-ins at a time), so a waiting task does not take one of the
  // run's places. Afterwards the thread goes on once a place is free (before any new
  // task starts), so no more than `size` work at once.
  void blocked(const std::function<void()>& wait);

  // The pool whose task the calling thread is running, or whose for_each it called;
  // null outside any.
  static WorkPool* current();

 private:
  struct Batch;
  void helper_loop();
  // Starts a thread when work waits and no thread is free to take it. Under mutex_.
  void add_helper_if_needed();
  // A batch with an index left, the newest first (the innermost work: a document's
  // pictures finish before the next document starts). Under mutex_.
  std::shared_ptr<Batch> open_batch() const;
  // Waits for a free place and takes it: a thread that waited (for its batch, or
  // blocked) comes back only within the size. Under mutex_ (held by `lock`).
  void take_place(std::unique_lock<std::mutex>& lock);
  // Runs index `i` of `batch` on this thread and records its end. Takes and releases mutex_.
  void run_one(std::unique_lock<std::mutex>& lock, const std::shared_ptr<Batch>& batch, std::size_t i);

  const unsigned size_;
  std::mutex mutex_;
  std::condition_variable work_;  // a batch was added, a place came free, or the pool ends
  std::vector<std::shared_ptr<Batch>> batches_;
  std::vector<std::thread> threads_;
  unsigned active_ = 0;   // threads running a task or a for_each of their own, not blocked
  unsigned idle_ = 0;     // pool threads waiting for work
  unsigned returning_ = 0;  // threads done waiting that wait for a place to go on
  bool ending_ = false;
};

}  // namespace deid
