// ocr_plain: an image to plain text. Each recognition runs passes with "chi_tra+eng" in
// page segmentation modes 3 and 6 (English alone only when both fail) and merges their
// lines. One Tesseract engine serves one thread at a time; engines are kept per thread.
#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct Pix;

namespace deid {

// One recognition pass: languages and page segmentation mode.
struct Pass {
  const char* lang;
  int psm;
};
inline constexpr Pass PASS_1{"chi_tra+eng", 3};
inline constexpr Pass PASS_2{"chi_tra+eng", 6};
// Tesseract's default mode when run as its program is 3; the library's would be 6.
inline constexpr Pass PASS_FALLBACK{"eng", 3};

// What one pass of one recognition gives: the plain text and, when asked for, the word
// data (Tesseract's TSV rows), both UTF-8 and both from the same recognition.
struct PassOutput {
  std::string text;
  std::string tsv;
};
// Runs one pass; nothing when the pass fails, or throws Error saying why it failed.
using PassRunner = std::function<std::optional<PassOutput>(const Pass&)>;

// Why a recognition gave nothing when its runner did not say.
inline constexpr const char* RECOGNITION_FAILED = "文字辨識失敗，無法確認圖片中的個資";

// The passes of one recognition that answered, in pass order (at most two).
using PassOutputs = std::vector<PassOutput>;
// Runs PASS_1 and PASS_2, then PASS_FALLBACK only when neither answered. Never empty:
// when no pass answered, throws Error with the first reason a pass gave, else
// RECOGNITION_FAILED. An answer with no text is an answer.
PassOutputs run_passes(const PassRunner& run);

// The Tesseract runner for `pix` (never owned, never changed); `words` asks for the TSV
// rows too. Uses this thread's engine for the pass's languages. A pass whose engine
// cannot start (its language data missing) throws Error naming the data and its folder;
// a pass the engine fails throws Error(RECOGNITION_FAILED).
PassRunner tesseract_runner(Pix* pix, bool words);

// The pass texts merged: all lines of all texts in order, each stripped of Unicode white
// space at both ends, empty lines dropped, a line equal to an earlier one dropped; joined
// by "\n" without a final line end.
std::u32string merge_lines(const std::vector<std::u32string>& texts);

// The recognised text of the image file at `img_path`: the merged lines of the passes
// that answered; "" when the picture holds no text. Throws Error when the file is not an
// image it can read (not an image, too many pixels) and when recognition fails (no
// language data, an engine error): never "no text" for a failure. Never writes the image.
std::u32string recognize(const std::filesystem::path& img_path);
// The same for an image already in memory.
std::u32string recognize(Pix* pix);

}  // namespace deid
