#include "formats/convert.h"

#include <cstdlib>
#include <string>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "base/error.h"
#include "base/folders.h"
#include "base/process.h"
#include "base/text.h"
#include "formats/docx.h"
#include "formats/format_table.h"

namespace deid {

namespace fs = std::filesystem;

namespace {

const char* const NO_LIBREOFFICE =
    "此格式(.doc/.rtf/.odt)需要 LibreOffice 才能轉檔。\n"
    "請先安裝免費的 LibreOffice(libreoffice.org),或先把檔案另存成 .docx 再處理。\n"
    "(其餘格式 docx/pdf/pptx/xlsx/圖片/文字 不需要 LibreOffice。)";

std::string u8(const fs::path& p) {
  const std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

// A new folder, private to the user, in the system's temporary folder.
fs::path make_temp_folder() {
#ifdef _WIN32
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path p = fs::temp_directory_path() / ("deid-convert-" + std::to_string(std::rand()) + std::to_string(attempt));
    std::error_code ec;
    if (fs::create_directory(p, ec)) return p;
  }
  throw Error("無法建立暫存資料夾");
#else
  std::string tmpl = (fs::temp_directory_path() / "deid-convert-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) throw Error("無法建立暫存資料夾");
  return fs::path(tmpl);
#endif
}

// A file: URL for a local folder, as LibreOffice's -env:UserInstallation takes it.
std::string file_url(const fs::path& folder) {
  std::string path = fs::absolute(folder).generic_string();
  std::string out = "file://";
#ifdef _WIN32
  out += "/";
#endif
  static const char* hex = "0123456789ABCDEF";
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
  const bool has_ext = dot != std::string::npos && name.find_first_not_of('.') < dot;
  return (has_ext ? name.substr(0, dot) : name) + ".docx";
}

// The converters report a missing input as a failed conversion; say what it is.
void check_input(const fs::path& src) {
  std::error_code ec;
  if (!fs::is_regular_file(src, ec)) throw Error(fs::exists(src, ec) ? "這是資料夾，不是檔案" : "找不到檔案");
}

}  // namespace

ConvertedDocx::~ConvertedDocx() {
  std::error_code ec;
  if (!folder_.empty()) fs::remove_all(folder_, ec);
}

const std::vector<fs::path> SOFFICE_CANDIDATES = {
    "C:\\Program Files\\LibreOffice\\program\\soffice.exe",
    "C:\\Program Files (x86)\\LibreOffice\\program\\soffice.exe",
    "/usr/bin/soffice",
    "/usr/local/bin/soffice",
    "/opt/libreoffice/program/soffice",
};

std::optional<fs::path> _find_soffice(const std::vector<fs::path>& candidates, const Environment& env) {
  std::error_code ec;
  const auto it = env.find("DEID_SOFFICE");
  if (it != env.end() && !it->second.empty() && fs::exists(it->second, ec)) return fs::path(it->second);
  for (const fs::path& candidate : candidates)
    if (fs::exists(candidate, ec)) return candidate;
  return which("soffice", env);
}

std::optional<fs::path> _find_soffice() { return _find_soffice(SOFFICE_CANDIDATES, current_env()); }

#ifdef __APPLE__

ConvertedDocx _to_docx(const fs::path& src) {
  check_input(src);
  const fs::path folder = make_temp_folder();
  const fs::path out = folder / "converted.docx";
  ConvertedDocx converted(folder, out);  // removes the folder whatever happens below
  const ChildResult r =
      run_child({"textutil", "-convert", "docx", "-output", out.string(), src.string()}, _clean_env(), std::chrono::hours(24 * 365));
  if (r.exit_code != 0) throw Error("textutil 轉檔失敗（結束代碼 " + std::to_string(r.exit_code) + "）");
  return converted;
}

#else

ConvertedDocx _to_docx(const fs::path& src) { return _to_docx(src, _find_soffice()); }

ConvertedDocx _to_docx(const fs::path& src, const std::optional<fs::path>& soffice, std::chrono::seconds limit) {
  if (!soffice) throw Error(NO_LIBREOFFICE);
  check_input(src);
  const fs::path folder = make_temp_folder();
  const fs::path outdir = folder / "out";
  ConvertedDocx converted(folder, {});  // removes the folder if anything below fails
  std::error_code ec;
  fs::create_directory(outdir, ec);
  const std::vector<std::string> argv = {u8(*soffice),
                                         "-env:UserInstallation=" + file_url(folder / "profile"),
                                         "--headless",
                                         "--convert-to",
                                         "docx",
                                         "--outdir",
                                         u8(outdir),
                                         u8(src)};
  const ChildResult r = run_child(argv, _clean_env(), limit);
  if (r.timed_out)
    throw Error("LibreOffice 轉檔逾時：soffice --headless --convert-to docx 超過 " + std::to_string(limit.count()) +
                " 秒，已停止");
  if (r.exit_code != 0)
    throw Error("LibreOffice 轉檔失敗：soffice --headless --convert-to docx 結束代碼 " + std::to_string(r.exit_code));
  fs::path result = outdir / fs::path(std::u8string(reinterpret_cast<const char8_t*>(docx_name(u8(src.filename())).c_str())));
  if (!fs::exists(result, ec)) {
    result.clear();
    for (const fs::directory_entry& e : fs::directory_iterator(outdir, ec)) {
      std::string name = u8(e.path().filename());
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

fs::path mask_converted(const fs::path& src, const std::string& outbase, const Terms& terms, Run& run) {
  const ConvertedDocx tmp = _to_docx(src);
  auto pre = read_docx_text(tmp.path());
  return mask_docx_read(src, outbase, terms, run, std::move(pre));
}

std::u32string converted_scan_text(const fs::path& src) {
  const ConvertedDocx tmp = _to_docx(src);
  return read_docx_text(tmp.path()).first;
}

}  // namespace deid
