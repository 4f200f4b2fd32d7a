/*
 * Builds the bytes of hand-made PNG files and EXIF blocks for the image tests. Private helpers
 * write big-endian integers and whole chunks with length, type, data and CRC. png_header_only uses
 * them for a header with no pixels behind it, and exif_orientation_data writes a one-directory
 * TIFF block. The two with_ functions splice such a block into an existing PNG or JPEG byte
 * string.
 */
#include "test_images.h"

#include <array>

namespace testimg {

namespace {

std::uint32_t crc32(const std::string& bytes) {
  // The table is built once, on the first call, and serves the byte-at-a-time CRC-32 that PNG
  // chunks carry.
  static const auto table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  std::uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : bytes) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

void be32(std::string& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out += static_cast<char>((v >> s) & 0xFF);
}

// The CRC covers the type and data but not the length field, as PNG requires.
void chunk(std::string& out, const std::string& type, const std::string& data) {
  be32(out, static_cast<std::uint32_t>(data.size()));
  out += type + data;
  be32(out, crc32(type + data));
}

}  // namespace

std::string png_header_only(std::uint32_t width, std::uint32_t height) {
  std::string png = "\x89PNG\r\n\x1a\n";
  std::string ihdr;
  be32(ihdr, width);
  be32(ihdr, height);
  ihdr += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, no filter, no interlace
  chunk(png, "IHDR", ihdr);
  chunk(png, "IDAT", "");
  chunk(png, "IEND", "");
  return png;
}

std::string exif_orientation_data(int orientation, bool little_endian) {
  const auto u16 = [&](std::string& out, std::uint32_t v) {
    little_endian ? (out += static_cast<char>(v & 0xFF), out += static_cast<char>(v >> 8))
                  : (out += static_cast<char>(v >> 8), out += static_cast<char>(v & 0xFF));
  };
  const auto u32 = [&](std::string& out, std::uint32_t v) {
    little_endian ? (u16(out, v & 0xFFFF), u16(out, v >> 16)) : (u16(out, v >> 16), u16(out, v & 0xFFFF));
  };
  std::string t = little_endian ? "II" : "MM";
  u16(t, 42);
  u32(t, 8);  // the first directory follows the header
  u16(t, 2);  // two entries: an unrelated one first
  u16(t, 0x010F);  // Make, ASCII, 4 bytes held in place
  u16(t, 2);
  u32(t, 4);
  t += std::string("deid", 4);
  u16(t, 0x0112);  // Orientation, SHORT, 1 value
  u16(t, 3);
  u32(t, 1);
  // The SHORT value fills the first two bytes of the four-byte value field, and the zero after it
  // pads the rest.
  u16(t, static_cast<std::uint32_t>(orientation));
  u16(t, 0);
  u32(t, 0);  // no next directory
  return t;
}

std::string with_png_exif(const std::string& png, const std::string& tiff) {
  // 8 signature bytes, then IHDR as 4 length + 4 type + 13 data + 4 CRC, giving 33; `png` must
  // begin with its signature and IHDR.
  const std::size_t after_ihdr = 8 + 12 + 13;
  std::string out = png.substr(0, after_ihdr);
  chunk(out, "eXIf", tiff);
  return out + png.substr(after_ihdr);
}

std::string with_jpeg_exif(const std::string& jpeg, const std::string& tiff) {
  const std::string payload = std::string("Exif\0\0", 6) + tiff;
  std::string app1 = "\xFF\xE1";
  // The big-endian APP1 length counts its own two bytes: the 38-byte block from
  // exif_orientation_data gives a 44-byte payload and a length of 46.
  app1 += static_cast<char>((payload.size() + 2) >> 8);
  app1 += static_cast<char>((payload.size() + 2) & 0xFF);
  return jpeg.substr(0, 2) + app1 + payload + jpeg.substr(2);
}

}  // namespace testimg
