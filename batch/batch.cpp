#include "batch/batch.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <future>
#include <map>
#include <optional>
#include <random>
#include <mutex>
#include <new>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "base/cleanup.h"
#include "base/error.h"
#include "base/files.h"
#include "base/folders.h"
#include "base/paths.h"
#include "base/system_message.h"
#include "base/work_pool.h"
#include "base/text.h"
#include "batch/walk.h"
#include "core/names.h"
#include "core/plan.h"
#include "core/terms.h"
#include "formats/convert.h"
#include "formats/format_table.h"
#include "formats/output.h"

namespace deid {

namespace fs = std::filesystem;

namespace {

std::string file_name_u8(const fs::path& p) { return path_utf8(p.filename()); }

const fs::path TERMS_FILE_NAME = fs::path(u8"要遮蓋清單.txt");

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

// The older word-processing files of a run, converted by one LibreOffice process on a
// thread of its own while the workers go on with the other files.
struct Conversions {
  std::map<std::size_t, std::size_t> slot;  // run file → its place among the sources
  std::shared_future<ConvertedBatch> batch;

  // Starts the conversion of the files of `items` that the .doc/.rtf/.odt handler
  // masks, when there are two or more (one file is converted as ever, on its own).
  explicit Conversions(const std::vector<RunFile>& items) {
    std::vector<fs::path> sources;
    for (std::size_t i = 0; i < items.size(); ++i) {
      const Format* format = format_for(extension_of(items[i].input));
      if (items[i].skipped || !items[i].failure.empty() || format == nullptr || format->mask != &mask_converted) continue;
      slot[i] = sources.size();
      sources.push_back(items[i].input);
    }
    if (sources.size() < 2) {
      slot.clear();
      return;
    }
    batch = std::async(std::launch::async, [sources] { return convert_all_to_docx(sources); }).share();
  }
  ~Conversions() {
    if (batch.valid()) batch.wait();
  }

