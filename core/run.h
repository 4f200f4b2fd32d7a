// A run: one press of the start button or one command line. It carries everything the
// masking of its files needs — what to mask and how, where outputs go, the codes handed
// out so far and the output names taken — so two runs can share a process and nothing
// of one leaks into the next. The window and the command line build one per run and
// pass it down; nothing below them keeps a run of its own.
#pragma once
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/options.h"

namespace deid {

// The codes of the "code" style: each name gets the next code of CODE_SEQUENCE the first
// time it is masked and keeps it for the run. Safe to use from several threads.
class CodeBook {
 public:
  // The code of `name`, handed out now when it has none yet.
  char32_t code_for(std::u32string_view name);

 private:
  std::mutex mutex_;
  std::map<std::u32string, char32_t, std::less<>> codes_;
};

// The paths a run's outputs must not take: its inputs, and the names its outputs have
// taken. Paths are compared in canonical form. Safe to use from several threads. Files
// already on disk need no claim: an output is placed only where no file is.
class OutputClaims {
 public:
  // Marks `paths` as taken (the run's inputs, as given and composed).
  void protect(const std::vector<std::filesystem::path>& paths);
  // Takes `path` for an output; false when it is taken already.
  bool claim(const std::filesystem::path& path);
  // Gives `path` back (its output could not be written).
  void release(const std::filesystem::path& path);

 private:
  std::mutex mutex_;
  std::set<std::filesystem::path> taken_;
};

struct Run {
  Options options;
  std::filesystem::path output_folder;  // where every output of the run is written
  CodeBook codes;
  OutputClaims claims;

  explicit Run(Options opts = {}, std::filesystem::path folder = {})
      : options(std::move(opts)), output_folder(std::move(folder)) {}
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;
};

// The text that replaces `original` of `category` in the run's style. In the "code"
// style a name gets (and keeps for the run) the next code.
std::u32string mask_label(std::u32string_view category, std::u32string_view original, Run& run);

}  // namespace deid
