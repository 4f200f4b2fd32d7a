// ocr_plain: an image to plain text. Each recognition is one pass with "chi_tra" in page
// segmentation mode 6 (English alone only when it fails). One Tesseract engine serves one
// thread at a time; engines are kept per thread.
#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

struct Pix;

namespace deid {

// One recognition pass: languages, page segmentation mode and the rectangle read
// (left, top, width, height in the recognised image's pixels; no width: the whole image).
struct Pass {
  const char* lang;
  int psm;
  int left = 0, top = 0, width = 0, height = 0;
};
// One pass: bench_ocr_quality leaves fewer names visible with it than with two passes
// of "chi_tra+eng" (modes 3 and 6, merged), at a third of their time. The Chinese data
// reads Latin letters and digits itself: with English added, Tesseract reads again in
// English every line it is unsure of and keeps the English reading of some names. Mode 3
// (automatic layout) cut a line of a 300-dpi page so that an e-mail address in it was
// read in pieces; mode 6 reads the page as one block of lines.
inline constexpr Pass PASS_MAIN{"chi_tra", 6};
// Tesseract's default mode when run as its program is 3; the library's would be 6.
inline constexpr Pass PASS_FALLBACK{"eng", 3};
// A second look at words that the main pass read with Latin letters in them (an e-mail
// address, a name in Latin letters): the Chinese data reads some of them wrongly
// ("abc.lin@gmail.com" as "abclngmaiLcom", "@" as "O"), English alone reads them well.
// The words' rectangle is set for each look; mode 7 reads it as one line.
inline constexpr Pass PASS_LATIN_LINE{"eng", 7};

// What one pass of one recognition gives: the plain text and, when asked for, the word
// data (Tesseract's TSV rows), both UTF-8 and both from the same recognition.
struct PassOutput {
  std::string text;
  std::string tsv;
};
// Runs one pass; nothing when the pass fails, or throws Error saying why it failed.
using PassRunner = std::function<std::optional<PassOutput>(const Pass&)>;

// A pass's language data is missing: the picture cannot be read in that language, and no
// other language's reading may stand in for it (a Chinese name read in English is left).
class LanguageDataMissing : public Error {
 public:
  using Error::Error;
};

// Why a recognition gave nothing when its runner did not say.
inline constexpr const char* RECOGNITION_FAILED = "文字辨識失敗，無法確認圖片中的個資";

// The passes of one recognition that answered, in pass order (one).
using PassOutputs = std::vector<PassOutput>;
// Runs PASS_MAIN, then PASS_FALLBACK only when it did not answer for another reason than
// missing language data (LanguageDataMissing goes through). Never empty: when no pass
// answered, throws Error with the first reason a pass gave, else RECOGNITION_FAILED. An
// answer with no text is an answer.
PassOutputs run_passes(const PassRunner& run);

// The Tesseract runner for `pix` (never owned, never changed); `words` asks for the TSV
// rows too. Uses this thread's engine for the pass's languages. A pass whose engine
// cannot start (its language data missing) throws LanguageDataMissing naming the data and its folder;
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
