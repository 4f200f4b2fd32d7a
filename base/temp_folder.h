// A temporary folder that cleans up after itself: made private to the user in the
// system's temporary folder, and removed with everything in it when its owner goes, on
// every path out (a failure to remove is ignored).
#pragma once
#include <filesystem>
#include <string_view>

namespace deid {

class TempFolder {
 public:
  // A new folder whose name starts with `prefix` and a dash. Throws Error when it cannot
  // be made.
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

}  // namespace deid
