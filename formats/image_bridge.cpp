// The recognition bridge. In-process calls go straight to ocr/; child calls go through
// run_child with clean_env() and recognition_timeout(). Every failure of either child
// fails the file: text that was never read or boxes never found would leave personal
// data visible in a file reported as done.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>

#include "base/error.h"
#include "base/paths.h"
#include "base/temp_folder.h"
#include "base/folders.h"
#include "base/process.h"
#include "base/text.h"
#include "formats/image.h"
#include "ocr/boxes.h"
#include "ocr/image.h"
#include "ocr/recognize.h"
#include "ocr/setup.h"

#ifdef _WIN32
#include <windows.h>
#elif defined(__APPLE__)
#include <mach-o/dyld.h>
#endif

namespace deid {

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
// Suffix that recognition_commands_for appends to the bundled program names, so an unpackaged
// Windows build looks for ocr_plain.exe and redact_ocr.exe.
constexpr const char* EXE = ".exe";
#else
constexpr const char* EXE = "";
#endif

// The program's own path, which a packaged build runs again as the recognition child; when
// executable_path() returns an empty path, a file named deid in executable_dir() is used instead.
fs::path running_executable() {
  const fs::path exe = executable_path();
  return exe.empty() ? executable_dir() / "deid" : exe;
}

// A finite decimal number with blanks around it allowed; nothing otherwise.
std::optional<double> parse_number(std::u32string_view field) {
  // Surrounding blanks are allowed, so " 0.25 " reads as 0.25.
  field = strip(field);
  std::string ascii;
  for (char32_t c : field) {
    // Any code point above ASCII means the field is not a number, which also makes the narrowing
    // cast below lossless.
    if (c > 0x7F) return std::nullopt;
    ascii += static_cast<char>(c);
  }
  std::string_view s = ascii;
  // from_chars takes no leading plus, so one is dropped first: "+0.5" reads as 0.5, while "+-0.5"
  // keeps its plus and fails, and a lone "+" stays and fails.
  if (s.size() > 1 && s.front() == '+' && s[1] != '-') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  double v = 0;  // from_chars: the locale's decimal sign (the window may set one) plays no part
  const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole field must be consumed: "0.5px" or "1 2" gives no number rather than 0.5 or 1.
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

// Closing before the check makes a failed flush of buffered bytes count as a write failure too;
// the error names the path.
void write_bytes(const fs::path& path, std::string_view bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (f) f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  f.close();
  if (!f) throw Error("無法寫入暫存圖片 " + path_utf8(path));
}

// The first line of a child's standard error with text on it, cut to a readable length.
std::string first_reason(std::string_view err) {
  // Invalid UTF-8 on standard error becomes replacement characters, so a garbled message still
  // yields a reason.
  const std::u32string text = from_utf8_replacing(err);
  for (std::u32string_view line : split_line_boundaries(text)) {
    line = strip(line);
    if (line.empty()) continue;
    // The limit counts code points, so a line is never cut inside a multi-byte character: a
    // 250-character line becomes its first 200 characters plus "…".
    constexpr std::size_t LIMIT = 200;  // code points
    return line.size() <= LIMIT ? to_utf8(line) : to_utf8(line.substr(0, LIMIT)) + "…";
  }
  // No line with text: check_child then leaves the reason out of its message.
  return {};
}

// Throws the error of a recognition child that did not end well: past its time (it was
// killed), dead of a signal, or ended with a failure status.
void check_child(const ChildResult& r, std::chrono::milliseconds timeout) {
  // Checked before the exit code, so a child stopped for running too long is reported as such; the
  // limit is shown in whole seconds, 120000 ms as "120".
  if (r.timed_out)
    throw Error("文字辨識程式超過 " + std::to_string(timeout.count() / 1000) + " 秒仍未完成，已停止；圖片未遮蔽");
  if (r.exit_code == 0) return;
  // A negative code counts as an abnormal end and is reported without reading standard error.
  if (r.exit_code < 0) throw Error("文字辨識程式異常結束，無法確認圖片中的個資；圖片未遮蔽");
  // A positive code gives a message with the code and, when standard error has a line with text,
  // that line after a colon.
  const std::string reason = first_reason(r.err);
  throw Error("文字辨識失敗（結束代碼 " + std::to_string(r.exit_code) + "）" + (reason.empty() ? "" : "：" + reason) +
              "；圖片未遮蔽");
}

// A child started, or the reason it could not be.
ChildResult start_child(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) {
  // Only Error from run_child is rewrapped, with a prefix telling the user the picture was not
  // masked; the child gets clean_env() rather than this process's environment.
  try {
    return run_child(argv, clean_env(), timeout);
  } catch (const Error& e) {
    throw Error(std::string("無法啟動文字辨識程式，圖片未遮蔽：") + e.what());
  }
}

}  // namespace

std::chrono::milliseconds recognition_timeout() {
  // The initialiser runs once per process, so later changes to the variable are not seen. "90"
  // gives 90 s; "", "0", "3601", "90s" and " 90" all give RECOGNITION_TIMEOUT, since from_chars
  // must read every character and the value must lie in 1 to 3600.
  static const std::chrono::milliseconds limit = [] {
    const std::string value = env_or_empty("DEID_OCR_TIMEOUT");
    int seconds = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), seconds);
    if (value.empty() || ec != std::errc() || end != value.data() + value.size() || seconds < 1 || seconds > 3600)
      return RECOGNITION_TIMEOUT;
    return std::chrono::milliseconds(std::chrono::seconds(seconds));
  }();
  return limit;
}

