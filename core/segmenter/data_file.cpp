// Failing, reading and UTF-8 decoding for the readers of jieba's and OpenCC's files.
// Decoding is strict and self-made so that the raw loaders need nothing but the
// standard library and OpenCC.
#include "core/segmenter/data_file.h"

#include <fstream>
#include <stdexcept>

namespace deid::jieba::detail {

void fail(const std::string& what) { throw std::runtime_error("segmenter data: " + what); }

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) fail("cannot open " + p.string());
  std::string s;
  in.seekg(0, std::ios::end);
  const auto size = in.tellg();
  if (size < 0) fail("cannot read " + p.string());
  s.resize(static_cast<std::size_t>(size));
  in.seekg(0);
  in.read(s.data(), static_cast<std::streamsize>(s.size()));
  if (!in) fail("cannot read " + p.string());
  return s;
}

char32_t next_utf8(std::string_view s, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = byte(i);
  if (c < 0x80) {
    ++i;
    return c;
  }
  const std::size_t n = (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 0;
  if (n == 0 || s.size() - i <= n) fail("invalid UTF-8");
  char32_t cp = c & (0x3F >> n);
  for (std::size_t k = 1; k <= n; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) fail("invalid UTF-8");
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  // The smallest code point that needs n continuation bytes; anything below is overlong.
  static constexpr char32_t SHORTEST[] = {0, 0x80, 0x800, 0x10000};
  if (cp < SHORTEST[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) fail("invalid UTF-8");
  i += n + 1;
  return cp;
}

std::u32string decode_utf8(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) out.push_back(next_utf8(s, i));
  return out;
}

}  // namespace deid::jieba::detail
