// Tesseract's word data (TSV) on arbitrary bytes, then the box finder's rectangles over
// it: every box line holds four finite numbers (word boxes outside the image, or with a
// negative size, give fractions outside 0..1 or corners the wrong way round; painting
// clips and orders them).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "ocr/boxes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto rows = deid::parse_tsv(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::vector<std::u32string> terms = {U"王小明", U"0912345678", U"a"};
  for (long long wh : {1LL, 640LL})
    for (const std::string& line : deid::boxes_from_data(rows, wh, wh, terms)) {
      double x0, y0, x1, y1;
      if (std::sscanf(line.c_str(), "%lf\t%lf\t%lf\t%lf", &x0, &y0, &x1, &y1) != 4) __builtin_trap();
      if (!(std::isfinite(x0) && std::isfinite(y0) && std::isfinite(x1) && std::isfinite(y1))) __builtin_trap();
    }
  return 0;
}