// Invalid bytes are replaced before line ends are normalised, so CR LF and a lone CR both end up
// as LF.
std::u32string decode_child_output(std::string_view bytes) { return normalize_newlines(from_utf8_replacing(bytes)); }

RecognitionCommands recognition_commands_for(const std::string& deid_ocr, const std::string& deid_redact, bool packaged,
                                          const fs::path& executable, const fs::path& bundle) {
  RecognitionCommands c;
  c.packaged = packaged;
  // The binary path is set even when the command below does not use it: recognize_image_file
  // checks that ocr_bin exists when unpackaged.
  c.ocr_bin = deid_ocr.empty() ? bundle / (std::string("ocr_plain") + EXE) : path_from_utf8(deid_ocr);
  c.redact_bin = deid_redact.empty() ? bundle / (std::string("redact_ocr") + EXE) : path_from_utf8(deid_redact);
  // Example: packaged with DEID_OCR unset gives {executable, "--ocr-plain"}; with DEID_OCR set, or
  // unpackaged, the command is that binary alone, and each call appends the image path.
  c.ocr_cmd = packaged && deid_ocr.empty() ? std::vector<std::string>{path_utf8(executable), "--ocr-plain"}
                                           : std::vector<std::string>{path_utf8(c.ocr_bin)};
  c.redact_cmd = packaged && deid_redact.empty() ? std::vector<std::string>{path_utf8(executable), "--redact-ocr"}
                                                 : std::vector<std::string>{path_utf8(c.redact_bin)};
  return c;
}

const RecognitionCommands& recognition_commands() {
  // Built on the first call; packaged means packaged_resource_dir() has a value.
  static const RecognitionCommands commands =
      recognition_commands_for(env_or_empty("DEID_OCR"), env_or_empty("DEID_REDACT"), packaged_resource_dir().has_value(),
                            running_executable(), executable_dir());
  return commands;
}

bool runs_in_process(const char* var) {
#ifdef __APPLE__
  (void)var;
  return false;
#else
  // Read at every call, so setting the variable during a run sends later calls to a child.
  return env_or_empty(var).empty();
#endif
}

void write_box_terms(const fs::path& path, const std::set<std::u32string>& targets, const FormLabels& labels) {
  std::string content;
  // Targets come first, in the set's sorted order with each once; label lines, stop lines and the
  // #ids line follow.
  for (const std::u32string& t : targets) content += to_utf8(t) + std::string(LINE_END);
  for (const std::u32string& l : labels.labels) content += "#label\t" + to_utf8(l) + std::string(LINE_END);
  for (const std::u32string& s : labels.stops) content += "#stop\t" + to_utf8(s) + std::string(LINE_END);
  if (labels.ids) content += "#ids" + std::string(LINE_END);
  std::FILE* f = std::fopen(path.string().c_str(), "wbx");  // exclusive: never an existing file
  if (f == nullptr) throw Error("無法在暫存資料夾建立檔案");
  // fclose is checked even after a short write; both failures give the same message.
  const bool ok = std::fwrite(content.data(), 1, content.size(), f) == content.size();
  if (std::fclose(f) != 0 || !ok) throw Error("無法在暫存資料夾建立檔案");
}

std::u32string recognize_image_file(const fs::path& png, std::chrono::milliseconds timeout) {
  // In-process recognition reads the file directly; no command or timeout applies.
  if (runs_in_process("DEID_OCR")) return recognize(png);
  const RecognitionCommands& cmds = recognition_commands();
  std::error_code ec;
  // Only an unpackaged build checks for ocr_bin, because a packaged command runs this program
  // itself; the error_code overload keeps a failed check from throwing, so it reads as a missing
  // file.
  if (!cmds.packaged && !fs::exists(cmds.ocr_bin, ec))
    throw Error("無法啟動文字辨識程式，圖片未遮蔽：找不到程式：" + path_utf8(cmds.ocr_bin));
  std::vector<std::string> argv = cmds.ocr_cmd;
  // The image path is the last argument; the child's standard output is the recognised text.
  argv.push_back(path_utf8(png));
  const ChildResult r = start_child(argv, timeout);
  check_child(r, timeout);
  return decode_child_output(r.out);
}

