// Leptonica does the decoding and encoding; this file adds the size check before
// decoding, the RGB rule (alpha dropped) and user-facing messages.
#include "ocr/image.h"

#include <leptonica/allheaders.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <mutex>
#include <vector>

#include "base/error.h"
#include "base/files.h"

namespace deid {

namespace fs = std::filesystem;

void PixDeleter::operator()(Pix* p) const { pixDestroy(&p); }

namespace {

// Leptonica reports every refusal on standard error; the program reports its own.
void quiet_leptonica() {
  static std::once_flag once;
  std::call_once(once, [] { setMsgSeverity(L_SEVERITY_NONE); });
}

// A PNG whose header gives a width or height of 0 (Leptonica refuses its header without
// saying why).
bool png_claims_no_pixels(std::string_view b) {
  if (b.size() < 24 || b.substr(0, 8) != std::string_view("\x89PNG\r\n\x1a\n", 8) || b.substr(12, 4) != "IHDR")
    return false;
  const auto be32 = [&](std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < 4; ++k) v = (v << 8) | static_cast<unsigned char>(b[at + k]);
    return v;
  };
  return be32(16) == 0 || be32(20) == 0;
}

struct LeptBytes {
  l_uint8* data = nullptr;
  size_t size = 0;
  ~LeptBytes() {
    if (data) lept_free(data);
  }
};

std::uint32_t read_be_or_le(std::string_view b, std::size_t at, std::size_t n, bool little) {
  std::uint32_t v = 0;
  for (std::size_t k = 0; k < n; ++k) {
    const std::uint32_t byte = static_cast<unsigned char>(b[at + (little ? n - 1 - k : k)]);
    v = (v << 8) | byte;
  }
  return v;
}

// The Orientation tag (0x0112) of the first image directory of TIFF-structured EXIF data;
// 1 when it is absent or the data is broken.
int tiff_orientation(std::string_view t) {
  if (t.size() < 8) return 1;
  const bool little = t.substr(0, 2) == "II";
  if (!little && t.substr(0, 2) != "MM") return 1;
  if (read_be_or_le(t, 2, 2, little) != 42) return 1;
  const std::uint32_t ifd = read_be_or_le(t, 4, 4, little);
  if (ifd > t.size() || t.size() - ifd < 2) return 1;
  const std::uint32_t entries = read_be_or_le(t, ifd, 2, little);
  for (std::uint32_t i = 0; i < entries; ++i) {
    const std::size_t at = ifd + 2 + static_cast<std::size_t>(i) * 12;
    if (at + 12 > t.size()) return 1;
    if (read_be_or_le(t, at, 2, little) != 0x0112) continue;
    if (read_be_or_le(t, at + 2, 2, little) != 3) return 1;  // SHORT
    const std::uint32_t v = read_be_or_le(t, at + 8, 2, little);
    return v >= 1 && v <= 8 ? static_cast<int>(v) : 1;
  }
  return 1;
}

}  // namespace

int exif_orientation(std::string_view b) {
  if (b.size() > 4 && static_cast<unsigned char>(b[0]) == 0xFF && static_cast<unsigned char>(b[1]) == 0xD8) {
    // JPEG: the APP1 segment that starts with "Exif\0\0", before the image data.
    for (std::size_t at = 2; at + 4 <= b.size();) {
      if (static_cast<unsigned char>(b[at]) != 0xFF) return 1;
      const unsigned marker = static_cast<unsigned char>(b[at + 1]);
      if (marker == 0xFF) {  // fill byte
        ++at;
        continue;
      }
      if (marker == 0xD9 || marker == 0xDA) return 1;  // end of image, start of scan
      if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // segments without a length
        at += 2;
        continue;
      }
      const std::size_t length = read_be_or_le(b, at + 2, 2, false);
      if (length < 2 || at + 2 + length > b.size()) return 1;
      const std::string_view payload = b.substr(at + 4, length - 2);
      if (marker == 0xE1 && payload.substr(0, 6) == std::string_view("Exif\0\0", 6)) return tiff_orientation(payload.substr(6));
      at += 2 + length;
    }
    return 1;
  }
  if (b.size() > 8 && b.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8)) {
    // PNG: the eXIf chunk holds the TIFF structure itself.
    for (std::size_t at = 8; at + 12 <= b.size();) {
      const std::size_t length = read_be_or_le(b, at, 4, false);
      if (length > b.size() - at - 12) return 1;
      const std::string_view type = b.substr(at + 4, 4);
      if (type == "eXIf") return tiff_orientation(b.substr(at + 8, length));
      if (type == "IEND") return 1;
      at += 12 + length;
    }
  }
  return 1;
}

