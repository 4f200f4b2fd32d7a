// Test pages: lines of Traditional Chinese rendered with FreeType and Noto Sans CJK TC
// into an RGB PNG, with the pixel box of every character kept, so a test knows exactly
// where each planted item stands and can check the pixels under it afterwards.
#pragma once
#include <string>
#include <vector>

namespace testimg {

struct Box {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // pixels, x1 and y1 excluded; empty when x0 >= x1
  bool empty() const { return x0 >= x1 || y0 >= y1; }
};
Box unite(const Box& a, const Box& b);

struct RenderedLine {
  std::u32string text;
  Box band;                   // the line's full height across the page
  std::vector<Box> ink;       // per character: the box of its inked pixels (empty for blanks)
};

struct Page {
  int width = 0, height = 0;
  std::string png;  // 8-bit RGB PNG, black text on white
  std::vector<RenderedLine> lines;
  // The ink box of the first occurrence of `item` in line `line`; an empty box when absent.
  Box ink_of(std::size_t line, const std::u32string& item) const;
  // The ink box of the first occurrence of `item` on any line; empty when absent.
  Box ink_of(const std::u32string& item) const;
};

// Renders `lines` at `px` pixels per em with `margin` pixels around them. The page is
// `width` wide (0: as wide as the longest line needs) and `height` high (0: as high as the
// lines need). Fails the calling test (and returns an empty page) when the font is missing.
Page render_page(const std::vector<std::u32string>& lines, int px, int margin = 40, int width = 0, int height = 0,
                 double line_pitch = 1.8);

// The 8-bit RGB pixels of a PNG: width, height and 3 bytes per pixel, row by row.
struct Rgb {
  int width = 0, height = 0;
  std::vector<unsigned char> data;
  const unsigned char* at(int x, int y) const { return &data[(static_cast<std::size_t>(y) * width + x) * 3]; }
  bool black(int x, int y) const {
    const unsigned char* p = at(x, y);
    return p[0] == 0 && p[1] == 0 && p[2] == 0;
  }
};
Rgb decode_rgb(const std::string& png_bytes);

}  // namespace testimg
