#include "batch/batch.h"

#include <fstream>
#include <iostream>
#include <mutex>
#include <new>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "base/cleanup.h"
#include "base/error.h"
#include "base/files.h"
#include "base/folders.h"
#include "base/paths.h"
#include "base/system_message.h"
#include "base/text.h"
#include "core/terms.h"
#include "formats/format_table.h"

namespace deid {

namespace fs = std::filesystem;

namespace {

std::string file_name_u8(const fs::path& p) { return path_utf8(p.filename()); }

const fs::path TERMS_FILE_NAME = fs::path(u8"要遮蓋清單.txt");

// One file of a run: the handler's output, or the failure message.
void run_one(const fs::path& given, const Terms& terms, Run& run, BatchResult& result) {
  const fs::path path = path_from_utf8(nfc_utf8(path_utf8(given)));
  const Format* format = format_for(extension_of(path));
  if (format == nullptr) {
    result.failures.emplace_back(path, "不支援的格式");
    return;
  }
  // A name stored decomposed (file systems that keep names as given) is read as stored;
  // it is still reported and named in its composed form.
  std::error_code ec;
  const fs::path source = path != given && !fs::exists(path, ec) && fs::exists(given, ec) ? given : path;
  try {
    // A pipe, device or socket is never opened: reading one could wait forever.
    require_regular_file(source);
    check_size_limit(*format, source);
    result.outputs.push_back(format->mask(source, file_name_u8(path), terms, run));
  } catch (const std::bad_alloc&) {
    result.failures.emplace_back(path, out_of_memory_message(*format));
  } catch (const std::exception& e) {
    result.failures.emplace_back(path, user_message(e));
  }
}

// Creates `folder` with its parents; why it is no folder afterwards, or "" when it is one.
std::string folder_problem(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  std::error_code status_ec;
  const fs::file_status st = fs::status(folder, status_ec);
  if (fs::is_directory(st)) return {};
  if (fs::exists(st)) return "已有同名的檔案，不是資料夾";
  return ec ? system_message(ec) : "無法建立資料夾";
}

// The inputs that a run's outputs must never replace: each path as given and composed.
std::vector<fs::path> input_paths(const std::vector<fs::path>& paths) {
  std::vector<fs::path> out;
  for (const fs::path& p : paths) {
    out.push_back(p);
    out.push_back(path_from_utf8(nfc_utf8(path_utf8(p))));
  }
  return out;
}

}  // namespace

void start_engine() {
#ifdef _WIN32
  static std::once_flag once;
  std::call_once(once, [] { SetConsoleOutputCP(CP_UTF8); });
#endif
}

WorkFolders work_folders_from_environment() {
  WorkFolders folders;
  const std::string out = env_or_empty("DEID_OUT");
  folders.output_folder = out.empty() ? desktop_dir() / fs::path(u8"去識別完成") : fs::path(out);
  const std::string terms = env_or_empty("DEID_TERMS");
  if (!terms.empty()) {
    folders.terms_file = fs::path(terms);
    return folders;
  }
  folders.terms_file = config_dir() / TERMS_FILE_NAME;
  folders.make_terms_folder = true;
  // A list an earlier version made in the output folder is still read, until it is moved.
  const fs::path left = folders.output_folder / TERMS_FILE_NAME;
  std::error_code ec;
  if (!fs::exists(folders.terms_file, ec) && fs::is_regular_file(left, ec)) {
    folders.move_terms_to = folders.terms_file;
    folders.terms_file = left;
    folders.make_terms_folder = false;
  }
  return folders;
}

void ensure_work_folder(const WorkFolders& folders) {
  if (const std::string why = folder_problem(folders.output_folder); !why.empty())
    throw Error("無法建立工作資料夾 " + path_utf8(folders.output_folder) + "：" + why);
  std::error_code ec;
  if (fs::exists(folders.terms_file, ec)) return;
  if (folders.make_terms_folder) {
    fs::create_directories(folders.terms_file.parent_path(), ec);
    if (ec) throw Error("無法建立設定資料夾 " + path_utf8(folders.terms_file.parent_path()) + "：" + system_message(ec));
  }
  std::ofstream f(folders.terms_file, std::ios::binary);
  f << to_utf8_platform_lines(DEFAULT_TERMS);
  f.close();
  if (!f) throw Error("無法建立要遮蓋清單 " + path_utf8(folders.terms_file));
}

Terms load_terms(const fs::path& terms_file) {
  std::error_code ec;
  if (!fs::exists(terms_file, ec)) return {};
  std::string bytes;
  try {
    bytes = read_file_bytes(terms_file);
  } catch (const std::exception& e) {
    throw Error("無法讀取要遮蓋清單 " + path_utf8(terms_file) + "：" + e.what());
  }
  try {
    return parse_terms(from_utf8(bytes));
  } catch (const Error& e) {
    throw Error("要遮蓋清單 " + path_utf8(terms_file) + " 不是 UTF-8 文字：" + e.what());
  }
}

std::vector<std::string> supported_extensions() {
  std::vector<std::string> out;
  for (const Format& row : FORMATS) out.emplace_back(row.extension);
  return out;
}

BatchResult process_files(const std::vector<fs::path>& paths, const Terms& terms, Run& run, const ProgressFn& on_file) {
  if (const std::string why = folder_problem(run.output_folder); !why.empty())
    throw Error("無法建立輸出資料夾 " + path_utf8(run.output_folder) + "：" + why);
  run.claims.protect(input_paths(paths));
  BatchResult result;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (on_file) {
      try {
        on_file(i, paths.size(), file_name_u8(paths[i]));
      } catch (...) {
        // a failing progress report never stops the run
      }
    }
    run_one(paths[i], terms, run, result);
  }
  return result;
}

int batch_main(const std::vector<std::string>& args, const WorkFolders& folders) {
  ensure_work_folder(folders);
  const Terms terms = load_terms(folders.terms_file);
  Run run(Options{}, folders.output_folder);
  std::vector<fs::path> paths;
  for (const std::string& a : args) paths.push_back(path_from_utf8(a));
  // On a terminal, a progress line on standard error; the report itself is unchanged.
#ifdef _WIN32
  const bool progress = paths.size() > 1 && _isatty(_fileno(stderr));
#else
  const bool progress = paths.size() > 1 && ::isatty(STDERR_FILENO);
#endif
  ProgressFn on_file;
  if (progress)
    on_file = [](std::size_t i, std::size_t count, const std::string& name) {
      std::cerr << "\r\x1b[K(" << i + 1 << "/" << count << ") " << name << std::flush;
    };
  const BatchResult result = process_files(paths, terms, run, on_file);
  wait_if_stopping();  // a run cut short by a signal reports nothing: the cleanup ends the process
  if (progress) std::cerr << "\r\x1b[K" << std::flush;

  std::string report = "✅ 完成 " + std::to_string(result.outputs.size()) + " 個 → 輸出資料夾\n";
  for (const fs::path& out : result.outputs) report += "    " + file_name_u8(out) + "\n";
  if (!result.failures.empty()) {
    report += "⚠️ " + std::to_string(result.failures.size()) + " 個未處理：\n";
    for (const auto& [path, message] : result.failures) report += "    " + file_name_u8(path) + " — " + message + "\n";
  }
  if (!folders.move_terms_to.empty())
    report += "ℹ️ 要遮蓋清單在輸出資料夾裡，分享資料夾時會連同真實姓名一起送出；請把它從 " + path_utf8(folders.terms_file) +
              " 移到 " + path_utf8(folders.move_terms_to) + "\n";
  std::cout << report << std::flush;
  return 0;
}

}  // namespace deid
