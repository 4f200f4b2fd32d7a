// A run: one press of the start button or one command line. It carries everything the
// masking of its files needs — what to mask and how, where outputs go, the codes handed
// out so far and the output names taken — so two runs can share a process and nothing
// of one leaks into the next. The window and the command line build one per run and
// pass it down; nothing below them keeps a run of its own.
#pragma once
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/options.h"

namespace deid {

// The order in which the files of a run masked by several workers at once may hand out
// new codes and take output names: a file's turn comes when every file before it is
// done, so both come out as in a run of one file after another, which needs no turns.
// Safe to use from several threads.
class FileTurns {
 public:
  // Turns for the files 0 … count-1 of a run.
  explicit FileTurns(std::size_t count) : arrived_(count, false), last_steps_(count) {}
  // Returns once every file before `position` is done. On a thread of a WorkPool, the
  // pool has another thread work in this one's place meanwhile.
  void wait_for_turn(std::size_t position);
  // Marks the file at `position` done, whether it was masked or failed.
  void done(std::size_t position) { finish(position, nullptr); }
  // Marks the file at `position` done once `last_step` (when given) has run in the file's
  // turn: at once when the turn has come, else later, on the thread that ends the turn
  // before it. The calling thread goes on either way: a file that only waits to take its
  // output's name does not hold a worker. `last_step` must not throw.
  void finish(std::size_t position, std::function<void()> last_step);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<bool> arrived_;                         // finish was called
  std::vector<std::function<void()>> last_steps_;
  std::size_t first_open_ = 0;  // every file before it is done
  bool stepping_ = false;       // a thread is running the last steps in order
};

// The codes of the "code" style: each name gets the next code (code_at) the first time it
// is masked and keeps it for the run. Safe to use from several threads.
class CodeBook {
 public:
  CodeBook();
  CodeBook(CodeBook&&) = default;
  // The code of `name`, handed out now when it has none yet.
  std::u32string code_for(std::u32string_view name);
  // A book sharing this one's codes for the file at `position` of a run whose files are
  // masked at once: a name new to the run gets its code only in the file's turn, so the
  // codes are those of a run masking the files one after another in order.
  CodeBook for_file(std::shared_ptr<FileTurns> turns, std::size_t position) const;

 private:
  struct Codes {
    std::mutex mutex;
    std::map<std::u32string, std::size_t, std::less<>> numbers;  // name → n of code_at(n)
  };
  std::shared_ptr<Codes> codes_;
  std::shared_ptr<FileTurns> turns_;  // none: any file may hand out codes at any time
  std::size_t position_ = 0;
};

// The paths a run's outputs must not take: its inputs, and the names its outputs have
// taken. Paths are compared in canonical form. Safe to use from several threads. Files
// already on disk need no claim: an output is placed only where no file is.
class OutputClaims {
 public:
  OutputClaims();
  OutputClaims(OutputClaims&&) = default;
  // Marks `paths` as taken (the run's inputs, as given and composed).
  void protect(const std::vector<std::filesystem::path>& paths);
  // Takes `path` for an output; false when it is taken already.
  bool claim(const std::filesystem::path& path);
  // Gives `path` back (its output could not be written).
  void release(const std::filesystem::path& path);
  // Claims shared with this one for the file at `position` of a run whose files are
  // masked at once: its claims wait for the file's turn, so output names (" (2)" …) are
  // those of a run masking the files one after another in order. No turns: no waiting.
  OutputClaims for_file(std::shared_ptr<FileTurns> turns, std::size_t position) const;
  // The same claims (the same file, the same turns), for a step that outlives this object.
  OutputClaims copy() const { return for_file(turns_, position_); }

  // A file's output written but not yet named. In a run whose files are masked at once
  // (claims with turns), the writer hands its naming over instead of waiting for the
  // file's turn: `place` names the output and returns its path, `discard` removes it;
  // the run calls one of them once. Without turns nothing is deferred.
  struct Deferred {
    std::function<std::filesystem::path()> place;
    std::function<void()> discard;
  };
  bool defers() const { return turns_ != nullptr; }
  void defer(Deferred step) { deferred_->push_back(std::move(step)); }
  // The steps handed over so far, taken out (for the run to call).
  std::vector<Deferred> take_deferred() { return std::exchange(*deferred_, {}); }

 private:
  struct Taken {
    std::mutex mutex;
    std::set<std::filesystem::path> paths;
  };
  std::shared_ptr<Taken> taken_;
  std::shared_ptr<FileTurns> turns_;
  std::size_t position_ = 0;
  std::shared_ptr<std::vector<Deferred>> deferred_ = std::make_shared<std::vector<Deferred>>();
};

// How many pieces of each category a file's masking replaced (text formats count every
// occurrence; a picture or PDF counts nothing). Safe to use from several threads.
class MaskTally {
 public:
  void add(std::u32string_view category, std::size_t count);
  // Category word → count, only the categories with a count.
  std::map<std::u32string, std::size_t> counts() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::u32string, std::size_t, std::less<>> counts_;
};

// The items a file's masking found by pattern (ID numbers, phone numbers, e-mail
// addresses) and replaced: with the plan, what the written output is checked for. Safe
// to use from several threads.
class FoundItems {
 public:
  void add(std::u32string_view item, Category category);
  // Item → category.
  std::map<std::u32string, Category> items() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::u32string, Category, std::less<>> items_;
};

struct Run {
  Options options;
  std::filesystem::path output_folder;  // where every output of the run is written
  CodeBook codes;
  OutputClaims claims;
  MaskTally tally;
  FoundItems found;
  // The pictures (picture files, image pages of a PDF, pictures on its pages or inside a
  // document) where a found item had no word box, so its lines, or the whole picture,
  // were blacked out instead: the report counts them, as they lose more than the item.
  std::atomic<std::size_t> pictures_blacked_out{0};
  // Set by whoever started the run to stop it: a file under way is finished, the files
  // not started yet are left unprocessed. Shared by the runs of its files.
  std::shared_ptr<std::atomic<bool>> stop_requested = std::make_shared<std::atomic<bool>>(false);

  explicit Run(Options opts = {}, std::filesystem::path folder = {})
      : options(std::move(opts)), output_folder(std::move(folder)) {}
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  // The run of one file of this run, written into `folder`: the same options, sharing
  // this run's codes and output claims as the file at `position` of `turns` (see
  // CodeBook::for_file and OutputClaims::for_file; no turns: no waiting), with a tally
  // and found items of its own.
  Run for_file(std::filesystem::path folder, std::shared_ptr<FileTurns> turns = nullptr,
               std::size_t position = 0) const;

 private:
  Run(Options opts, std::filesystem::path folder, CodeBook book, OutputClaims shared_claims,
      std::shared_ptr<std::atomic<bool>> stop)
      : options(std::move(opts)), output_folder(std::move(folder)), codes(std::move(book)),
        claims(std::move(shared_claims)), stop_requested(std::move(stop)) {}
};

// The text that replaces `original` of `category` in the run's style. In the "code"
// style a value of a coded category (a name) gets (and keeps for the run) the next code.
// Counts nothing.
std::u32string mask_label(Category category, std::u32string_view original, Run& run);

}  // namespace deid