  // The converted .docx of run file `i`, waiting for the conversion; nothing when the
  // file was not converted with the others (it is then converted on its own).
  std::optional<fs::path> docx(std::size_t i) const {
    const auto it = slot.find(i);
    if (it == slot.end()) return std::nullopt;
    try {
      return batch.get().docx(it->second);
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }
};

// One file of a run, masked with its own run (sharing the run's codes and claims).
// The naming of its output, when the file's writer handed it over for the file's turn,
// goes to `deferred`.
FileResult run_one(const RunFile& item, const Terms& terms, const Run& whole, const fs::path& out_folder,
                   const std::shared_ptr<FileTurns>& turns, std::size_t position, const Conversions& conversions,
                   bool detect, std::vector<OutputClaims::Deferred>& deferred) {
  const fs::path& given = item.input;
  FileResult result;
  result.input = path_from_utf8(nfc_utf8(path_utf8(given)));
  result.skipped = item.skipped;
  if (item.skipped) return result;
  if (!item.failure.empty()) {
    result.failure = item.failure;
    return result;
  }
  const fs::path& path = result.input;
  const Format* format = format_for(extension_of(path));
  if (format == nullptr) {
    result.failure = "不支援的格式";
    return result;
  }
  // A name stored decomposed (file systems that keep names as given) is read as stored;
  // it is still reported and named in its composed form.
  std::error_code ec;
  const fs::path source = path != given && !fs::exists(path, ec) && fs::exists(given, ec) ? given : path;
  Run run = whole.for_file(out_folder, turns, position);
  if (detect) run.options.configured_terms_only = false;
  try {
    // A pipe, device or socket is never opened: reading one could wait forever.
    require_regular_file(source);
    check_size_limit(*format, source);
    if (out_folder != whole.output_folder) {
      if (const std::string why = folder_problem(out_folder); !why.empty())
        throw Error("無法建立輸出資料夾 " + path_utf8(out_folder) + "：" + why);
    }
    if (const std::optional<fs::path> docx = conversions.docx(position))
      result.output = mask_converted_docx(source, *docx, file_name_u8(path), terms, run);
    else
      result.output = format->mask(source, file_name_u8(path), terms, run);
    result.counts = run.tally.counts();
    result.pictures_blacked_out = run.pictures_blacked_out.load();
    deferred = run.claims.take_deferred();
  } catch (const std::bad_alloc&) {
    result.failure = out_of_memory_message(*format);
  } catch (const std::exception& e) {
    result.failure = user_message(e);
  }
  if (!result.failure.empty()) {
    result.output.clear();
    for (OutputClaims::Deferred& d : run.claims.take_deferred()) d.discard();  // written, then failed
  }
  return result;
}

// Names the outputs of a file whose naming was handed over (see run_one), in its turn.
void place_deferred(FileResult& result, std::vector<OutputClaims::Deferred>& steps) {
  std::size_t k = 0;
  try {
    for (; k < steps.size(); ++k) result.output = steps[k].place();
    return;
  } catch (const std::exception& e) {
    result.failure = user_message(e);
  } catch (...) {
    result.failure = "無法寫入輸出檔";
  }
  result.output.clear();
  for (++k; k < steps.size(); ++k) steps[k].discard();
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

void save_terms_list(const fs::path& terms_file, std::u32string_view text) {
  const fs::path folder = terms_file.has_parent_path() ? terms_file.parent_path() : fs::path(".");
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
#ifdef _WIN32
    fs::create_directories(folder, ec);
#else
    if (folder.has_parent_path()) fs::create_directories(folder.parent_path(), ec);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) ec = std::error_code(errno, std::generic_category());
    else ec.clear();
#endif
    if (ec || !fs::is_directory(folder))
      throw Error("無法建立設定資料夾 " + path_utf8(folder) + (ec ? "：" + system_message(ec) : std::string()));
  }
#ifndef _WIN32
  // The program's own configuration folder is nobody else's business.
  if (fs::equivalent(folder, config_dir(), ec)) ::chmod(folder.c_str(), 0700);
#endif
  const std::string bytes = to_utf8_platform_lines(text);
  // A name of this writer's own: two processes making the first list at once each write
  // their own file, and the last rename wins with the same content.
  const fs::path tmp = folder / ("." + path_utf8(terms_file.filename()) + "." + std::to_string(std::random_device{}()) +
                                 std::to_string(std::random_device{}()) + ".tmp");
  const auto fail = [&](const std::string& why) {
    fs::remove(tmp, ec);
    throw Error("無法寫入要遮蓋清單 " + path_utf8(terms_file) + (why.empty() ? "" : "：" + why));
  };
#ifdef _WIN32
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    f << bytes;
    f.close();
    if (!f) fail("");
  }
#else
  fs::remove(tmp, ec);
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) fail(system_message(std::error_code(errno, std::generic_category())));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const std::error_code why(errno, std::generic_category());
      ::close(fd);
      fail(system_message(why));
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) fail(system_message(std::error_code(errno, std::generic_category())));
#endif
  fs::rename(tmp, terms_file, ec);
  if (ec) fail(system_message(ec));
}

