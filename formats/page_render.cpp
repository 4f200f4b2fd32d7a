/*
 * Renders a preview of a PDF. It opens the PDF with the thread's MuPDF context, then loads,
 * renders and saves each of its first pages in turn as a numbered PNG, and returns the paths in
 * page order.
 */
#include "formats/page_render.h"

#include <algorithm>
#include <string>

#include "formats/mupdf.h"
#include "formats/pdf_pages.h"

namespace deid {

std::vector<std::filesystem::path> render_pdf_pages(const std::filesystem::path& src, const std::filesystem::path& folder,
                                                    int max_pages) {
  fz_context* c = mu::ctx();
  const mu::PdfDocument doc = pdf::open_pdf(c, src);
  // A max_pages of zero or less renders nothing, and a PDF with fewer pages stops at its last
  // page: with 3 pages and max_pages 10, count is 3.
  const int count = std::min(pdf::page_count(c, doc.get()), max_pages);
  std::vector<std::filesystem::path> out;
  for (int i = 0; i < count; ++i) {
    const mu::PdfPage page = pdf::load_page(c, doc.get(), i);
    const mu::Pixmap pix = pdf::render(c, &page->super);
    // Names count from 1, so page index 0 is written as page-1.png.
    const std::filesystem::path png = folder / ("page-" + std::to_string(i + 1) + ".png");
    pdf::save_png(c, pix.get(), png);
    out.push_back(png);
  }
  return out;
}

}  // namespace deid
