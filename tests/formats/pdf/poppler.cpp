/*
 * Test helpers that run command-line PDF tools and an office suite through a shell and parse what
 * they print. `run` captures a command's stdout and `q` quotes paths for the shell, and every
 * other helper builds its command from these two. A test writes a flat OpenDocument text with
 * `fodt`, converts it with `to_pdf`, and then inspects the PDF through pdftotext, pdfinfo,
 * pdfimages or pdftoppm. Tool failures are reported as gtest failures and give empty results or
 * -1.
 */
#include "poppler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>

namespace testpdf {

// Collects all of stdout in 64 KiB chunks and returns nullopt when popen fails or the command
// exits with a nonzero status.
std::optional<std::string> run(const std::string& command) {
  // With pclose as the deleter, the pipe is closed even if reading throws.
  std::unique_ptr<FILE, int (*)(FILE*)> p(popen(command.c_str(), "r"), pclose);
  if (!p) return std::nullopt;
  std::string out;
  std::array<char, 65536> buf;
  std::size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p.get())) > 0) out.append(buf.data(), n);
  // release() stops the deleter from closing the pipe a second time and lets the exit status be
  // checked.
  const int status = pclose(p.release());
  if (status != 0) return std::nullopt;
  return out;
}

// Each embedded single quote becomes '\'' (close, escaped quote, reopen), so a'b becomes 'a'\''b'.
std::string q(const fs::path& p) {
  std::string s = "'";
  for (char c : p.string()) s += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return s + "'";
}

namespace {

// Only &, < and > are replaced, which suits element text, the only place fodt uses it.
std::string escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else out += c;
  }
  return out;
}

// Every 3 bytes become 4 characters, and a tail of 1 or 2 bytes is padded with == or =. For
// example "Ma" gives v=0x4D6100, so indices 19, 22, 4 give "TWE=".
std::string base64(const std::string& bytes) {
  static const char* T = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // Writing i + 2 < size rather than i < size - 2 avoids unsigned wraparound for inputs shorter
  // than 2 bytes.
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += {T[v >> 18], T[(v >> 12) & 63], T[(v >> 6) & 63], T[v & 63]};
  }
  // Empty input takes neither branch and returns "".
  if (i + 1 == bytes.size()) {
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    out += {T[v >> 18], T[(v >> 12) & 63], '=', '='};
  } else if (i + 2 == bytes.size()) {
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
    out += {T[v >> 18], T[(v >> 12) & 63], T[(v >> 6) & 63], '='};
  }
  return out;
}

// A file that can't be opened gives an empty string.
std::string read(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

}  // namespace

// pt sets the default size for both western and Asian text, and line_height is a percentage that
// is left out when it is 0 or less. The page is A4 with 2 cm margins.
std::string fodt(const std::vector<Page>& pages, double pt, int line_height) {
  std::ostringstream o;
  o << R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" xmlns:xlink="http://www.w3.org/1999/xlink" office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.text">
<office:font-face-decls><style:font-face style:name="Noto Sans CJK TC" svg:font-family="'Noto Sans CJK TC'"/></office:font-face-decls>
<office:styles><style:default-style style:family="paragraph">)";
  if (line_height > 0) o << R"(<style:paragraph-properties fo:line-height=")" << line_height << R"(%"/>)";
  o << R"(<style:text-properties style:font-name="Noto Sans CJK TC" style:font-name-asian="Noto Sans CJK TC" fo:font-size=")"
    << pt << R"(pt" style:font-size-asian=")" << pt << R"(pt"/></style:default-style></office:styles>