PixPtr upright(PixPtr pix, int orientation) {
  const auto check = [](Pix* p) {
    if (p == nullptr) throw Error("無法依照片的方向資訊轉正圖片");
    return PixPtr(p);
  };
  switch (orientation) {
    case 2: return check(pixFlipLR(nullptr, pix.get()));
    case 3: return check(pixRotate180(nullptr, pix.get()));
    case 4: return check(pixFlipTB(nullptr, pix.get()));
    case 5: return check(pixFlipLR(nullptr, check(pixRotate90(pix.get(), 1)).get()));
    case 6: return check(pixRotate90(pix.get(), 1));
    case 7: return check(pixFlipTB(nullptr, check(pixRotate90(pix.get(), 1)).get()));
    case 8: return check(pixRotate90(pix.get(), -1));
    default: return pix;
  }
}

PixPtr decode_image(std::string_view bytes) {
  quiet_leptonica();
  const auto* data = reinterpret_cast<const l_uint8*>(bytes.data());
  l_int32 format = 0, w = 0, h = 0, bps = 0, spp = 0, cmap = 0;
  if (bytes.empty() || pixReadHeaderMem(data, bytes.size(), &format, &w, &h, &bps, &spp, &cmap) != 0) {
    if (png_claims_no_pixels(bytes)) throw Error("圖片的寬或高為 0 像素，無法處理");
    throw Error("無法讀取圖片：不是支援的圖片格式，或檔案已損壞");
  }
  if (w <= 0 || h <= 0) throw Error("圖片的寬或高為 0 像素，無法處理");
  const std::uint64_t pixels = static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h);
  if (pixels > MAX_IMAGE_PIXELS)
    throw Error("圖片太大（" + std::to_string(w) + " × " + std::to_string(h) + " 像素），無法處理；上限為一億像素");
  PixPtr pix(pixReadMem(data, bytes.size()));
  if (!pix) throw Error("無法讀取圖片：檔案已損壞或不完整");
  if (pixGetWidth(pix.get()) != w || pixGetHeight(pix.get()) != h)
    throw Error("無法讀取圖片：檔案已損壞或不完整");
  // Leptonica keeps a PNG's text chunk (author, description, ...) with the pixels and
  // would write it into every PNG made from them; an output must carry none of it.
  pixSetText(pix.get(), nullptr);
  return upright(std::move(pix), exif_orientation(bytes));
}

PixPtr read_image(const fs::path& path) { return decode_image(read_file_bytes(path)); }

PixPtr to_rgb(Pix* pix) {
  quiet_leptonica();
  PixPtr rgb;
  if (pixGetDepth(pix) == 32)
    rgb.reset(pixCopy(nullptr, pix));
  else
    rgb.reset(pixConvertTo32(pix));  // palettes (with or without alpha), grey and 16-bit
  if (!rgb) throw Error("無法把圖片轉成 RGB");
  pixSetSpp(rgb.get(), 3);  // alpha dropped as it lies: the colour samples stay unblended
  return rgb;
}

std::string encode_png(Pix* pix) {
  quiet_leptonica();
  LeptBytes out;
  if (pixWriteMem(&out.data, &out.size, pix, IFF_PNG) != 0 || out.data == nullptr)
    throw Error("無法把圖片存成 PNG");
  return std::string(reinterpret_cast<const char*>(out.data), out.size);
}

PixPtr to_grey(Pix* pix) {
  quiet_leptonica();
  PixPtr grey(pixGetDepth(pix) == 8 && pixGetColormap(pix) == nullptr ? pixCopy(nullptr, pix) : pixConvertTo8(pix, 0));
  if (!grey) throw Error("無法把圖片轉成灰階");
  return grey;
}

