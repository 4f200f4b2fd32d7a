/*
 * The command-line batch: it turns the arguments into a BatchCommand, settles the work folders
 * from that command and the environment, and runs process_files with a console report. wants_batch
 * decides whether the arguments call for the batch at all. parse_batch_command reads the options
 * in order and appends any --files-from list after the loop. work_folders_for lets --out and
 * --terms override the environment's folders. batch_main streams one JSON line per file in input
 * order and then prints the summary, which goes to standard error when JSON is on, and returns the
 * exit code.
 */
#include "batch/command_line.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <set>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "base/cleanup.h"
#include "base/paths.h"
#include "base/text.h"

namespace deid {

namespace fs = std::filesystem;

namespace {

// The options that take a value, by every name they go by.
const std::map<std::string, std::string, std::less<>> VALUE_OPTIONS = {
    {"-o", "--out"},           {"--out", "--out"},     {"--terms", "--terms"},          {"--style", "--style"},
    {"--categories", "--categories"}, {"--jobs", "--jobs"}, {"--files-from", "--files-from"},
};
// Options that take no value. "--cli" sets nothing here; it only matters to wants_batch.
constexpr std::string_view FLAGS[] = {"--cli", "--only-terms", "--json", "--help", "-h"};

// Every usage error carries this pointer to the help text.
std::string with_hint(const std::string& message) { return message + "（deid --help 可看用法）"; }

std::u32string trim(std::u32string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return std::u32string(s);
}

// Splits on the ASCII comma, the full-width comma and the ideographic comma; blank pieces are
// dropped, so "a,,b" yields two words, and repeated categories collapse in the set. An unknown
// word throws, listing the known ones.
std::set<Category> categories_named(const std::string& value) {
  std::set<Category> out;
  std::u32string word;
  // Built once before the loop so both error messages can list every category word.
  const std::string known = to_utf8(category_words(U","));
  const auto take = [&] {
    const std::u32string w = trim(word);
    word.clear();
    if (w.empty()) return;
    const std::optional<Category> c = category_named(w);
    if (!c) throw UsageError(with_hint("--categories 不認得「" + to_utf8(w) + "」；可用的類別：" + known));
    out.insert(*c);
  };
  for (char32_t c : from_utf8_lossy(value)) {
    if (c == U',' || c == U'，' || c == U'、')
      take();
    else
      word += c;
  }
  take();
  if (out.empty()) throw UsageError(with_hint("--categories 至少要有一個類別：" + known));
  return out;
}

// from_chars rejects signs and leading spaces ("-1" fails for unsigned), and the end check rejects
// trailing text such as "4x"; "0" and "257" parse but fall outside 1–256.
unsigned jobs_named(const std::string& value) {
  unsigned n = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  if (ec != std::errc() || end != value.data() + value.size() || n < 1 || n > 256)
    throw UsageError(with_hint("--jobs 要是 1 到 256 的整數，不是「" + value + "」"));
  return n;
}

// The paths of a list, one per line (UTF-8; a "\r" before the line end and empty lines ignored).
std::vector<std::string> list_lines(std::istream& in) {
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) out.push_back(line);
  }
  return out;
}

// "-" reads the list from standard input. The file is opened binary, so list_lines strips the
// "\r"; bad() after reading separates a read error from the normal end of file.
std::vector<std::string> read_list(const std::string& value, std::istream& standard_input) {
  if (value == "-") return list_lines(standard_input);
  std::ifstream f(path_from_utf8(value), std::ios::binary);
  if (!f) throw UsageError(with_hint("--files-from 無法讀取清單 " + value));
  std::vector<std::string> lines = list_lines(f);
  if (f.bad()) throw UsageError(with_hint("--files-from 無法讀取清單 " + value));
  return lines;
}

// A JSON string of `raw`. A file name need not be valid UTF-8 (a disk from another system):
// each broken byte sequence becomes U+FFFD, so every line stays valid JSON.
std::string json_string(std::string_view raw) {
  const std::string s = to_utf8(from_utf8_replacing(raw));
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          static const char* hex = "0123456789abcdef";
          out += "\\u00";
          out += hex[c >> 4];
          out += hex[c & 15];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

bool is_terminal(std::FILE* stream) {
#ifdef _WIN32
  return _isatty(_fileno(stream));
#else
  return ::isatty(::fileno(stream));
#endif
}

// How an output is named in the report: its path below the output folder.
std::string shown_output(const fs::path& out, const fs::path& folder) {
  // lexically_relative gives an empty path when there is no relation and a path starting with ".."
  // when out lies outside the folder; both show the file name only. With folder /o, /o/a/b.pdf
  // shows "a/b.pdf" and /x/b.pdf shows "b.pdf".
  const fs::path rel = out.lexically_relative(folder);
  return path_utf8(rel.empty() || rel.begin()->string() == ".." ? out.filename() : rel);
}

// canonical fails for a path that does not exist, so the absolute form is shown instead.
std::string real_path(const fs::path& p) {
  std::error_code ec;
  const fs::path c = fs::canonical(p, ec);
  return path_utf8(ec ? fs::absolute(p) : c);
}

}  // namespace

