// FreeType renders each glyph's coverage map; the page is a Leptonica image so it can be
// written as PNG the same way the program writes its own images.
#include "page_render.h"

#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include <ft2build.h>
#include FT_FREETYPE_H

namespace testimg {

namespace {

// Path of the font collection; open_tc_face scans the faces inside this one file.
constexpr const char* FONT = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";

// Owns the FreeType library handle; lib stays null if initialisation fails, which render_page
// checks before using it.
struct Library {
  FT_Library lib = nullptr;
  Library() { FT_Init_FreeType(&lib); }
  ~Library() { FT_Done_FreeType(lib); }
};
// Owns at most one face and releases it only when one was set, so a failed search leaves nothing
// to free.
struct Face {
  FT_Face face = nullptr;
  ~Face() {
    if (face) FT_Done_Face(face);
  }
};

// Opens the Traditional Chinese face of the collection.
bool open_tc_face(FT_Library lib, Face& out) {
  // Opening with index -1 only probes the collection for num_faces; that probe is closed before
  // each real face is opened in turn.
  FT_Face probe = nullptr;
  if (FT_New_Face(lib, FONT, -1, &probe) != 0) return false;
  const FT_Long n = probe->num_faces;
  FT_Done_Face(probe);
  for (FT_Long i = 0; i < n; ++i) {
    FT_Face f = nullptr;
    if (FT_New_Face(lib, FONT, i, &f) != 0) continue;
    // The first face whose family name matches is handed to out; every non-matching face is closed
    // before the next is tried.
    if (f->family_name && std::string(f->family_name) == "Noto Sans CJK TC") {
      out.face = f;
      return true;
    }
    FT_Done_Face(f);
  }
  return false;
}

// pixDestroy takes a pointer to the pointer, so the deleter passes the address of its own copy.
struct PixFree {
  void operator()(PIX* p) const { pixDestroy(&p); }
};
using PixPtr = std::unique_ptr<PIX, PixFree>;

}  // namespace

// An empty box acts as the identity, so folding boxes from an empty start works: unite({},
// {3,4,5,6}) gives {3,4,5,6}; otherwise it is the bounding box of both.
Box unite(const Box& a, const Box& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

// Because text is a u32string, the index from find is a character index, which lines up with the
// one-box-per-character ink vector; an out-of-range line throws from at.
Box Page::ink_of(std::size_t line, const std::u32string& item) const {
  const RenderedLine& l = lines.at(line);
  const std::size_t at = l.text.find(item);
  if (at == std::u32string::npos) return {};
  Box b;
  for (std::size_t i = at; i < at + item.size(); ++i) b = unite(b, l.ink[i]);
  return b;
}

// Lines are searched top to bottom, and the first line containing the item decides the result.
Box Page::ink_of(const std::u32string& item) const {
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].text.find(item) != std::u32string::npos) return ink_of(i, item);
  return {};
}

