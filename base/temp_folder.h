// Temporary folders. Every temporary folder of a process lives inside one folder private
// to the process (mode 0700), named deid-<process id>-<start time> in the system's
// temporary folder, so that a later start recognises the leftovers of a process that
// died without cleaning up (killed, power lost) and removes them. A TempFolder removes
// itself with everything in it when its owner goes, on every path out (a failure to
// remove is ignored); the process's folder goes when the process ends, or is stopped.
#pragma once
#include <filesystem>
#include <string_view>

namespace deid {

class TempFolder {
 public:
  // A new folder inside the process's temporary folder, whose name starts with `prefix`
  // and a dash. Throws Error when it cannot be made, or the process is stopping.
  explicit TempFolder(std::string_view prefix);
  ~TempFolder();
  TempFolder(TempFolder&& other) noexcept;
  TempFolder& operator=(TempFolder&&) = delete;
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;  // empty once moved from
};

// The process's own temporary folder, made on first use (and again when it has gone).
// Throws Error when it cannot be made.
std::filesystem::path process_temp_folder();
// Removes the process's temporary folder with everything in it (when it was made); it
// is not made again.
void remove_process_temp_folder();
// Removes the process folders in the system's temporary folder (deid-<id>-<start>, owned
// by this user) whose process no longer runs. process_temp_folder does it once, before it
// makes the process's own folder.
void remove_leftover_temp_folders();

}  // namespace deid