PixelRect grow_over_ink(Pix* grey, PixelRect r, long long min_width, bool open_left, bool open_right) {
  const long long W = pixGetWidth(grey), H = pixGetHeight(grey);
  r.x0 = std::clamp(r.x0, 0LL, W);
  r.x1 = std::clamp(r.x1, 0LL, W);
  r.y0 = std::clamp(r.y0, 0LL, H);
  r.y1 = std::clamp(r.y1, 0LL, H);
  if (r.x0 >= r.x1 || r.y0 >= r.y1) return r;
  const l_uint32* data = pixGetData(grey);
  const l_int32 wpl = pixGetWpl(grey);
  const auto value = [&](long long x, long long y) {
    return GET_DATA_BYTE(data + y * wpl, static_cast<l_int32>(x));
  };
  // The paper: the level three quarters of the pixels around r are darker than or equal
  // to is taken as the paper, and ink is what is 48 levels darker (noise of a photographed
  // page stays well within that).
  const long long h = r.y1 - r.y0;
  const long long ax0 = std::max(0LL, r.x0 - h), ax1 = std::min(W, r.x1 + h);
  const long long ay0 = std::max(0LL, r.y0 - h), ay1 = std::min(H, r.y1 + h);
  std::array<long long, 256> histogram{};
  for (long long y = ay0; y < ay1; ++y)
    for (long long x = ax0; x < ax1; ++x) ++histogram[value(x, y)];
  const long long total = (ax1 - ax0) * (ay1 - ay0);
  int paper = 255;
  for (long long seen = 0, level = 0; level < 256; ++level) {
    seen += histogram[static_cast<std::size_t>(level)];
    if (seen * 4 >= total * 3) {
      paper = static_cast<int>(level);
      break;
    }
  }
  const int ink = paper - 48;
  if (ink <= 0) return r;
  const auto row_inked = [&](long long y) {
    for (long long x = r.x0; x < r.x1; ++x)
      if (value(x, y) < ink) return true;
    return false;
  };
  const auto column_inked = [&](long long x) {
    for (long long y = r.y0; y < r.y1; ++y)
      if (value(x, y) < ink) return true;
    return false;
  };
  const PixelRect start = r;
  const long long across = h, up_down = std::max(2LL, h / 2), gap = std::max(1LL, h / 6);
  // How many columns a side moves outwards: 1 onto ink next to it; while r is too narrow,
  // across a short gap onto the ink beyond; 0 otherwise.
  const auto step = [&](long long next, long long direction, bool& open) -> long long {
    const bool crossing = r.x1 - r.x0 < min_width || open;
    const long long reach = crossing ? gap + 1 : 1;
    for (long long k = 0; k < reach; ++k) {
      const long long x = next + direction * k;
      if (x < 0 || x >= W) return 0;
      if (column_inked(x)) {
        if (k > 0) open = false;  // one gap crossed
        return k + 1;
      }
    }
    return 0;
  };
  for (bool grew = true; grew;) {
    grew = false;
    if (start.x0 - r.x0 < across)
      if (const long long k = step(r.x0 - 1, -1, open_left); k > 0) r.x0 -= k, grew = true;
    if (r.x1 - start.x1 < across)
      if (const long long k = step(r.x1, 1, open_right); k > 0) r.x1 += k, grew = true;
    if (r.y0 > 0 && start.y0 - r.y0 < up_down && row_inked(r.y0 - 1)) --r.y0, grew = true;
    if (r.y1 < H && r.y1 - start.y1 < up_down && row_inked(r.y1)) ++r.y1, grew = true;
  }
  return r;
}

int ink_shape_height(Pix* grey) {
  quiet_leptonica();
  const PixPtr g = to_grey(grey);
  PixPtr ink(pixConvertTo1(g.get(), 128));  // dark pixels set
  if (!ink) return 0;
  Boxa* shapes = pixConnCompBB(ink.get(), 8);
  if (shapes == nullptr) return 0;
  const int H = pixGetHeight(grey);
  std::vector<int> heights;
  for (l_int32 i = 0, n = boxaGetCount(shapes); i < n; ++i) {
    l_int32 x = 0, y = 0, w = 0, h = 0;
    if (boxaGetBoxGeometry(shapes, i, &x, &y, &w, &h) != 0) continue;
    // Specks, rules and pictures are no characters.
    if (h >= 4 && w >= 2 && h <= H / 8 && w <= 4 * h) heights.push_back(h);
  }
  boxaDestroy(&shapes);
  if (heights.size() < 20) return 0;
  // The upper quartile: parts of characters (the radicals of 明, the dots of i) are many,
  // whole characters are the taller shapes.
  const std::size_t at = heights.size() * 3 / 4;
  std::nth_element(heights.begin(), heights.begin() + static_cast<std::ptrdiff_t>(at), heights.end());
  return heights[at];
}

double recognition_scale(Pix* pix) {
  const int h = ink_shape_height(pix);
  if (h == 0 || h >= SMALL_INK_HEIGHT) return 1.0;
  return std::min(2.0, static_cast<double>(PREFERRED_INK_HEIGHT) / h);
}

PixPtr scaled(Pix* pix, double factor) {
  quiet_leptonica();
  PixPtr out(factor == 1.0 ? pixCopy(nullptr, pix) : pixScale(pix, static_cast<l_float32>(factor), static_cast<l_float32>(factor)));
  if (!out) throw Error("無法縮放圖片以辨識文字");
  return out;
}

int pix_width(const Pix* pix) { return pixGetWidth(pix); }
int pix_height(const Pix* pix) { return pixGetHeight(pix); }

void fill_black(Pix* rgb, long long x0, long long y0, long long x1, long long y1) {
  const long long w = pixGetWidth(rgb), h = pixGetHeight(rgb);
  x0 = std::max(x0, 0LL);
  y0 = std::max(y0, 0LL);
  x1 = std::min(x1, w - 1);
  y1 = std::min(y1, h - 1);
  if (x0 > x1 || y0 > y1) return;
  // Clearing every bit of a 32-bit RGB pixel gives black.
  pixRasterop(rgb, static_cast<l_int32>(x0), static_cast<l_int32>(y0), static_cast<l_int32>(x1 - x0 + 1),
              static_cast<l_int32>(y1 - y0 + 1), PIX_CLR, nullptr, 0, 0);
}

}  // namespace deid
