// UTF-8 helpers for the segmenter's tests, which link nothing of the engine but the
// segmenter itself.
#pragma once
#include <string>
#include <string_view>

namespace deid::test {

// Decodes UTF-8 without checking it. The lead byte alone sets n, the number of continuation bytes,
// and 0x3F >> n keeps its payload bits: for 0xE4, n is 2 and the mask 0x0F leaves 0x4.
inline std::u32string u32(std::string_view s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    const int n = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
    char32_t cp = n == 0 ? c : c & (0x3F >> n);
    // The read stops at the end of s, so a sequence cut short gives a smaller code point instead
    // of reading past the string, while i still moves on by n + 1.
    for (int k = 1; k <= n && i + k < s.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out.push_back(cp);
    i += n + 1;
  }
  return out;
}

// Encodes each code point by its range in one to four bytes. U+4E2D falls in the three-byte
// branch: 0xE0|4, 0x80|0x38 and 0x80|0x2D give E4 B8 AD.
inline std::string u8(std::u32string_view s) {
  std::string out;
  for (char32_t c : s) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

}  // namespace deid::test