Page render_page(const std::vector<std::u32string>& lines, int px, int margin, int width, int height,
                 double line_pitch) {
  Page page;
  Library lib;
  Face face;
  if (!lib.lib || !open_tc_face(lib.lib, face)) {
    ADD_FAILURE() << "font Noto Sans CJK TC not found at " << FONT << " (install fonts-noto-cjk)";
    return page;
  }
  // A width of 0 tells FreeType to use the same value as the height.
  FT_Set_Pixel_Sizes(face.face, 0, static_cast<FT_UInt>(px));
  // For px = 40 and line_pitch 1.8, pitch is 72 and ascent is 35.
  const int pitch = static_cast<int>(std::lround(px * line_pitch));
  const int ascent = static_cast<int>(std::lround(px * 0.88));

  // Advances first, for the page width.
  std::vector<std::vector<int>> advances(lines.size());
  int widest = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    int w = 0;
    for (char32_t c : lines[i]) {
      FT_Load_Char(face.face, c, FT_LOAD_DEFAULT);
      // advance.x is in 26.6 fixed point, so shifting by 6 keeps whole pixels: 2560 becomes 40.
      advances[i].push_back(static_cast<int>(face.face->glyph->advance.x >> 6));
      w += advances[i].back();
    }
    widest = std::max(widest, w);
  }
  page.width = width > 0 ? width : widest + 2 * margin;
  page.height = height > 0 ? height : static_cast<int>(lines.size()) * pitch + 2 * margin;

  // The page is 8-bit grey, filled white before any glyph is drawn.
  PixPtr pix(pixCreate(page.width, page.height, 8));
  pixSetAllArbitrary(pix.get(), 255);
  pixSetResolution(pix.get(), 200, 200);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    RenderedLine rl;
    rl.text = lines[i];
    const int top = margin + static_cast<int>(i) * pitch;
    // Centres the em box within the line's band: top 40, px 40, pitch 72 gives baseline 40 + 35 +
    // 16 = 91.
    const int baseline = top + ascent + (pitch - px) / 2;
    rl.band = {0, top, page.width, top + pitch};
    int pen = margin;
    for (std::size_t k = 0; k < lines[i].size(); ++k) {
      Box ink;
      // When a glyph fails to render, its ink box stays empty, but the pen still moves by the
      // advance measured earlier.
      if (FT_Load_Char(face.face, lines[i][k], FT_LOAD_RENDER) == 0) {
        const FT_GlyphSlot g = face.face->glyph;
        const FT_Bitmap& bm = g->bitmap;
        const int gx = pen + g->bitmap_left, gy = baseline - g->bitmap_top;
        for (unsigned r = 0; r < bm.rows; ++r)
          for (unsigned c = 0; c < bm.width; ++c) {
            // bm.pitch is the bitmap's row stride in bytes; darkness is 255 - coverage, and taking
            // the minimum keeps the darker value where glyphs overlap.
            const int cov = bm.buffer[r * bm.pitch + c];
            const int x = gx + static_cast<int>(c), y = gy + static_cast<int>(r);
            // Clipped pixels are neither drawn nor counted in the ink box.
            if (cov == 0 || x < 0 || y < 0 || x >= page.width || y >= page.height) continue;
            l_uint32 old = 255;
            pixGetPixel(pix.get(), x, y, &old);
            pixSetPixel(pix.get(), x, y, std::min<l_uint32>(old, static_cast<l_uint32>(255 - cov)));
            ink = unite(ink, Box{x, y, x + 1, y + 1});
          }
      }
      rl.ink.push_back(ink);
      pen += advances[i][k];
    }
    page.lines.push_back(std::move(rl));
  }
  // Converting to 32 bpp with 3 samples per pixel makes the PNG encode as RGB.
  PixPtr rgb(pixConvertTo32(pix.get()));
  pixSetSpp(rgb.get(), 3);
  l_uint8* data = nullptr;
  size_t size = 0;
  if (pixWriteMem(&data, &size, rgb.get(), IFF_PNG) != 0) {
    ADD_FAILURE() << "cannot encode the test page";
    return page;
  }
  page.png.assign(reinterpret_cast<const char*>(data), size);
  // The encoded buffer was allocated by Leptonica, so it is copied into the page first and then
  // freed with lept_free.
  lept_free(data);
  return page;
}

Rgb decode_rgb(const std::string& png_bytes) {
  Rgb out;
  PixPtr pix(pixReadMem(reinterpret_cast<const l_uint8*>(png_bytes.data()), png_bytes.size()));
  if (!pix) {
    ADD_FAILURE() << "not a readable image (" << png_bytes.size() << " bytes)";
    return out;
  }
  // Any image depth pixReadMem accepts is widened to 32 bpp so each pixel can be read as RGB.
  PixPtr rgb(pixConvertTo32(pix.get()));
  out.width = static_cast<int>(pixGetWidth(rgb.get()));
  out.height = static_cast<int>(pixGetHeight(rgb.get()));
  out.data.resize(static_cast<std::size_t>(out.width) * out.height * 3);
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x) {
      l_int32 r = 0, g = 0, b = 0;
      pixGetRGBPixel(rgb.get(), x, y, &r, &g, &b);
      // Rows are packed back to back: at width 10, pixel (2,1) starts at byte (10 + 2) * 3 = 36.
      unsigned char* p = &out.data[(static_cast<std::size_t>(y) * out.width + x) * 3];
      p[0] = static_cast<unsigned char>(r);
      p[1] = static_cast<unsigned char>(g);
      p[2] = static_cast<unsigned char>(b);
    }
  return out;
}

}  // namespace testimg
