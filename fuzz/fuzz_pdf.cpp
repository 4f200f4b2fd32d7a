// The PDF handler on arbitrary files: anything but a deid::Error (the message a user
// sees) or a masked output is a fault, and so is an output whose page count differs from
// the input's. Image pages get a stand-in recognition that reads nothing, so the run
// stays in the PDF code; a configured name and the ID pattern give every text page hits.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "base/error.h"
#include "formats/pdf.h"
#include "formats/pdf_pages.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const fs::path dir = [] {
    const fs::path d = fs::temp_directory_path() / ("deid-fuzz-pdf-" + std::to_string(::getpid()));
    fs::create_directories(d / "out");
    return d;
  }();
  const fs::path src = dir / "in.pdf";
  std::ofstream(src, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                static_cast<std::streamsize>(size));
  const deid::PageRecognition recognition{
      [](const fs::path&) { return std::u32string(); },
      [](const fs::path&, const std::set<std::u32string>&, const deid::FormLabels&) { return false; }};
  deid::Run run(deid::Options{}, dir / "out");  // a fresh run: the same output name each time
  try {
    fz_context* c = deid::mu::ctx();
    const int pages = deid::pdf::page_count(c, deid::pdf::open_pdf(c, src).get());
    const fs::path out = deid::mask_pdf_with(src, "in.pdf", {{U"Chen Meiling", U"OOO"}}, run, recognition, 1);
    const int written = deid::pdf::page_count(c, deid::pdf::open_pdf(c, out).get());
    if (written != pages) std::abort();
    fs::remove(out);
  } catch (const deid::Error&) {
  }
  return 0;
}