// An argument before "--" that starts with '-' and is longer than one character asks for the
// batch; a lone "-" and anything after "--" count as paths.
bool wants_batch(const std::vector<std::string>& args) {
  for (const std::string& a : args) {
    if (a == "--") break;
    if (a == "--cli" || (a.size() > 1 && a.front() == '-')) return true;
  }
  return false;
}

BatchCommand parse_batch_command(const std::vector<std::string>& args, std::istream& standard_input) {
  BatchCommand command;
  std::optional<std::string> files_from;
  bool only_paths = false, categories_given = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // A lone "-" and every argument after "--" are inputs, never options.
    if (only_paths || a.size() < 2 || a.front() != '-') {
      command.inputs.push_back(a);
      continue;
    }
    if (a == "--") {
      only_paths = true;
      continue;
    }
    if (std::find(std::begin(FLAGS), std::end(FLAGS), a) != std::end(FLAGS)) {
      if (a == "--only-terms") command.options.configured_terms_only = true;
      if (a == "--json") command.json = true;
      if (a == "--help" || a == "-h") command.help = true;
      continue;
    }
    // "--name=value", "--name value", "-o value" or "-ovalue".
    std::string name = a, value;
    bool has_value = false;
    // "=" splits only long options; a short option longer than two characters carries its value
    // glued on, and "-o" alone takes the next argument.
    if (const std::size_t eq = a.find('='); a.starts_with("--") && eq != std::string::npos) {
      name = a.substr(0, eq);
      value = a.substr(eq + 1);
      has_value = true;
    } else if (!a.starts_with("--") && a.size() > 2) {
      name = a.substr(0, 2);
      value = a.substr(2);
      has_value = true;
    }
    const auto option = VALUE_OPTIONS.find(name);
    if (option == VALUE_OPTIONS.end()) {
      // "--scan" is no batch option; it gets its own message saying it must come first.
      if (a == "--scan") throw UsageError(with_hint("--scan 要放在第一個：deid --scan 檔案…"));
      throw UsageError(with_hint("不認得的選項 " + name));
    }
    if (!has_value) {
      if (i + 1 >= args.size()) throw UsageError(with_hint(name + " 後面少了值"));
      value = args[++i];
    }
    const std::string& which = option->second;
    // An empty --categories value is let through so categories_named can report it with the list
    // of known categories.
    if (value.empty() && which != "--categories") throw UsageError(with_hint(name + " 的值是空的"));
    // A repeated option overwrites the earlier value: the last one wins.
    if (which == "--out") command.out = path_from_utf8(value);
    else if (which == "--terms") command.terms = path_from_utf8(value);
    else if (which == "--categories") {
      command.options.categories = categories_named(value);
      categories_given = true;
    }
    else if (which == "--jobs") command.jobs = jobs_named(value);
    else if (which == "--files-from") files_from = value;
    else if (which == "--style") {
      const std::optional<MaskStyle> style = style_named(value);
      if (!style) throw UsageError(with_hint("--style 要是 label、block 或 code，不是「" + value + "」"));
      command.options.style = *style;
    }
  }
  // The terms list alone: no category is detected, unless --categories names some.
  if (command.options.configured_terms_only && !categories_given) command.options.categories.clear();
  // The list is read after the loop, so its paths follow those given on the command line; with
  // --help it is not read at all, so a missing list cannot turn a help request into an error.
  if (files_from && !command.help) {
    std::vector<std::string> listed = read_list(*files_from, standard_input);
    command.inputs.insert(command.inputs.end(), listed.begin(), listed.end());
  }
  return command;
}

WorkFolders work_folders_for(const BatchCommand& command, const WorkFolders& from_environment) {
  WorkFolders folders = from_environment;
  if (command.out) {
    folders.output_folder = *command.out;
    // The legacy list belonged to the old output folder, so with another output folder the list
    // moves to its new place, whose folder is made, and no move notice is shown.
    if (!folders.move_terms_to.empty()) {  // the list left in the old output folder is not this one's
      folders.terms_file = folders.move_terms_to;
      folders.move_terms_to.clear();
      folders.make_terms_folder = true;
    }
  }
  if (command.terms) {
    std::error_code ec;
    // The error_code form counts an unreadable path as not found instead of throwing.
    if (!fs::is_regular_file(*command.terms, ec))
      throw UsageError(with_hint("--terms 找不到要遮蓋清單 " + path_utf8(*command.terms)));
    folders.terms_file = *command.terms;
    folders.make_terms_folder = false;
    folders.move_terms_to.clear();
  }
  return folders;
}

