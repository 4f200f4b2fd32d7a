// The page-level steps of the PDF handler, in MuPDF terms: plain text, the image test,
// 200-dpi renders, image pages built from a render, and the redaction of a text page
// with its check that unredacted text kept its place. Internal to formats/pdf*.cpp.
// Every function works with the calling thread's context on objects that thread opened.
#pragma once
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "formats/mupdf.h"

namespace deid::pdf {

// Opens the PDF at `src` for reading (repaired when damaged). Throws Error when it is not
// a PDF, cannot be repaired, needs a password or has no page. Never writes `src`.
mu::PdfDocument open_pdf(fz_context* c, const std::filesystem::path& src);
int page_count(fz_context* c, pdf_document* doc);
mu::PdfPage load_page(fz_context* c, pdf_document* doc, int index);

// The page's plain text as extracted (UTF-8 decoded); throws Error.
std::u32string page_text(fz_context* c, fz_page* page);

// True when the page displays an image (or image mask) in a rectangle larger than 0.55 of
// the page area; each display rectangle counts by itself. False when the test fails.
bool is_scanned(fz_context* c, fz_page* page);

// An image page by the page-kind rule: is_scanned, or at most 20 code points of text
// once white space is stripped from both ends.
bool is_image_page(fz_context* c, fz_page* page, std::u32string_view text);

// The render of a page at 200 dpi as an RGB pixmap that records 200 dpi. Throws Error.
mu::Pixmap render(fz_context* c, fz_page* page);
// Saves `pix` as PNG at `png`. Throws Error.
void save_png(fz_context* c, fz_pixmap* pix, const std::filesystem::path& png);
// Paints the page-space rectangles `areas` black on a render made by render().
void black_out(fz_context* c, fz_pixmap* pix, const std::vector<fz_rect>& areas);

// Adds to the end of `out` a page of the size of the render `png` (its first page when
// opened as a document) that holds only that picture. Throws Error.
void append_image_page(fz_context* c, pdf_document* out, const std::filesystem::path& png);

// One redacted text page: the areas that were blacked out, and whether every character
// that belongs to no hit kept its text and position while every hit's character is gone.
// When not `kept`, the page must not be copied.
struct Redaction {
  std::vector<fz_rect> areas;
  bool kept = true;
};
// Covers every hit of every target on the page with a black redaction area, removes the
// hits' characters and checks the page's other characters. Throws Error.
Redaction redact_text_page(fz_context* c, pdf_document* doc, pdf_page* page, const std::set<std::u32string>& targets);

// `content` with every text positioning that a text object opens with ("x y Td" or
// "x y TD" while the text matrix is still the identity of BT) written as the absolute
// "1 0 0 1 x y Tm" (with "-y TL" before it for TD). The drawing is the same; redaction
// can then remove a whole text object without shifting the next one. Returns `content`
// unchanged when it cannot be read as content-stream syntax.
std::string absolute_text_starts(std::string_view content);

}  // namespace deid::pdf
