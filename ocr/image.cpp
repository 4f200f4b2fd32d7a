// Leptonica does the decoding and encoding; this file adds the size check before
// decoding, the RGB rule (alpha dropped) and user-facing messages.
#include "ocr/image.h"

#include <leptonica/allheaders.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <mutex>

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

}  // namespace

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
  return pix;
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