void ensure_work_folder(const WorkFolders& folders) {
  if (const std::string why = folder_problem(folders.output_folder); !why.empty())
    throw Error("無法建立工作資料夾 " + path_utf8(folders.output_folder) + "：" + why);
  std::error_code ec;
  if (fs::exists(folders.terms_file, ec)) return;
  // The list will hold real names: only its owner may read it.
  if (folders.make_terms_folder) {
    try {
      make_private_folder(folders.terms_file.parent_path());
    } catch (const Error& e) {
      throw Error("無法建立要遮蓋清單 " + path_utf8(folders.terms_file) + "：" + e.what());
    }
  } else if (folders.terms_file.has_parent_path() && !fs::is_directory(folders.terms_file.parent_path(), ec)) {
    throw Error("無法建立要遮蓋清單 " + path_utf8(folders.terms_file));
  }
  save_terms_list(folders.terms_file, DEFAULT_TERMS);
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

unsigned default_jobs() { return std::max(1u, std::thread::hardware_concurrency()); }

BatchResult process_files(const std::vector<fs::path>& paths, const Terms& terms, Run& run, const ProgressFn& on_file,
                          unsigned jobs, const FinishedFn& on_finished, const DetectFn& detect) {
  if (const std::string why = folder_problem(run.output_folder); !why.empty())
    throw Error("無法建立輸出資料夾 " + path_utf8(run.output_folder) + "：" + why);
  // Names are needed to mask file names and, with automatic detection, the text: without
  // the segmenter's data every such file fails with how to repair the installation.
  const bool names_needed = run.options.mask_file_names ||
                            (!run.options.configured_terms_only && run.options.categories.contains(Category::name));
  const std::string no_names = names_needed ? names_unavailable_message() : std::string();
  std::vector<RunFile> items = expand_folders(paths, run.output_folder, [&](const std::string& name) {
    // Without names no file is written, so no folder is made under this name.
    if (!no_names.empty()) return safe_file_name(name);
    const std::u32string n = from_utf8_lossy(name);
    return safe_file_name(to_utf8(masked_file_name(n, make_plan(n, terms, run.options), run.options)));
  });
  if (!no_names.empty())
    for (RunFile& item : items)
      if (!item.skipped && item.failure.empty()) item.failure = no_names;
  std::vector<fs::path> inputs;
  for (const RunFile& item : items) inputs.push_back(item.input);
  run.claims.protect(input_paths(inputs));

  const Conversions conversions(items);
  std::vector<FileResult> results(items.size());
  const auto turns = std::make_shared<FileTurns>(items.size());
  std::size_t next = 0;
  std::mutex next_mutex;
  std::mutex finished_mutex;
  const auto finished = [&](std::size_t i) {
    if (!on_finished) return;
    std::lock_guard lock(finished_mutex);
    try {
      on_finished(i, results[i]);
    } catch (...) {
      // a failing report never stops the run
    }
  };
  // One call per file; each call takes the next file in order, so files start, and are
  // reported, in order whichever thread runs them.
  const auto work = [&](std::size_t) {
    std::size_t i = 0;
    {
      std::lock_guard lock(next_mutex);
      i = next++;
      if (*run.stop_requested) {
        // Asked to stop: this file is left as it is (and so is every later one).
        results[i].input = path_from_utf8(nfc_utf8(path_utf8(items[i].input)));
        results[i].skipped = items[i].skipped;
        if (!items[i].skipped) results[i].failure = STOPPED_MESSAGE;
        turns->done(i);
        finished(i);
        return;
      }
      if (on_file) {
        try {
          on_file(i, items.size(), file_name_u8(items[i].input));
        } catch (...) {
          // a failing progress report never stops the run
        }
      }
    }
    std::vector<OutputClaims::Deferred> deferred;
    try {
      const fs::path folder = items[i].out_folder.empty() ? run.output_folder : run.output_folder / items[i].out_folder;
      const bool detect_here = detect && !items[i].skipped && items[i].failure.empty() && detect(items[i].input);
      results[i] = run_one(items[i], terms, run, folder, turns, i, conversions, detect_here, deferred);
    } catch (const std::exception& e) {
      results[i].input = items[i].input;
      results[i].failure = user_message(e);
    }
    if (deferred.empty()) {
      turns->done(i);
      finished(i);
      return;
    }
    // The output waits for its name until every file before it is done; this thread
    // goes on with the next file meanwhile. The file is told as finished once placed.
    turns->finish(i, [&results, &finished, i,
                      steps = std::make_shared<std::vector<OutputClaims::Deferred>>(std::move(deferred))] {
      place_deferred(results[i], *steps);
      finished(i);
    });
  };
  // Files, PDF pages and pictures share the pool's threads: `jobs` at once in all.
  WorkPool pool(jobs == 0 ? default_jobs() : jobs);
  pool.for_each(items.size(), work);

  BatchResult result;
  for (FileResult& r : results) {
    if (r.skipped)
      ++result.skipped;
    else if (!r.failure.empty())
      result.failures.emplace_back(r.input, r.failure);
    else
      result.outputs.push_back(r.output);
  }
  result.files = std::move(results);
  return result;
}

}  // namespace deid
