/*
 * Runs the masking of a list of files, one by one. Each path is composed to NFC, its lower-cased
 * extension picks a handler from HANDLERS, and the handler's output path or the error message goes
 * into a BatchResult. Before the loop, both loops register every input path, as given and
 * composed, with begin_output_run. main also creates the work folder and default terms list and
 * reads the plan from that list. process_files may point OUTDIR and WORKDIR at a named folder and
 * clears the code map, and its progress callback cannot stop the run.
 */
#include "batch.h"

#include <algorithm>
#include <fstream>
#include <iostream>
#include <mutex>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "engine/core/error.h"
#include "engine/core/files.h"
#include "engine/core/folders.h"
#include "engine/core/options.h"
#include "engine/core/terms.h"
#include "engine/core/text.h"
#include "formats/output.h"

namespace deid {

namespace fs = std::filesystem;

namespace {

// Paths travel as UTF-8 in std::string: the char8_t bytes of u8string are copied as they stand,
// and from_u8 does the reverse.
std::string u8(const fs::path& p) {
  const std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

fs::path from_u8(std::string_view s) { return fs::path(std::u8string(s.begin(), s.end())); }

std::string file_name_u8(const fs::path& p) { return u8(p.filename()); }

// One file of a run: the handler's output, or the failure message.
void run_one(const fs::path& given, const Plan& config, BatchResult& result) {
  // The handler is chosen from the composed name's extension, and failures are recorded under the
  // composed path.
  const fs::path path = from_u8(nfc_utf8(u8(given)));
  const Handler handler = handler_for(extension_of(path));
  // An extension no row matches, an empty one included, becomes a failure entry, not an exception.
  if (handler == nullptr) {
    result.failures.emplace_back(path, "不支援的格式");
    return;
  }
  // A name stored decomposed (file systems that keep names as given) is read as stored;
  // it is still reported and named in its composed form.
  std::error_code ec;
  // The given spelling is read only when it differs from the composed one, the composed one is
  // missing and the given one exists; an error inside exists counts as not existing.
  const fs::path source = path != given && !fs::exists(path, ec) && fs::exists(given, ec) ? given : path;
  try {
    // The handler reads from `source` but is given the composed file name for naming its output.
    result.outputs.push_back(handler(source, file_name_u8(path), config));
  } catch (const std::exception& e) {
    // Any std::exception becomes this file's failure message, and the caller's loop goes on with
    // the next path.
    result.failures.emplace_back(path, e.what());
  }
}

// The inputs that a run's outputs must never replace: each path as given and composed.
std::vector<fs::path> input_paths(const std::vector<fs::path>& paths) {
  std::vector<fs::path> out;
  for (const fs::path& p : paths) {
    // When a path is already composed, it appears twice in the list.
    out.push_back(p);
    out.push_back(from_u8(nfc_utf8(u8(p))));
  }
  return out;
}

}  // namespace

void start_engine() {
  static std::once_flag once;
  // call_once runs the set-up once, even for concurrent callers; if the lambda throws, the flag
  // stays unset and a later call tries again.
  std::call_once(once, [] {
#ifdef _WIN32
    SetConsoleOutputCP(CP_UTF8);
#endif
    init_folders();
  });
}

void ensure_workdir() {
  std::error_code ec;
  fs::create_directories(WORKDIR, ec);
  // is_directory also catches a path that exists but is not a folder.
  if (ec || !fs::is_directory(WORKDIR)) throw Error("無法建立工作資料夾 " + u8(WORKDIR) + "：" + ec.message());
  // An existing terms list is never overwritten.
  if (fs::exists(TERMS_FILE, ec)) return;
  // Binary mode keeps the line ends chosen by to_utf8_platform_lines exactly as written.
  std::ofstream f(TERMS_FILE, std::ios::binary);
  f << to_utf8_platform_lines(DEFAULT_TERMS);
  f.close();
  // The stream state after close reflects a failed open, write or flush.
  if (!f) throw Error("無法建立要遮蓋清單 " + u8(TERMS_FILE));
}

Plan load_config() {
  std::error_code ec;
  // A missing list gives an empty plan rather than an error.
  if (!fs::exists(TERMS_FILE, ec)) return {};
  std::string bytes;
  try {
    bytes = read_file_bytes(TERMS_FILE);
  } catch (const std::exception& e) {
    throw Error("無法讀取要遮蓋清單 " + u8(TERMS_FILE) + "：" + e.what());
  }
  try {
    // Only Error thrown while decoding or parsing is reworded as "not UTF-8"; other exceptions
    // pass through unchanged.
    return parse_terms(from_utf8(bytes));
  } catch (const Error& e) {
    throw Error("要遮蓋清單 " + u8(TERMS_FILE) + " 不是 UTF-8 文字：" + e.what());
  }
}

const std::array<HandlerRow, 13> HANDLERS = {{
    {".txt", do_txt},
    {".md", do_txt},
    {".csv", do_txt},
    {".docx", do_docx},
    {".doc", do_convert},
    {".rtf", do_convert},
    {".odt", do_convert},
    {".pptx", do_pptx},
    {".xlsx", do_xlsx},
    {".pdf", do_pdf},
    {".png", do_image},
    {".jpg", do_image},
    {".jpeg", do_image},
}};

Handler handler_for(std::string_view extension) {
  // A linear scan over the thirteen rows. The extension must already be lower case with its dot,
  // as extension_of gives it.
  for (const HandlerRow& row : HANDLERS)
    if (row.extension == extension) return row.handler;
  return nullptr;
}

std::string extension_of(const fs::path& path) {
  const std::string name = file_name_u8(path);
  const std::size_t dot = name.rfind('.');
  // No non-dot character before the last dot means no extension: ".bashrc" and "..x" give "",
  // "a.txt" gives ".txt", and "a." gives ".".
  if (dot == std::string::npos || name.find_first_not_of('.') >= dot) return {};
  std::string ext = name.substr(dot);
  // ".PDF" becomes ".pdf", so names in upper case still match HANDLERS.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext;
}

BatchResult process_files(const std::vector<fs::path>& paths, const Plan& config, const std::optional<fs::path>& out_dir,
                          const ProgressFn& on_file) {
  // An empty out_dir counts as not given; OUTDIR and WORKDIR move together to the named folder.
  if (out_dir && !out_dir->empty()) OUTDIR = WORKDIR = *out_dir;
  std::error_code ec;
  fs::create_directories(OUTDIR, ec);
  if (ec || !fs::is_directory(OUTDIR)) throw Error("無法建立輸出資料夾 " + u8(OUTDIR) + "：" + ec.message());
  // The code map is cleared before any file, so the first name of this run gets the first code
  // again.
  reset_run();
  begin_output_run(input_paths(paths));
  BatchResult result;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (on_file) {
      try {
        // The callback gets a zero-based index, the count and the name as given; anything it
        // throws is swallowed.
        on_file(i, paths.size(), file_name_u8(paths[i]));
      } catch (...) {
        // a failing progress report never stops the run
      }
    }
    run_one(paths[i], config, result);
  }
  return result;
}

// Writes to OUTDIR as it stands and returns 0 even when files fail; the failures are listed in the
// report instead.
int main(const std::vector<std::string>& args) {
  ensure_workdir();
  const Plan config = load_config();
  std::vector<fs::path> paths;
  for (const std::string& a : args) paths.push_back(from_u8(a));
  begin_output_run(input_paths(paths));
  BatchResult result;
  // On a terminal, a progress line on standard error; the report itself is unchanged.
#ifdef _WIN32
  const bool progress = paths.size() > 1 && _isatty(_fileno(stderr));
#else
  // Progress is shown only for more than one file and only when standard error is a terminal, so
  // redirected output gets no escape codes.
  const bool progress = paths.size() > 1 && ::isatty(STDERR_FILENO);
#endif
  for (std::size_t i = 0; i < paths.size(); ++i) {
    // "\r" returns to the start of the line and ESC[K clears it, so each file's line overwrites
    // the previous one; counting starts at 1.
    if (progress) std::cerr << "\r\x1b[K(" << i + 1 << "/" << paths.size() << ") " << file_name_u8(paths[i]) << std::flush;
    run_one(paths[i], config, result);
  }
  // The progress line is wiped before the report goes to standard output.
  if (progress) std::cerr << "\r\x1b[K" << std::flush;

  std::string report = "✅ 完成 " + std::to_string(result.outputs.size()) + " 個 → 輸出資料夾\n";
  for (const fs::path& out : result.outputs) report += "    " + file_name_u8(out) + "\n";
  if (!result.failures.empty()) {
    report += "⚠️ " + std::to_string(result.failures.size()) + " 個未處理：\n";
    for (const auto& [path, message] : result.failures) report += "    " + file_name_u8(path) + " — " + message + "\n";
  }
  std::cout << report << std::flush;
  return 0;
}

}  // namespace deid
