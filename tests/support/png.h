// Test helper for hand-made PNG files: one chunk with its length and CRC.
#pragma once
#include <zlib.h>

#include <cstdint>
#include <string>

namespace testfiles {

// The chunk `type` ("IHDR", "tEXt", ...) holding `data`, as it stands in a PNG file.
inline std::string png_chunk(const std::string& type, const std::string& data) {
  std::string out;
  const auto be32 = [&](std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<char>((v >> s) & 0xFF));
  };
  be32(static_cast<std::uint32_t>(data.size()));
  const std::string td = type + data;
  out += td;
  be32(static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(td.data()), static_cast<uInt>(td.size()))));
  return out;
}

}  // namespace testfiles