// One JSON object per file. Skipped is checked before failure. A masked file lists every
// switchable category in that order, 0 when nothing was replaced, and pictures_blacked_out appears
// only when it is not zero.
std::string detail::json_line(const FileResult& file) {
  std::string line = "{\"input\":" + json_string(path_utf8(file.input));
  if (file.skipped) return line + ",\"skipped\":" + json_string("不支援的格式") + "}";
  if (!file.failure.empty()) return line + ",\"error\":" + json_string(file.failure) + "}";
  line += ",\"output\":" + json_string(path_utf8(file.output)) + ",\"counts\":{";
  bool first = true;
  for (const Category c : switchable_categories()) {
    const std::u32string category(row_of(c).word);
    const auto it = file.counts.find(category);
    line += std::string(first ? "" : ",") + json_string(to_utf8(category)) + ":" +
            std::to_string(it == file.counts.end() ? 0 : it->second);
    first = false;
  }
  line += "}";
  if (file.pictures_blacked_out > 0) line += ",\"pictures_blacked_out\":" + std::to_string(file.pictures_blacked_out);
  return line + "}";
}

int batch_main(const BatchCommand& command, const WorkFolders& folders) {
  // Throws when the folders cannot be made, before any terms are read or files touched.
  ensure_work_folder(folders);
  const Terms terms = load_terms(folders.terms_file);
  Run run(command.options, folders.output_folder);
  std::vector<fs::path> paths;
  for (const std::string& a : command.inputs) paths.push_back(path_from_utf8(a));
  // On a terminal, a progress line on standard error; the report itself is unchanged.
  const bool progress = !paths.empty() && is_terminal(stderr);
  ProgressFn on_file;
  if (progress)
    on_file = [](std::size_t i, std::size_t count, const std::string& name) {
      // "\r\x1b[K" returns to the start of the line and clears it, so each file overwrites the
      // last; the index is shown from 1.
      std::cerr << "\r\x1b[K(" << i + 1 << "/" << count << ") " << name << std::flush;
    };
  // With --json each file's line is printed once it and every file before it are done,
  // so a run that is cut short has reported every file it finished in order.
  std::mutex json_mutex;
  std::map<std::size_t, std::string> waiting;  // finished, not printed: index → line
  std::size_t next_line = 0;
  FinishedFn on_finished;
  if (command.json)
    on_finished = [&](std::size_t index, const FileResult& file) {
      std::lock_guard lock(json_mutex);
      waiting[index] = detail::json_line(file) + "\n";
      std::string out;
      for (auto it = waiting.begin(); it != waiting.end() && it->first == next_line; it = waiting.erase(it), ++next_line)
        out += it->second;
      if (!out.empty()) std::cout << out << std::flush;
    };
  // No detect function: the options alone decide detection for every file.
  const BatchResult result = process_files(paths, terms, run, on_file, command.jobs, on_finished);
  wait_if_stopping();  // a run cut short by a signal reports nothing: the cleanup ends the process
  if (progress) std::cerr << "\r\x1b[K" << std::flush;

  std::string report = "✅ 完成 " + std::to_string(result.outputs.size()) + " 個 → 輸出資料夾\n";
  report += "📂 " + real_path(folders.output_folder) + "\n";
  for (const fs::path& out : result.outputs) report += "    " + shown_output(out, folders.output_folder) + "\n";
  if (!result.failures.empty()) {
    report += "⚠️ " + std::to_string(result.failures.size()) + " 個未處理：\n";
    // Inputs as given; a failed file not among them was found in a folder.
    const std::set<fs::path> given_paths(paths.begin(), paths.end());
    for (const FileResult& f : result.files) {
      if (f.failure.empty()) continue;
      // A file found in a folder is named by its path: names repeat across folders.
      const bool given = given_paths.contains(f.input);
      report += "    " + path_utf8(given ? f.input.filename() : f.input) + " — " + f.failure + "\n";
    }
  }
  std::size_t blacked = 0;
  for (const FileResult& f : result.files) blacked += f.pictures_blacked_out;
  if (blacked > 0)
    report += "ℹ️ " + std::to_string(blacked) + " 張圖片找不到個資的確切位置，已把所在的整行（或整張圖）塗黑\n";
  if (result.skipped > 0) report += "ℹ️ 略過 " + std::to_string(result.skipped) + " 個不支援格式的檔案\n";
  if (!folders.move_terms_to.empty())
    report += "ℹ️ 要遮蓋清單在輸出資料夾裡，分享資料夾時會連同真實姓名一起送出；請把它從 " + path_utf8(folders.terms_file) +
              " 移到 " + path_utf8(folders.move_terms_to) + "\n";
  // With --json, standard output carries only the JSON lines, so the summary goes to standard
  // error.
  if (command.json) {
    std::cerr << report << std::flush;
  } else {
    std::cout << report << std::flush;
  }
  // Any failure, stopped files included, gives EXIT_FILES_FAILED; skipped files do not count as
  // failures.
  return result.failures.empty() ? EXIT_ALL_MASKED : EXIT_FILES_FAILED;
}

}  // namespace deid
