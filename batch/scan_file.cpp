/*
 * Scans files and folders for personal data without masking anything. A file's format is chosen by
 * its extension, and the file is checked for type and size before its scan reader takes the text,
 * which then goes to scan_text. Running out of memory becomes the format's own message. A folder
 * is walked through expand_folders, each finding is kept once, and every text read is kept.
 * scan_main prints tab-separated lines for each argument.
 */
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

namespace {

// The text of a file as its format's scan reader takes it; nothing for an extension no
// format claims.
std::u32string scan_text_of(const std::filesystem::path& path, const Format* format) {
  require_regular_file(path);  // a pipe or device is never opened
  check_size_limit(*format, path);
  try {
    return format->scan_text(path);
  } catch (const std::bad_alloc&) {
    throw Error(out_of_memory_message(*format));
  }
}

// Reads `file` into `out`: its text kept, its findings added once each.
void scan_into(const std::filesystem::path& file, PathScan& out) {
  const Format* format = format_for(extension_of(file));
  // A file in no known format adds neither findings nor a text entry.
  if (format == nullptr) return;
  std::u32string text = scan_text_of(file, format);
  std::vector<ScanItem> found;
  try {
    found = scan_text(text);
  } catch (const std::bad_alloc&) {
    throw Error(out_of_memory_message(*format));
  }
  for (ScanItem& item : found)
    if (std::find(out.items.begin(), out.items.end(), item) == out.items.end()) out.items.push_back(std::move(item));
  out.texts.push_back({file, std::move(text)});
}

}  // namespace

std::vector<ScanItem> scan_file(const std::filesystem::path& path) {
  const Format* format = format_for(extension_of(path));
  if (format == nullptr) return {};
  const std::u32string text = scan_text_of(path, format);
  try {
    return scan_text(text);
  } catch (const std::bad_alloc&) {
    throw Error(out_of_memory_message(*format));
  }
}

PathScan scan_path_with_texts(const std::filesystem::path& path, const std::atomic<bool>* stop) {
  PathScan out;
  std::error_code ec;
  // A path that is not a folder, or whose type cannot be read (the error code is ignored), is
  // scanned as a single file.
  if (!std::filesystem::is_directory(path, ec)) {
    scan_into(path, out);
    return out;
  }
  // A scan writes nothing, so no output folder is excluded and the folder-name mapper returns each
  // name unchanged.
  for (const RunFile& f : expand_folders({path}, {}, [](const std::string& name) { return name; })) {
    if (f.skipped) continue;
    // Once stopped, each remaining file is only counted and never opened; the findings so far are
    // kept.
    if (stop != nullptr && *stop) {
      ++out.not_scanned;
      continue;
    }
    // A failure entry stands for a folder that could not be read, so the full path is named.
    if (!f.failure.empty()) throw Error(path_utf8(f.input) + "：" + f.failure);
    try {
      scan_into(f.input, out);
    } catch (const std::exception& e) {
      throw Error(path_utf8(f.input.filename()) + "：" + user_message(e));
    }
  }
  return out;
}

std::vector<ScanItem> scan_path(const std::filesystem::path& path) { return scan_path_with_texts(path).items; }

namespace {
// A field of a tab-separated line: the characters that would break the line escaped.
std::string field(std::u32string_view s) {
  std::string out;
  // The escaping works on UTF-8 bytes; multi-byte characters never contain these ASCII bytes. For
  // example, "a<TAB>b" becomes a, backslash, t, b.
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
    // The argument's bytes are taken as UTF-8, so non-ASCII file names open as typed.
    const std::filesystem::path path(std::u8string(arg.begin(), arg.end()));
    // Lines are gathered first, so a file that fails prints none of its findings. Its error goes
    // to standard error and the next argument is still scanned.
    std::string lines;
    try {
      for (const ScanItem& item : scan_file(path))
        lines += field(from_utf8_lossy(arg)) + "\t" + field(row_of(item.category).word) + "\t" + field(item.term) + "\n";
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
