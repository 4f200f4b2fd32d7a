#include "batch/scan_file.h"

#include <algorithm>
#include <iostream>
#include <new>

#include "base/error.h"
#include "batch/walk.h"
#include "base/files.h"
#include "base/paths.h"
#include "base/system_message.h"
#include "base/text.h"
#include "formats/format_table.h"

namespace deid {

std::vector<ScanItem> scan_file(const std::filesystem::path& path) {
  const Format* format = format_for(extension_of(path));
  if (format == nullptr) return {};
  require_regular_file(path);  // a pipe or device is never opened
  check_size_limit(*format, path);
  try {
    return scan_text(format->scan_text(path));
  } catch (const std::bad_alloc&) {
    throw Error(out_of_memory_message(*format));
  }
}

std::vector<ScanItem> scan_path(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_directory(path, ec)) return scan_file(path);
  std::vector<ScanItem> out;
  for (const RunFile& f : expand_folders({path}, {}, [](const std::string& name) { return name; })) {
    if (f.skipped) continue;
    if (!f.failure.empty()) throw Error(path_utf8(f.input) + "：" + f.failure);
    std::vector<ScanItem> found;
    try {
      found = scan_file(f.input);
    } catch (const std::exception& e) {
      throw Error(path_utf8(f.input.filename()) + "：" + user_message(e));
    }
    for (ScanItem& item : found)
      if (std::find(out.begin(), out.end(), item) == out.end()) out.push_back(std::move(item));
  }
  return out;
}

namespace {
// A field of a tab-separated line: the characters that would break the line escaped.
std::string field(std::u32string_view s) {
  std::string out;
  for (char c : to_utf8(s)) {
    if (c == '\t') out += "\\t";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\\') out += "\\\\";
    else out += c;
  }
  return out;
}
}  // namespace

int scan_main(const std::vector<std::string>& args) {
  int status = 0;
  for (const std::string& arg : args) {
    const std::filesystem::path path(std::u8string(arg.begin(), arg.end()));
    std::string lines;
    try {
      for (const ScanItem& item : scan_file(path))
        lines += field(from_utf8_lossy(arg)) + "\t" + field(item.category) + "\t" + field(item.term) + "\n";
    } catch (const std::exception& e) {
      std::cerr << arg << "：" << user_message(e) << std::endl;
      status = 1;
      continue;
    }
    std::cout << lines << std::flush;
  }
  return status;
}

}  // namespace deid
