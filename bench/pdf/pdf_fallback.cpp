// The share of PDF pages with a hit that come out as a picture instead of redacted text.
// Masks each PDF with the given terms, then reads input and output with poppler: a page
// has a hit when its input text holds a term (blanks left out), and it fell back when its
// output page has no text left while its input page had some. Also counts terms still
// readable in the output (with blanks as written, or across a line end). Run:
//   DEID_TESSDATA=/usr/share/tesseract-ocr/5/tessdata OMP_THREAD_LIMIT=1 \
//     build/bench/pdf/pdf_fallback TERMS_FILE PDF...
// TERMS_FILE holds one term per line. Documents: the PDFs under /usr/share/doc with
// bench/pdf/docs_terms.txt, and those bench/pdf/make_layouts.sh writes with
// bench/pdf/layout_terms.txt.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "base/error.h"
#include "base/text.h"
#include "core/run.h"
#include "formats/pdf.h"

namespace {

namespace fs = std::filesystem;

std::string output_of(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> p(popen(command.c_str(), "r"), pclose);
  std::string out;
  char buf[4096];
  for (std::size_t n; p && (n = fread(buf, 1, sizeof buf, p.get())) > 0;) out.append(buf, n);
  return out;
}

std::string q(const fs::path& p) {
  std::string s = "'";
  for (char ch : p.string()) s += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
  return s + "'";
}

std::string compact(const std::string& s) {
  std::string o;
  for (char ch : s)
    if (ch != ' ' && ch != '\n' && ch != '\t' && ch != '\f' && ch != '\r') o += ch;
  return o;
}

// `s` read two ways, one per line: white space runs as one blank, and line ends dropped
// (a word wrapped across two lines joined).
std::string readings(const std::string& s) {
  std::string blanks, joined;
  for (char ch : s) {
    const bool white = ch == ' ' || ch == '\n' || ch == '\t' || ch == '\f' || ch == '\r';
    if (!white) blanks += ch;
    else if (!blanks.empty() && blanks.back() != ' ') blanks += ' ';
    if (ch != '\n' && ch != '\r' && ch != '\f') joined += ch;
  }
  return blanks + "\n" + joined;
}

int pages_of(const fs::path& pdf) {
  const std::string info = output_of("pdfinfo " + q(pdf) + " 2>/dev/null");
  const std::size_t at = info.find("Pages:");
  return at == std::string::npos ? 0 : std::stoi(info.substr(at + 6));
}

std::string page_text(const fs::path& pdf, int p) {
  return output_of("pdftotext -q -f " + std::to_string(p) + " -l " + std::to_string(p) + " " + q(pdf) + " -");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: pdf_fallback TERMS_FILE PDF...\n";
    return 2;
  }
  std::vector<std::string> terms, written;  // compact, and as written
  deid::Terms config;
  {
    std::ifstream f(argv[1]);
    for (std::string line; std::getline(f, line);)
      if (!compact(line).empty()) {
        terms.push_back(compact(line));
        written.push_back(line);
        config.push_back({deid::from_utf8(line), U"［姓名］"});
      }
  }
  const fs::path out_dir = fs::temp_directory_path() / ("deid-pdf-fallback-" + std::to_string(getpid()));
  fs::create_directories(out_dir);
  int all_hit = 0, all_fallback = 0, all_left = 0;
  for (int a = 2; a < argc; ++a) {
    const fs::path src = argv[a];
    deid::Run run;
    run.output_folder = out_dir;
    run.options.mask_file_names = false;
    fs::path out;
    try {
      out = deid::mask_pdf_with(src, "out" + std::to_string(a) + ".pdf", config, run, deid::bridge_recognition(),
                                deid::pdf_workers());
    } catch (const deid::Error& e) {
      std::cout << src.string() << ": " << e.what() << "\n";
      continue;
    }
    const int n = pages_of(src);
    int hit = 0, fallback = 0, left = 0;
    std::string fell, kept;
    for (int p = 1; p <= n; ++p) {
      const std::string before = compact(page_text(src, p)), after = readings(page_text(out, p));
      const bool has_hit = std::any_of(terms.begin(), terms.end(), [&](auto& t) { return before.find(t) != std::string::npos; });
      if (!has_hit) continue;
      ++hit;
      if (compact(after).empty() && !before.empty()) {
        ++fallback;
        fell += " " + std::to_string(p);
      }
      for (const std::string& t : written)
        if (after.find(t) != std::string::npos) {
          ++left;
          kept += " " + std::to_string(p) + ":" + t;
        }
    }
    std::cout << src.string() << ": " << n << " pages, " << hit << " with a hit, " << fallback << " as pictures"
              << (fell.empty() ? "" : " (" + fell.substr(1) + ")") << ", " << left << " terms left"
              << (kept.empty() ? "" : " (" + kept.substr(1) + ")") << "\n";
    all_hit += hit;
    all_fallback += fallback;
    all_left += left;
  }
  std::cout << "total: " << all_hit << " pages with a hit, " << all_fallback << " as pictures ("
            << (all_hit ? 100.0 * all_fallback / all_hit : 0.0) << " %), " << all_left << " terms left\n";
  fs::remove_all(out_dir);
}
