#include "base/work_pool.h"

#include <algorithm>
#include <system_error>

namespace deid {

namespace {

// The pool of the task this thread runs, and whether the thread holds one of its places.
thread_local WorkPool* tl_pool = nullptr;
thread_local bool tl_counted = false;

}  // namespace

struct WorkPool::Batch {
  Batch(std::size_t n, const std::function<void(std::size_t)>& j) : count(n), job(j), errors(n) {}
  const std::size_t count;
  const std::function<void(std::size_t)>& job;  // lives in the for_each that waits for the batch
  std::size_t next = 0;                          // the first index not taken
  std::size_t done = 0;
  std::vector<std::exception_ptr> errors;
  std::condition_variable finished;
};

WorkPool::WorkPool(unsigned size) : size_(std::max(size, 1u)) {}

WorkPool::~WorkPool() {
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
  }
  work_.notify_all();
  for (std::thread& t : threads_) t.join();
}

WorkPool* WorkPool::current() { return tl_pool; }

std::shared_ptr<WorkPool::Batch> WorkPool::open_batch() const {
  for (auto it = batches_.rbegin(); it != batches_.rend(); ++it)
    if ((*it)->next < (*it)->count) return *it;
  return nullptr;
}

void WorkPool::add_helper_if_needed() {
  // Threads for the places (size - 1 besides a caller) and a stand-in for each blocked one.
  const std::size_t most = 2 * static_cast<std::size_t>(size_) - 1;
  if (idle_ > 0 || active_ + returning_ >= size_ || threads_.size() >= most || !open_batch()) return;
  try {
    threads_.emplace_back([this] { helper_loop(); });
  } catch (const std::system_error&) {
    // No thread to be had: the threads there are do the work.
  }
}

void WorkPool::run_one(std::unique_lock<std::mutex>& lock, const std::shared_ptr<Batch>& batch, std::size_t i) {
  if (batch->next == batch->count) batches_.erase(std::find(batches_.begin(), batches_.end(), batch));
  lock.unlock();
  try {
    batch->job(i);
  } catch (...) {
    batch->errors[i] = std::current_exception();
  }
  lock.lock();
  if (++batch->done == batch->count) batch->finished.notify_all();
}

void WorkPool::helper_loop() {
  tl_pool = this;
  std::unique_lock lock(mutex_);
  while (!ending_) {
    // A thread coming back to its own work goes first.
    const std::shared_ptr<Batch> batch = active_ + returning_ < size_ ? open_batch() : nullptr;
    if (!batch) {
      ++idle_;
      work_.wait(lock);
      --idle_;
      continue;
    }
    const std::size_t i = batch->next++;
    ++active_;
    tl_counted = true;
    run_one(lock, batch, i);
    tl_counted = false;
    --active_;
    work_.notify_all();  // a place came free
  }
}

void WorkPool::for_each(std::size_t count, const std::function<void(std::size_t)>& job) {
  if (count == 0) return;
  WorkPool* const outer_pool = tl_pool;
  const bool outer_counted = tl_counted;
  const bool joins = !(outer_pool == this && outer_counted);  // a thread from outside takes a place
  const auto batch = std::make_shared<Batch>(count, job);
  {
    std::unique_lock lock(mutex_);
    if (joins) take_place(lock);
    tl_pool = this;
    tl_counted = true;
    batches_.push_back(batch);
    if (count > 1) {  // one index is this thread's own
      add_helper_if_needed();
      work_.notify_all();
    }
    while (batch->next < batch->count) run_one(lock, batch, batch->next++);
    if (batch->done < batch->count) {
      // The last indexes run on other threads: this one works on nothing meanwhile.
      --active_;
      add_helper_if_needed();
      work_.notify_all();
      batch->finished.wait(lock, [&] { return batch->done == batch->count; });
      take_place(lock);
    }
    if (joins) {
      --active_;
      work_.notify_all();
    }
    tl_pool = outer_pool;
    tl_counted = outer_counted;
  }
  for (const std::exception_ptr& e : batch->errors)
    if (e) std::rethrow_exception(e);
}

void WorkPool::blocked(const std::function<void()>& wait) {
  if (tl_pool != this || !tl_counted) {
    wait();
    return;
  }
  {
    std::lock_guard lock(mutex_);
    --active_;
    add_helper_if_needed();
  }
  work_.notify_all();
  try {
    wait();
  } catch (...) {
    std::unique_lock lock(mutex_);
    take_place(lock);
    throw;
  }
  std::unique_lock lock(mutex_);
  take_place(lock);
}

void WorkPool::take_place(std::unique_lock<std::mutex>& lock) {
  ++returning_;
  work_.wait(lock, [&] { return active_ < size_; });
  --returning_;
  ++active_;
}

}  // namespace deid