std::vector<BoxRect> parse_box_lines(const std::vector<std::u32string_view>& lines) {
  std::vector<BoxRect> rects;
  for (std::u32string_view line : lines) {
    // Only lines with exactly three tabs are rectangles, so blank lines and any other lines are
    // skipped.
    if (std::count(line.begin(), line.end(), U'\t') != 3) continue;
    double v[4];
    std::size_t start = 0;
    for (int k = 0; k < 4; ++k) {
      // The fourth field runs to the end of the line. Example: "0.1\t0.2\t0.5\t0.3" gives {0.1,
      // 0.2, 0.5, 0.3}.
      const std::size_t tab = k < 3 ? line.find(U'\t', start) : line.size();
      const std::optional<double> n = parse_number(line.substr(start, tab - start));
      // One bad field fails the whole output rather than skipping that line.
      if (!n) throw Error("文字辨識程式傳回的方框座標無法解讀：「" + to_utf8(line) + "」");
      v[k] = *n;
      start = tab + 1;
    }
    rects.push_back({v[0], v[1], v[2], v[3]});
  }
  return rects;
}

bool paint_boxes(Pix* rgb, const std::vector<BoxRect>& rects) {
  const double W = pix_width(rgb), H = pix_height(rgb);
  // Fractions become whole pixels outwards (floor for the first corner, ceil for the
  // second), so a box never shrinks; the values are bounded first, so nothing overflows.
  const auto px = [](double v, double size, bool first) -> long long {
    // Example: W = 1000 and x0 = 0.1234 give 123.4 − 2 = 121.4, floored to 121; x1 = 0.2 gives
    // 202. The clamp to −4 … size + 4 keeps infinite or huge values convertible.
    const double p = std::clamp(v * size + (first ? -2.0 : 2.0), -4.0, size + 4.0);
    return static_cast<long long>(first ? std::floor(p) : std::ceil(p));
  };
  for (const BoxRect& r : rects) {
    // NaN passes std::clamp unchanged and has no integer value, so such a rectangle is skipped.
    if (std::isnan(r.x0) || std::isnan(r.y0) || std::isnan(r.x1) || std::isnan(r.y1)) continue;
    // Corners given in either order describe the same rectangle.
    const double x0 = std::min(r.x0, r.x1), x1 = std::max(r.x0, r.x1);
    const double y0 = std::min(r.y0, r.y1), y1 = std::max(r.y0, r.y1);
    fill_black(rgb, px(x0, W, true), px(y0, H, true), px(x1, W, false), px(y1, H, false));
  }
  // Counts the rectangles given, skipped ones included.
  return !rects.empty();
}

Blackout redact_image_file(const fs::path& png, const std::set<std::u32string>& targets, std::chrono::milliseconds timeout,
                           const FormLabels& labels) {
  std::vector<BoxRect> rects;
  bool whole_lines = false;
  const auto marked = [&](const std::vector<std::u32string_view>& lines) {
    // Any line equal to WHOLE_LINES_MARK after stripping sets the flag.
    for (std::u32string_view l : lines) whole_lines |= to_utf8(strip(l)) == WHOLE_LINES_MARK;
  };
  if (runs_in_process("DEID_REDACT")) {
    // find_boxes returns UTF-8 lines; they are decoded so both paths parse the same u32 views.
    const std::vector<std::string> lines =
        find_boxes(png, std::vector<std::u32string>(targets.begin(), targets.end()), labels);
    std::vector<std::u32string> decoded;
    for (const std::string& l : lines) decoded.push_back(from_utf8_lossy(l));
    const std::vector<std::u32string_view> views(decoded.begin(), decoded.end());
    marked(views);
    rects = parse_box_lines(views);
  } else {
    const RecognitionCommands& cmds = recognition_commands();
    ChildResult r;
    {
      const TempFolder folder("deid-terms");  // removed with the terms file on every path
      const fs::path terms = folder.path() / "terms.txt";
      write_box_terms(terms, targets, labels);
      std::vector<std::string> argv = cmds.redact_cmd;
      argv.push_back(path_utf8(png));
      argv.push_back(path_utf8(terms));
      // If start_child throws, the folder's destructor still removes the terms file.
      r = start_child(argv, timeout);
    }
    // Checked only once the folder is gone, so the terms file is removed when the child fails too.
    check_child(r, timeout);
    const std::u32string out = decode_child_output(r.out);
    const std::vector<std::u32string_view> lines = split_line_boundaries(out);
    marked(lines);
    rects = parse_box_lines(lines);
  }
  // No rectangle: the file is not touched, and whole_lines is dropped since nothing was drawn.
  if (rects.empty()) return false;
  // The file is read again as RGB, painted and written over itself; the caller reads the masked
  // picture back from this path.
  const PixPtr rgb = to_rgb(read_image(png).get());
  paint_boxes(rgb.get(), rects);
  write_bytes(png, encode_png(rgb.get()));
  return {true, whole_lines};
}

}  // namespace deid
