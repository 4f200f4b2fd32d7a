// The image handler. The working copy is the input as 8-bit RGB PNG. In-process, one
// recognition of it gives both the text for the plan and the word boxes for the targets;
// in child mode the copy is written to a temporary folder for the two children, and the
// form labels travel in the box terms file.
#include <fstream>
#include <iterator>
#include <random>

#include "base/error.h"
#include "base/temp_folder.h"
#include "core/lexicon.h"
#include "core/plan.h"
#include "base/text.h"
#include "formats/format_table.h"
#include "formats/image.h"
#include "formats/output.h"
#include "ocr/boxes.h"
#include "ocr/image.h"
#include "ocr/recognize.h"

namespace deid {

namespace fs = std::filesystem;

namespace {

void write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (f) f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  f.close();
  if (!f) throw Error("無法寫入暫存圖片");
}

// The input as the PNG bytes of its 8-bit RGB copy: alpha dropped, pixels as stored.
std::string rgb_png_of(const fs::path& src) { return encode_png(to_rgb(read_image(src).get()).get()); }

// The form labels whose values a picture blacks out, for the run's categories: the
// value after "姓名：" is a name whatever recognition made of it (王素娥 read as "ER").
FormLabels all_form_labels(const Options& options) {
  FormLabels out;
  if (options.categories.contains(Category::name)) out.labels = NAME_LABELS;
  for (const CategoryRow& row : category_table())
    if (row.switchable && options.categories.contains(row.id)) out.labels.insert(out.labels.end(), row.labels.begin(), row.labels.end());
  out.stops.assign(FIELD_WORDS.begin(), FIELD_WORDS.end());
  return out;
}

}  // namespace

FormLabels form_labels(std::u32string_view text, const Options& options) {
  FormLabels all = all_form_labels(options), out;
  const std::u32string compact = detail::compact_form(text);
  for (const std::u32string& l : all.labels)
    if (compact.find(detail::compact_form(l) + U":") != std::u32string::npos) out.labels.push_back(l);
  if (!out.labels.empty()) out.stops = std::move(all.stops);
  if (options.categories.contains(Category::national_id))
    for (std::u32string_view line : split_line_boundaries(text))
      if (!detail::id_shapes(detail::compact_form(line)).empty()) out.ids = true;
  return out;
}

std::u32string image_scan_text(const fs::path& path) {
  const std::string png = rgb_png_of(path);
  if (runs_in_process("DEID_OCR")) return recognize(decode_image(png).get());
  TempFolder dir("deid-image");
  const fs::path copy = dir.path() / "im.png";
  write_file(copy, png);
  return recognize_image_file(copy);
}

fs::path mask_image(const fs::path& src, const std::string& outbase, const Terms& terms, Run& run) {
  std::string png;
  Plan plan;
  if (runs_in_process("DEID_OCR") && runs_in_process("DEID_REDACT")) {
    // The RGB copy stays in memory: it has the pixels and resolution that recognize()
    // and find_boxes() would read back from its PNG, so one reading serves both.
    const PixPtr work = to_rgb(read_image(src).get());
    const PageReading reading(work.get());
    plan = make_plan(reading.text(), terms, run.options);
    const std::set<std::u32string> targets = literal_targets(reading.text(), plan, run.options);
    std::vector<std::u32string> lines;
    for (const std::string& l : reading.boxes({targets.begin(), targets.end()}, form_labels(reading.text(), run.options))) {
      if (l == WHOLE_LINES_MARK) ++run.pictures_blacked_out;
      lines.push_back(from_utf8_lossy(l));
    }
    paint_boxes(work.get(), parse_box_lines({lines.begin(), lines.end()}));
    png = encode_png(work.get());
  } else {
    png = rgb_png_of(src);
    TempFolder dir("deid-image");
    const fs::path copy = dir.path() / "im.png";
    write_file(copy, png);
    const std::u32string text = recognize_image_file(copy);
    plan = make_plan(text, terms, run.options);
    const std::set<std::u32string> targets = literal_targets(text, plan, run.options);
    const FormLabels labels = form_labels(text, run.options);
    const bool asked = !targets.empty() || !labels.labels.empty() || labels.ids;
    if (const Blackout done = asked ? redact_image_file(copy, targets, recognition_timeout(), labels) : Blackout{}; done) {
      if (done.whole_lines) ++run.pictures_blacked_out;
      std::ifstream f(copy, std::ios::binary);
      png.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
      if (!f && !f.eof()) throw Error("無法讀回遮蔽後的暫存圖片");
    }
  }
  return save_masked(src, outbase, plan, run, png);
}

}  // namespace deid
