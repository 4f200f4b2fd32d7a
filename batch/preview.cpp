/*
 * Builds the preview of one file along the same path the run takes. Text formats are read by their
 * format's scan reader and masked in memory into a MarkedText. Pictures and PDFs go through their
 * own mask handler into a temporary folder, and the masked pages are read back as PNG bytes.
 */
#include "batch/preview.h"

#include "base/error.h"
#include "base/files.h"
#include "base/paths.h"
#include "base/temp_folder.h"
#include "core/run.h"
#include "formats/format_table.h"
#include "formats/page_render.h"

namespace deid {

namespace fs = std::filesystem;

FilePreview preview_file(const fs::path& path, const Terms& terms, const Options& options) {
  const Format* format = format_for(extension_of(path));
  if (format == nullptr) throw Error("不支援的格式");
  require_regular_file(path);
  check_size_limit(*format, path);
  FilePreview out;
  // Any format whose handler is neither the PDF one nor the picture one is treated as text, so no
  // file is written for it.
  if (format->mask != &mask_pdf && format->mask != &mask_image) {
    out.original = format->scan_text(path);
    Run run(options);
    out.masked = Masker(make_plan(out.original, terms, run.options), run).mask_marked(out.original);
    return out;
  }
  out.pictures = true;
  // The masked copy and any rendered pages live only in this folder, and their bytes are read
  // before returning.
  TempFolder folder("deid-preview");
  Run run(options, folder.path() / "out");
  fs::create_directories(run.output_folder);
  const fs::path masked = format->mask(path, path_utf8(path.filename()), terms, run);
  if (format->mask == &mask_image) {
    out.pages.push_back(read_file_bytes(masked));
  } else {
    // A PDF is shown as PNG renders of at most PREVIEW_PAGES pages of its masked copy.
    const fs::path pages = folder.path() / "pages";
    fs::create_directories(pages);
    for (const fs::path& png : render_pdf_pages(masked, pages, PREVIEW_PAGES)) out.pages.push_back(read_file_bytes(png));
  }
  return out;
}

}  // namespace deid
