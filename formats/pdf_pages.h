// The page-level steps of the PDF handler, in MuPDF terms: plain text, the image test,
// 200-dpi renders, image pages built from a render, and the redaction of a text page
// with its check that unredacted text kept its place. Internal to formats/pdf*.cpp.
// Every function works with the calling thread's context on objects that thread opened.
#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "formats/mupdf.h"

namespace deid::pdf {

// Opens the PDF at `src` for reading (repaired when damaged). Throws Error when it is not
// a PDF, cannot be repaired, needs a password or has no page. Never writes `src`.
mu::PdfDocument open_pdf(fz_context* c, const std::filesystem::path& src);
int page_count(fz_context* c, pdf_document* doc);
mu::PdfPage load_page(fz_context* c, pdf_document* doc, int index);

// Gives each page of `pages` (indexes) the content streams, contents array and annotation
// list it changes when redacted: where an earlier page of `pages` uses the same object, this
// page gets a copy. Redaction rewrites a content stream in place, so a page sharing it
// with a redacted one would lose its text without getting its black boxes. A page object
// named more than once in the page tree is one page to this: it is changed once. Call
// before any page of `pages` changes. Throws Error.
void own_page_contents(fz_context* c, pdf_document* doc, const std::vector<int>& pages);

// Every optional-content layer of `doc` switched on while it lives, as each was before
// afterwards: the text of hidden layers is read and redacted like any other. Renders are
// made outside its lifetime, so a hidden layer stays hidden in a picture.
class AllLayersShown {
 public:
  AllLayersShown(fz_context* c, pdf_document* doc);
  ~AllLayersShown();
  AllLayersShown(const AllLayersShown&) = delete;
  AllLayersShown& operator=(const AllLayersShown&) = delete;

 private:
  fz_context* c_;
  pdf_document* doc_;
  std::vector<int> was_on_;
};

// The text of a page as the plan reads it: the extracted text (without the blanks that
// extraction puts between the characters of a justified CJK line), then the words that only
// reading the glyphs in rows along the page gives (letter-spaced, drawn right to left),
// then the alternate texts of its marked content. `extracted` is the length of the
// extracted text alone, white space stripped from both ends; `unmapped` counts the glyphs
// whose font gives no Unicode character; `first_line` and `last_line` are the top and the
// bottom line of the page as its glyphs stand (else of the extracted text), where an item
// broken by the page break stands. Every character of the page counts, also those outside its crop
// and media boxes. Throws Error.
struct PageText {
  std::u32string text;
  std::size_t extracted = 0;
  std::size_t unmapped = 0;
  std::u32string first_line, last_line;
};
PageText page_text(fz_context* c, pdf_document* doc, pdf_page* page);

// True when the page displays an image (or image mask) in a rectangle larger than 0.55 of
// the page area; each display rectangle counts by itself. False when the test fails.
bool is_scanned(fz_context* c, fz_page* page);

// Calls `edit(text)` on every string of the optional-content properties of `doc` (layer
// names, group labels in the layer order, creator information); where it returns a text,
// the string becomes that text. Pages and streams are not entered. Throws Error.
void edit_layer_strings(fz_context* c, pdf_document* doc,
                        const std::function<std::optional<std::u32string>(const std::u32string&)>& edit);

// An image page by the page-kind rule: is_scanned, at most 20 code points of extracted
// text once white space is stripped from both ends, or at least 2 glyphs that map to no
// Unicode character (text that can be neither searched nor checked).
bool is_image_page(fz_context* c, fz_page* page, const PageText& text);

// The render of a page at 200 dpi as an RGB pixmap that records 200 dpi. Throws Error.
mu::Pixmap render(fz_context* c, fz_page* page);
// Saves `pix` as PNG at `png`. Throws Error.
void save_png(fz_context* c, fz_pixmap* pix, const std::filesystem::path& png);
// Adds a black Redact annotation over the page-space rectangle `area`; pdf_redact_page
// applies it.
void add_redact_area(fz_context* c, pdf_page* page, const fz_rect& area);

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
// hits' characters and checks the page's other characters; alternate texts of marked
// content that hold a target are removed. Throws Error.
Redaction redact_text_page(fz_context* c, pdf_document* doc, pdf_page* page, const std::set<std::u32string>& targets);

// `content` with every text positioning that a text object opens with ("x y Td" or
// "x y TD" while the text matrix is still the identity of BT) written as the absolute
// "1 0 0 1 x y Tm" (with "-y TL" before it for TD). The drawing is the same; redaction
// can then remove a whole text object without shifting the next one. Returns `content`
// unchanged when it cannot be read as content-stream syntax.
std::string absolute_text_starts(std::string_view content);

// The byte ranges ("<<" to ">>") of the property lists written inline before "BDC" in
// `content`; nothing when `content` cannot be read as content-stream syntax.
std::optional<std::vector<std::pair<std::size_t, std::size_t>>> inline_marked_properties(std::string_view content);

namespace detail {
// One character of a page as the search reads it.
struct SearchGlyph {
  char32_t c;
  fz_point origin;
  fz_rect box;
  float size;
  bool horizontal;
};
// Every place where a target is spelled by `glyphs` (indexes, ascending), in three reading
// orders: the extracted order, rows along the page (glyphs on one baseline sorted by
// position, so letter-spaced and right-to-left drawn text reads as written), and the
// lines of a column or table cell down the page (so an item wrapped at its edge is whole). Blanks and
// line ends are left out and characters folded as in the normalised view (Kangxi
// radicals, full-width forms), ligatures spelled out, ASCII letters in either case; so a
// name wrapped across two lines is found. A place spans a gap between two words of a
// line (ASCII letters or digits apart by more than 0.15 of their size) only where the
// target has a blank, except between one-character words (letter-spaced text). Each
// place is listed once.
std::vector<std::vector<std::size_t>> find_targets(const std::vector<SearchGlyph>& glyphs,
                                                   const std::set<std::u32string>& targets);
// The rows of `glyphs` (as find_targets reads them, cut at column gaps) as text: a blank
// where two glyphs stand more than 0.3 of their size apart (two ASCII letters or digits
// 0.15), except inside a run of at least four single characters standing apart
// (letter-spaced text, an ID in form boxes), which is written as one word.
std::vector<std::u32string> row_texts(const std::vector<SearchGlyph>& glyphs);
// The rows of `glyphs` read down the page in columns: per column (of a page or of a table)
// holding more than one line, its lines from the top, each as row_texts writes it.
std::vector<std::vector<std::u32string>> column_texts(const std::vector<SearchGlyph>& glyphs);
// The tables of `glyphs` as text written with tabs: a row of two cells or more without a
// digit (a header) sets the columns, and each row below it, up to a gap or a line of
// running text, is written with its cells between tabs, an empty cell left empty, each
// cell in the column it overlaps most. Header rows are those a table written as text has:
// a label over each column. Rows of tables only; nothing for a page without one.
std::vector<std::u32string> table_texts(const std::vector<SearchGlyph>& glyphs);
// Whether `text`, read as the search reads glyphs, holds one of `targets`.
bool holds_target(std::u32string_view text, const std::set<std::u32string>& targets);
}  // namespace detail

}  // namespace deid::pdf
