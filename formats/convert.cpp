/*
 * Converts older word-processing files to .docx by running an outside converter inside a temporary
 * folder of its own. find_soffice picks the LibreOffice binary, and convert_limit reads the time
 * limit from the environment. convert_to_docx converts one file with textutil on macOS and soffice
 * elsewhere, then records the result path in a ConvertedDocx. convert_all_to_docx hands every
 * usable source to a single soffice run through numbered links. Any source whose output does not
 * appear keeps an empty entry, so the caller converts it on its own.
 */
#include "formats/convert.h"

#include <charconv>
#include <cstdlib>
#include <string>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "base/error.h"
#include "base/paths.h"
#include "base/folders.h"
#include "base/process.h"
#include "base/text.h"
#include "formats/format_table.h"

namespace deid {

namespace fs = std::filesystem;

namespace {

// The message thrown by the soffice overload of convert_to_docx when no soffice path is given.
const char* const NO_LIBREOFFICE =
    "此格式(.doc/.rtf/.odt)需要 LibreOffice 才能轉檔。\n"
    "請先安裝免費的 LibreOffice(libreoffice.org),或先把檔案另存成 .docx 再處理。\n"
    "(其餘格式 docx/pdf/pptx/xlsx/圖片/文字 不需要 LibreOffice。)";

// A file: URL for a local folder, as LibreOffice's -env:UserInstallation takes it.
std::string file_url(const fs::path& folder) {
  std::string path = fs::absolute(folder).generic_string();
  std::string out = "file://";
#ifdef _WIN32
  out += "/";
#endif
  static const char* hex = "0123456789ABCDEF";
  // Any byte outside letters, digits and "/-._~:" is percent-encoded, one UTF-8 byte at a time. A
  // space (0x20) gives hex[2] and hex[0], which is "%20".
  for (unsigned char c : path) {
    if (std::isalnum(c) || std::string_view("/-._~:").find(static_cast<char>(c)) != std::string_view::npos) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// The file name with its extension replaced by ".docx" (appended when it has none).
std::string docx_name(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  // A dot counts only if some non-dot character comes before it. "a.doc" gives "a.docx" and
  // "notes" gives "notes.docx". ".bashrc" has its dot at 0 and its first non-dot at 1, so it
  // becomes ".bashrc.docx".
  const bool has_ext = dot != std::string::npos && name.find_first_not_of('.') < dot;
  return (has_ext ? name.substr(0, dot) : name) + ".docx";
}

// The converters report a missing input as a failed conversion; say what it is.
void check_input(const fs::path& src) {
  std::error_code ec;
  // A path that exists but is not a regular file gets the first message; a missing path gets the
  // second.
  if (!fs::is_regular_file(src, ec)) throw Error(fs::exists(src, ec) ? "這是資料夾，不是檔案" : "找不到檔案");
}

}  // namespace

const std::vector<fs::path> SOFFICE_CANDIDATES = {
    "C:\\Program Files\\LibreOffice\\program\\soffice.exe",
    "C:\\Program Files (x86)\\LibreOffice\\program\\soffice.exe",
    "/usr/bin/soffice",
    "/usr/local/bin/soffice",
    "/opt/libreoffice/program/soffice",
};

std::optional<fs::path> find_soffice(const std::vector<fs::path>& candidates, const Environment& env) {
  std::error_code ec;
  const auto it = env.find("DEID_SOFFICE");
  // DEID_SOFFICE is used only when it is non-empty and exists; `ec` turns a filesystem error into
  // "not found" rather than a throw.
  if (it != env.end() && !it->second.empty() && fs::exists(it->second, ec)) return fs::path(it->second);
  for (const fs::path& candidate : candidates)
    if (fs::exists(candidate, ec)) return candidate;
  // PATH is searched only after every fixed install place has failed.
  return which("soffice", env);
}

std::optional<fs::path> find_soffice() { return find_soffice(SOFFICE_CANDIDATES, current_env()); }

std::chrono::seconds convert_limit_for(std::string_view value) {
  int seconds = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), seconds);
  // "90" gives 90 s. "90s" fails the end check, and "0" or "4000" are out of range, so each of
  // these, like an empty value, gives CONVERT_LIMIT.
  if (value.empty() || ec != std::errc() || end != value.data() + value.size() || seconds < 1 || seconds > 3600)
    return CONVERT_LIMIT;
  return std::chrono::seconds(seconds);
}

std::chrono::seconds convert_limit() { return convert_limit_for(env_or_empty("DEID_CONVERT_TIMEOUT")); }

#ifdef __APPLE__

ConvertedDocx convert_to_docx(const fs::path& src) {
  check_input(src);
  ConvertedDocx converted;  // removes its folder whatever happens below
  const fs::path out = converted.folder() / "converted.docx";
  converted.set_path(out);
  // textutil is given a one-year limit, so in practice it is never stopped for time.
  const ChildResult r =
      run_child({"textutil", "-convert", "docx", "-output", out.string(), src.string()}, clean_env(), std::chrono::hours(24 * 365));
  if (r.exit_code != 0) throw Error("textutil 轉檔失敗（結束代碼 " + std::to_string(r.exit_code) + "）");
  return converted;
}

#else

ConvertedDocx convert_to_docx(const fs::path& src) { return convert_to_docx(src, find_soffice()); }

ConvertedDocx convert_to_docx(const fs::path& src, const std::optional<fs::path>& soffice, std::chrono::seconds limit) {
  // A missing soffice is reported before the input is checked.
  if (!soffice) throw Error(NO_LIBREOFFICE);
  check_input(src);
  ConvertedDocx converted;  // removes its folder if anything below fails
  const fs::path folder = converted.folder();
  const fs::path outdir = folder / "out";
  std::error_code ec;
  // The error is ignored; if the folder is missing, the missing output is caught further down.
  fs::create_directory(outdir, ec);
  const std::vector<std::string> argv = {path_utf8(*soffice),
                                         "-env:UserInstallation=" + file_url(folder / "profile"),
                                         "--headless",
                                         "--convert-to",
                                         "docx",
                                         "--outdir",
                                         path_utf8(outdir),
                                         path_utf8(src)};
  const ChildResult r = run_child(argv, clean_env(), limit);
  if (r.timed_out)
    throw Error("LibreOffice 轉檔逾時：soffice --headless --convert-to docx 超過 " + std::to_string(limit.count()) +
                " 秒，已停止");
  if (r.exit_code != 0)
    throw Error("LibreOffice 轉檔失敗：soffice --headless --convert-to docx 結束代碼 " + std::to_string(r.exit_code));
  // LibreOffice names its output after the input's file name, so that name is tried first.
  fs::path result = outdir / path_from_utf8(docx_name(path_utf8(src.filename())));
  if (!fs::exists(result, ec)) {
    result.clear();
    // Otherwise the first entry whose lower-cased name ends in ".docx" is taken.
    for (const fs::directory_entry& e : fs::directory_iterator(outdir, ec)) {
      std::string name = path_utf8(e.path().filename());
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (name.ends_with(".docx")) {
        result = e.path();
        break;
      }
    }
  }
  if (result.empty()) throw Error("LibreOffice 轉檔失敗(未產生 docx)");
  converted.set_path(result);
  return converted;
}

#endif

ConvertedBatch convert_all_to_docx(const std::vector<fs::path>& sources, const std::optional<fs::path>& soffice) {
  ConvertedBatch batch;
  // Every entry starts empty, so each early return leaves all sources to be converted one by one.
  batch.docx_.assign(sources.size(), std::nullopt);
#ifndef __APPLE__
  if (!soffice || sources.empty()) return batch;
  // Each source is reached through a link of its own numbered name, so two sources of
  // one name never meet in the output folder.
  const fs::path folder = batch.folder_.path();
  const fs::path in = folder / "in", outdir = folder / "out";
  std::error_code ec;
  fs::create_directory(in, ec);
  fs::create_directory(outdir, ec);
  std::vector<std::string> argv = {path_utf8(*soffice), "-env:UserInstallation=" + file_url(folder / "profile"),
                                   "--headless", "--convert-to", "docx", "--outdir", path_utf8(outdir)};
  std::vector<fs::path> expected(sources.size());
  for (std::size_t i = 0; i < sources.size(); ++i) {
    std::error_code link_ec;
    // Sources that are not regular files, or whose link fails, get no argument and stay empty.
    if (!fs::is_regular_file(sources[i], link_ec)) continue;
    // Source 3 at "x/report.doc" becomes link "in/3" plus extension_of's result, and the output
    // expected from a "3.doc" link is "out/3.docx".
    const std::string name = std::to_string(i) + extension_of(sources[i]);
    fs::create_symlink(fs::absolute(sources[i], link_ec), in / name, link_ec);
    if (link_ec) continue;
    argv.push_back(path_utf8(in / name));
    expected[i] = outdir / docx_name(name);
  }
  // The 7 fixed arguments above are all there is when no source was linked, so no process is
  // started.
  if (argv.size() == 7) return batch;
  const std::size_t count = argv.size() - 7;
  // With the default 120 s limit and 3 files, the limit is 120 + 30 × 2 = 180 s.
  const std::chrono::seconds limit = convert_limit() + std::chrono::seconds(30) * (count - 1);
  const ChildResult r = run_child(argv, clean_env(), limit);
  if (r.timed_out || r.exit_code != 0) return batch;  // what came out may be incomplete: each file goes on its own
  // Only outputs that exist as regular files are recorded; the rest stay empty.
  for (std::size_t i = 0; i < sources.size(); ++i)
    if (!expected[i].empty() && fs::is_regular_file(expected[i], ec)) batch.docx_[i] = expected[i];
#else
  (void)soffice;
#endif
  return batch;
}

}  // namespace deid