<office:automatic-styles>
<style:page-layout style:name="pm"><style:page-layout-properties fo:page-width="21cm" fo:page-height="29.7cm" fo:margin-top="2cm" fo:margin-bottom="2cm" fo:margin-left="2cm" fo:margin-right="2cm"/></style:page-layout>
<style:style style:name="B" style:family="paragraph"><style:paragraph-properties fo:break-before="page"/></style:style>
<style:style style:name="fr" style:family="graphic"><style:graphic-properties style:wrap="run-through" style:run-through="foreground" style:vertical-pos="from-top" style:vertical-rel="page" style:horizontal-pos="from-left" style:horizontal-rel="page" fo:border="none" fo:padding="0cm"/></style:style>
</office:automatic-styles>
<office:master-styles><style:master-page style:name="Standard" style:page-layout-name="pm"/></office:master-styles>
<office:body><office:text>
)";
  // Numbering runs across the whole document, so frame names f1, f2, ... stay unique.
  int frame = 0;
  for (std::size_t p = 0; p < pages.size(); ++p) {
    std::vector<std::string> paras = pages[p].paragraphs;
    // An empty page still gets one paragraph, so it gets its page break and an anchor for its
    // pictures.
    if (paras.empty()) paras.push_back("");
    for (std::size_t i = 0; i < paras.size(); ++i) {
      // Style B breaks before the paragraph, so each input page after the first begins a new page.
      o << "<text:p" << (p > 0 && i == 0 ? " text:style-name=\"B\"" : "") << ">";
      // Pictures hang on the page's first paragraph, but style fr places them in cm from the
      // page's top-left corner.
      if (i == 0)
        for (const Picture& pic : pages[p].pictures)
          o << "<draw:frame draw:style-name=\"fr\" draw:name=\"f" << ++frame << "\" text:anchor-type=\"paragraph\" svg:x=\""
            << pic.x_cm << "cm\" svg:y=\"" << pic.y_cm << "cm\" svg:width=\"" << pic.width_cm << "cm\" svg:height=\""
            << pic.height_cm << "cm\"><draw:image><office:binary-data>" << base64(read(pic.png))
            << "</office:binary-data></draw:image></draw:frame>";
      o << escape(paras[i]) << "</text:p>\n";
    }
  }
  o << "</office:text></office:body></office:document>\n";
  return o.str();
}

// All docs go through one soffice call that uses a profile under workdir. Its output lands in the
// directory of the first doc, so docs must be non-empty and share one directory, or the existence
// check fails.
void to_pdf(const std::vector<fs::path>& docs, const fs::path& workdir, const std::string& filter) {
  std::string cmd = "soffice -env:UserInstallation=file://" + (workdir / "lo-profile").string() +
                    " --headless --convert-to " + q(filter) + " --outdir " + q(docs.front().parent_path());
  for (const fs::path& d : docs) cmd += " " + q(d);
  cmd += " >/dev/null 2>&1";
  // A failed ASSERT only returns from to_pdf, so callers must check for a fatal failure
  // themselves.
  ASSERT_TRUE(run(cmd)) << cmd;
  for (const fs::path& d : docs) ASSERT_TRUE(fs::exists(fs::path(d).replace_extension(".pdf"))) << d;
}

// Each page element opens a new entry with its size in points, and each word that follows is added
// to the latest page with its box. Words seen before any page are dropped, and a word split across
// lines doesn't match.
std::vector<PageWords> words(const fs::path& pdf) {
  const std::optional<std::string> out = run("pdftotext -bbox " + q(pdf) + " - 2>/dev/null");
  EXPECT_TRUE(out) << "pdftotext cannot read " << pdf;
  std::vector<PageWords> pages;
  if (!out) return pages;
  static const std::regex page_re(R"re(<page width="([\d.]+)" height="([\d.]+)">)re");
  static const std::regex word_re(R"re(<word xMin="([\d.-]+)" yMin="([\d.-]+)" xMax="([\d.-]+)" yMax="([\d.-]+)">(.*)</word>)re");
  std::istringstream in(*out);
  std::string line;
  std::smatch m;
  while (std::getline(in, line)) {
    if (std::regex_search(line, m, page_re)) pages.push_back({std::stod(m[1]), std::stod(m[2]), {}});
    else if (std::regex_search(line, m, word_re) && !pages.empty())
      pages.back().words.push_back({m[5], std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4])});
  }
  return pages;
}

