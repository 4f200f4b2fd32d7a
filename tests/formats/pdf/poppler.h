// Test PDFs made by LibreOffice from flat ODF text written here, and outputs read back
// with poppler (pdftotext, pdftoppm, pdfimages, pdfinfo), a reader other than the MuPDF
// that wrote them. Each helper runs its program directly and fails the test when it fails.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace testpdf {

namespace fs = std::filesystem;

// Runs a shell command; its standard output, or nothing when it exits with a failure.
std::optional<std::string> run(const std::string& command);
// `s` quoted for the shell.
std::string q(const fs::path& p);

// A frame holding a PNG picture, placed on the page of its paragraph (positions in cm
// from the page's top-left corner).
struct Picture {
  fs::path png;
  double x_cm, y_cm, width_cm, height_cm;
};
// One page of a test document: its paragraphs (an empty list gives a blank page) and
// pictures. Paragraph text is XML-escaped here.
struct Page {
  std::vector<std::string> paragraphs = {};
  std::vector<Picture> pictures = {};
};
// A flat ODF text document (A4, 2 cm margins, Noto Sans CJK TC at `pt` points), one
// page break between pages. `line_height` is the proportional line spacing in percent
// (0: the font's own).
std::string fodt(const std::vector<Page>& pages, double pt = 11, int line_height = 0);

// Converts each document to PDF beside it with one start of LibreOffice (own profile).
void to_pdf(const std::vector<fs::path>& docs, const fs::path& workdir, const std::string& filter = "pdf");

// One word of pdftotext -bbox, in points from the top-left corner.
struct Word {
  std::string text;
  double x0, y0, x1, y1;
};
struct PageWords {
  double width = 0, height = 0;
  std::vector<Word> words;
};
// The pages of a PDF as poppler reads them.
std::vector<PageWords> words(const fs::path& pdf);
// All text of one page (1-based), or of the document with page 0.
std::string text(const fs::path& pdf, int page = 0);
// The number of pages poppler counts.
int page_count(const fs::path& pdf);
// The images of each page (1-based page number per image), from pdfimages -list.
std::vector<int> image_pages(const fs::path& pdf);

// The body of a stream object holding `data`, with `entries` added to its dictionary (for
// the few lines of PDF a test writes with testfiles::pdf_of).
std::string pdf_stream(const std::string& data, const std::string& entries = "");

// One page rendered by pdftoppm as 8-bit grey pixels; with `darkest_channel` off, each
// pixel is the brightest of its red, green and blue (so only black is dark, not blue).
struct Grey {
  int width = 0, height = 0;
  std::vector<unsigned char> px;
  // The share of pixels darker than 64 in the rectangle given in points at `dpi`.
  double dark_share(double x0, double y0, double x1, double y1, double dpi) const;
};
Grey render(const fs::path& pdf, int page, double dpi, bool darkest_channel = true);

}  // namespace testpdf
