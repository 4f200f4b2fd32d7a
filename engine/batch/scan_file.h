// The scan report of one file: its text taken by its format's rule, then scan_text.
// Nothing is caught: a file that cannot be read ends its scan with the error.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/scan.h"

namespace deid {

// The text of the file at `path` for a scan, by the rule of the format named by `ext`
// (lower case, with its dot); the empty text for an extension no format claims.
std::u32string _extract_text(const std::filesystem::path& path, const std::string& ext);
// The findings of the file at `path` (used as given, not normalised).
std::vector<ScanItem> scan_file(const std::filesystem::path& path);

// `deid --scan FILE…`: prints each file's findings to standard output, one per line as
// file, category and term separated by tabs (a tab, line end or backslash inside a term
// is written as \t, \n, \r or \\), and each failure to standard error. Writes no file.
// Returns 0 when every file could be scanned, else 1.
int scan_main(const std::vector<std::string>& args);

}  // namespace deid