std::string text(const fs::path& pdf, int page) {
  // A positive page is 1-based and limits extraction to that page, while 0 or less extracts every
  // page.
  const std::string range = page > 0 ? " -f " + std::to_string(page) + " -l " + std::to_string(page) : "";
  const std::optional<std::string> out = run("pdftotext" + range + " " + q(pdf) + " - 2>/dev/null");
  EXPECT_TRUE(out) << "pdftotext cannot read " << pdf;
  return out.value_or("");
}

// Gives -1 when pdfinfo fails or prints no Pages line.
int page_count(const fs::path& pdf) {
  const std::optional<std::string> out = run("pdfinfo " + q(pdf) + " 2>/dev/null");
  EXPECT_TRUE(out) << "pdfinfo cannot read " << pdf;
  std::smatch m;
  static const std::regex re(R"(Pages:\s+(\d+))");
  return out && std::regex_search(*out, m, re) ? std::stoi(m[1]) : -1;
}

// pdfimages -list prints two header lines before its rows. stoi reads the leading page column, so
// a page with three images appears three times.
std::vector<int> image_pages(const fs::path& pdf) {
  const std::optional<std::string> out = run("pdfimages -list " + q(pdf) + " 2>/dev/null");
  EXPECT_TRUE(out) << "pdfimages cannot read " << pdf;
  std::vector<int> pages;
  std::istringstream in(out.value_or(""));
  std::string line;
  int n = 0;
  while (std::getline(in, line))
    if (++n > 2 && !line.empty()) pages.push_back(std::stoi(line));
  return pages;
}

// The box is given in points and scaled by dpi/72, truncated and clipped to the image. At 144 dpi,
// x 10..20 maps to columns 20..39. The result is the share of pixels below 64, or 0 for an empty
// box.
double Grey::dark_share(double x0, double y0, double x1, double y1, double dpi) const {
  const double s = dpi / 72.0;
  const int a = std::max(0, static_cast<int>(x0 * s)), b = std::max(0, static_cast<int>(y0 * s));
  const int c = std::min(width, static_cast<int>(x1 * s)), d = std::min(height, static_cast<int>(y1 * s));
  long dark = 0, all = 0;
  for (int y = b; y < d; ++y)
    for (int x = a; x < c; ++x, ++all) dark += px[static_cast<std::size_t>(y) * width + x] < 64;
  return all ? static_cast<double>(dark) / all : 0;
}

std::string pdf_stream(const std::string& data, const std::string& entries) {
  // /Length counts only the data bytes, not the newline before endstream, as the PDF format
  // requires.
  return "<< /Length " + std::to_string(data.size()) + " " + entries + " >>\nstream\n" + data + "\nendstream";
}

// With darkest_channel, -gray makes pdftoppm emit P5 grey. Otherwise it emits P6 and each pixel
// keeps its largest RGB value.
Grey render(const fs::path& pdf, int page, double dpi, bool darkest_channel) {
  const std::string p = std::to_string(page);
  const std::optional<std::string> out = run(std::string("pdftoppm ") + (darkest_channel ? "-gray" : "") + " -r " +
                                             std::to_string(dpi) + " -f " + p + " -l " + p + " " + q(pdf) + " 2>/dev/null");
  EXPECT_TRUE(out) << "pdftoppm cannot render " << pdf;
  Grey g;
  if (!out) return g;
  // PGM: "P5\n<w> <h>\n255\n" then the pixels.
  std::istringstream in(*out);
  std::string magic;
  int maxval = 0;
  in >> magic >> g.width >> g.height >> maxval;
  // Skips the single whitespace byte after maxval, so the read starts at the first pixel.
  in.get();
  // One byte per sample is read, which holds only when maxval is at most 255.
  g.px.resize(static_cast<std::size_t>(g.width) * g.height);
  if (magic == "P6") {  // colour: the brightest channel of each pixel
    std::vector<unsigned char> rgb(g.px.size() * 3);
    in.read(reinterpret_cast<char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
    for (std::size_t i = 0; i < g.px.size(); ++i) g.px[i] = std::max({rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]});
    return g;
  }
  // P5 data maps one byte to one pixel and is copied as is.
  in.read(reinterpret_cast<char*>(g.px.data()), static_cast<std::streamsize>(g.px.size()));
  return g;
}

}  // namespace testpdf
