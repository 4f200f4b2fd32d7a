// The scan report of one file: its text taken by its format's rule, then scan_text.
// Nothing is caught: a file that cannot be read (or is no regular file) ends its scan
// with the error.
#pragma once
#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "core/scan.h"

namespace deid {

// The findings of the file at `path` (used as given, not normalised): its text as its
// format's scan reader takes it; nothing for an extension no format claims.
std::vector<ScanItem> scan_file(const std::filesystem::path& path);

// The findings of a file, or of every file below a folder (walked as a run walks it,
// files in no known format left out), each finding once. Throws Error naming the file
// when one cannot be scanned.
std::vector<ScanItem> scan_path(const std::filesystem::path& path);

// One file of a scan: its path and its text as the scan read it.
struct ScannedText {
  std::filesystem::path file;
  std::u32string text;
};
// What a scan of a path found, with the text of every file it read, so that each
// finding can be shown where it stands.
struct PathScan {
  std::vector<ScanItem> items;  // as scan_path gives them
  std::vector<ScannedText> texts;
  std::size_t not_scanned = 0;  // files of a folder left because the scan was stopped
};
// scan_path, keeping the texts read. Once `stop` (when given) is set, no further file of
// a folder is read: what was found so far is returned, with the count of files left.
// Throws as scan_path does.
PathScan scan_path_with_texts(const std::filesystem::path& path, const std::atomic<bool>* stop = nullptr);

// `deid --scan FILE…`: prints each file's findings to standard output, one per line as
// file, category and term separated by tabs (a tab, line end or backslash inside a term
// is written as \t, \n, \r or \\), and each failure to standard error. Writes no file.
// Returns 0 when every file could be scanned, else 1.
int scan_main(const std::vector<std::string>& args);

}  // namespace deid
