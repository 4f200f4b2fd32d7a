/*
 * Holds the shared state of a run: turns that order code hand-out and output naming, the code
 * book, output claims, tallies and found items. Each for_file copy shares codes and claims through
 * shared pointers but gets its own tally, found items and deferred list. Codes and claims with
 * turns call wait_for_turn before touching anything new, and FileTurns::finish moves the turn on.
 */
#include "core/run.h"

#include <algorithm>

#include "base/paths.h"
#include "base/work_pool.h"
#include "core/normal_text.h"

namespace deid {

namespace fs = std::filesystem;

void FileTurns::wait_for_turn(std::size_t position) {
  {
    std::lock_guard lock(mutex_);
    // Position 0 never waits, since first_open_ starts at 0, and a file whose turn has come never
    // calls the pool.
    if (first_open_ >= position) return;
  }
  const auto wait = [&] {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return first_open_ >= position; });
  };
  // A file waiting for the files before it gives its place in the pool to the next one.
  if (WorkPool* pool = WorkPool::current()) pool->blocked(wait);
  else wait();
}

void FileTurns::finish(std::size_t position, std::function<void()> last_step) {
  std::unique_lock lock(mutex_);
  if (position < arrived_.size()) {
    arrived_[position] = true;
    last_steps_[position] = std::move(last_step);
  }
  // One thread at a time runs the last steps, in file order; one that finds another at
  // it leaves its own step to that thread, which looks again before it stops.
  if (stepping_) return;
  stepping_ = true;
  // The loop checks arrived_ again after every step, so a step stored by another thread while the
  // lock was released runs here instead of being lost.
  while (first_open_ < arrived_.size() && arrived_[first_open_]) {
    std::function<void()> step = std::move(last_steps_[first_open_]);
    if (step) {
      // The lock is released so other files can finish or wait meanwhile, and first_open_ still
      // equals this position, so a step that claims this file's output passes wait_for_turn at
      // once.
      lock.unlock();
      step();
      lock.lock();
    }
    ++first_open_;
    changed_.notify_all();
  }
  stepping_ = false;
}

CodeBook::CodeBook() : codes_(std::make_shared<Codes>()) {}

std::u32string CodeBook::code_for(std::u32string_view name) {
  {
    std::lock_guard lock(codes_->mutex);
    if (const auto it = codes_->numbers.find(name); it != codes_->numbers.end()) return code_at(it->second);
    // Without turns the new number is the count of names so far: with two names known, a third
    // gets code_at(2).
    if (!turns_) return code_at(codes_->numbers.emplace(std::u32string(name), codes_->numbers.size()).first->second);
  }
  // A name new to the run: the files before this one may still hand it, or others, a code.
  turns_->wait_for_turn(position_);
  std::lock_guard lock(codes_->mutex);
  const auto it = codes_->numbers.try_emplace(std::u32string(name), codes_->numbers.size()).first;
  return code_at(it->second);
}

CodeBook CodeBook::for_file(std::shared_ptr<FileTurns> turns, std::size_t position) const {
  CodeBook book;
  book.codes_ = codes_;
  book.turns_ = std::move(turns);
  book.position_ = position;
  return book;
}

OutputClaims::OutputClaims() : taken_(std::make_shared<Taken>()) {}

void OutputClaims::protect(const std::vector<fs::path>& paths) {
  std::lock_guard lock(taken_->mutex);
  for (const fs::path& p : paths) taken_->paths.insert(canonical_or_lexical(p));
}

bool OutputClaims::claim(const fs::path& path) {
  // The wait comes before the lookup, so paths are taken in file order; the key has the form
  // protect and release use.
  if (turns_) turns_->wait_for_turn(position_);
  const fs::path key = canonical_or_lexical(path);
  std::lock_guard lock(taken_->mutex);
  return taken_->paths.insert(key).second;
}

void OutputClaims::release(const fs::path& path) {
  const fs::path key = canonical_or_lexical(path);
  std::lock_guard lock(taken_->mutex);
  taken_->paths.erase(key);
}

OutputClaims OutputClaims::for_file(std::shared_ptr<FileTurns> turns, std::size_t position) const {
  // A default-built object brings a fresh deferred list, so steps handed over stay with this file
  // while the taken paths are shared.
  OutputClaims c;
  c.taken_ = taken_;
  c.turns_ = std::move(turns);
  c.position_ = position;
  return c;
}

void MaskTally::add(std::u32string_view category, std::size_t count) {
  // Zero is skipped so that counts() lists only categories with a count.
  if (count == 0) return;
  std::lock_guard lock(mutex_);
  auto it = counts_.find(category);
  if (it == counts_.end()) it = counts_.emplace(std::u32string(category), 0).first;
  it->second += count;
}

std::map<std::u32string, std::size_t> MaskTally::counts() const {
  std::lock_guard lock(mutex_);
  return {counts_.begin(), counts_.end()};
}

void FoundItems::add(std::u32string_view item, Category category) {
  if (item.empty()) return;
  std::lock_guard lock(mutex_);
  if (items_.find(item) == items_.end()) items_.emplace(std::u32string(item), category);
}

std::map<std::u32string, Category> FoundItems::items() const {
  std::lock_guard lock(mutex_);
  return {items_.begin(), items_.end()};
}

Run Run::for_file(fs::path folder, std::shared_ptr<FileTurns> turns, std::size_t position) const {
  // The tally, found items and picture count start fresh for the file; the stop flag is shared.
  return Run(options, std::move(folder), codes.for_file(turns, position), claims.for_file(turns, position),
             stop_requested);
}

std::u32string mask_label(Category category, std::u32string_view original, Run& run) {
  if (run.options.style == MaskStyle::block)
    return std::u32string(original.empty() ? 3 : std::max<std::size_t>(original.size(), 2), U'█');
  if (run.options.style == MaskStyle::code && row_of(category).coded && !original.empty())
    return run.codes.code_for(fold_key(original));
  return label_of(category);
}

}  // namespace deid
